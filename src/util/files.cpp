#include "util/files.h"

#include "util/fd.h"
#include "util/system.h"
#include "util/text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace util::files {

namespace {

// The system's text alone: the wrappers name their call, these callers
// show the text to the user.
Error os_error(int e) { return Error { std::strerror(e), e }; }
Error os_error(Error const& wrapped) { return os_error(wrapped.code); }

Result<void> write_fd(int fd, std::string_view bytes)
{
    auto written = sys::write_all(fd, bytes);
    if (!written)
        return os_error(written.error());
    return {};
}

std::filesystem::path sibling(std::filesystem::path const& path, std::string const& name)
{
    return path.parent_path() / name;
}

} // namespace

std::string sibling_base_name(std::filesystem::path const& path)
{
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name))
        return "config";
    return name;
}

namespace {

// The fixed part of a private path: `base` is the host's own folder (the
// data directory; links above and at it are the user's and are followed),
// `rest` the components below it, each opened without following a link.
struct Split {
    std::filesystem::path base;
    std::vector<std::string> rest;
};

Result<Split> split_under(std::filesystem::path const& base, std::filesystem::path const& path)
{
    Split out { base, {} };
    auto const rel = path.lexically_relative(base);
    if (rel.empty())
        return os_error(EINVAL);
    for (auto const& part : rel) {
        std::string const name = part.string();
        if (name == "..")
            return os_error(EINVAL); // not under the base
        if (!name.empty() && name != ".")
            out.rest.push_back(name);
    }
    return out;
}

// Creates `dir` and every missing parent at 0700 from the start; existing
// ones are left as they are (they may be the user's own folders).
Result<void> make_dirs(std::filesystem::path const& dir)
{
    std::filesystem::path partial;
    for (auto const& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return os_error(errno);
    }
    return {};
}

// Opens the folder `rest` names below `base`, each step without following
// a link (a planted one fails with ENOTDIR), creating missing steps at 0700
// and making existing ones 0700 when `create` is set.
Result<Fd> open_below(Split const& at, std::size_t steps, bool create)
{
    if (create)
        if (auto made = make_dirs(at.base); !made)
            return made.error();
    auto fd = sys::open(at.base.c_str(), O_RDONLY | O_DIRECTORY);
    if (!fd)
        return os_error(fd.error());
    Fd dir = std::move(*fd);
    for (std::size_t i = 0; i < steps; ++i) {
        char const* name = at.rest[i].c_str();
        if (create && ::mkdirat(dir.get(), name, 0700) != 0 && errno != EEXIST)
            return os_error(errno);
        int const next = ::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return os_error(errno);
        dir.reset(next);
        // Below the data directory every folder is the host's own.
        if (create && ::fchmod(dir.get(), 0700) != 0)
            return os_error(errno);
    }
    return dir;
}

Result<void> write_private_at(int dir, std::string const& name, std::string_view bytes)
{
    int const raw = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0)
        return os_error(errno);
    Fd fd(raw);
    if (::fchmod(fd.get(), 0600) != 0)
        return os_error(errno);
    return write_fd(fd.get(), bytes);
}

Result<void> write_private_replace_at(int dir, std::string const& name, std::string_view bytes)
{
    static std::atomic<unsigned long long> counter { 0 };
    std::string const tmp = "." + sibling_base_name(name) + ".velorin-tmp-" + std::to_string(::getpid()) + "-"
        + std::to_string(counter.fetch_add(1));
    int const raw = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0)
        return os_error(errno);
    Fd fd(raw);
    auto fail = [&](Error e) -> Result<void> {
        ::unlinkat(dir, tmp.c_str(), 0);
        return e;
    };
    if (::fchmod(fd.get(), 0600) != 0)
        return fail(os_error(errno));
    if (auto w = write_fd(fd.get(), bytes); !w)
        return fail(w.error());
    fd.reset();
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0)
        return fail(os_error(errno));
    return {};
}

// The folder of `path` (links in it followed) and its last component.
Result<std::pair<Fd, std::string>> parent_of(std::filesystem::path const& path)
{
    auto const parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    auto fd = sys::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    if (!fd)
        return os_error(fd.error());
    return std::pair { std::move(*fd), path.filename().string() };
}

// The folder of `path` below `base`, walked without following links, and
// the last component.
Result<std::pair<Fd, std::string>> parent_below(std::filesystem::path const& base, std::filesystem::path const& path)
{
    auto at = split_under(base, path);
    if (!at)
        return at.error();
    if (at->rest.empty())
        return os_error(EINVAL); // the base itself is no file
    auto dir = open_below(*at, at->rest.size() - 1, false);
    if (!dir)
        return dir.error();
    return std::pair { std::move(*dir), at->rest.back() };
}

} // namespace

Result<void> make_private_dir(std::filesystem::path const& dir)
{
    if (auto made = make_dirs(dir); !made)
        return made;
    auto fd = sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd)
        return os_error(fd.error());
    if (::fchmod(fd->get(), 0700) != 0)
        return os_error(errno);
    return {};
}

Result<void> make_private_dir(std::filesystem::path const& base, std::filesystem::path const& dir)
{
    auto at = split_under(base, dir);
    if (!at)
        return at.error();
    auto fd = open_below(*at, at->rest.size(), true);
    if (!fd)
        return fd.error();
    if (::fchmod(fd->get(), 0700) != 0)
        return os_error(errno);
    return {};
}

Result<void> write_private(std::filesystem::path const& path, std::string_view bytes)
{
    auto at = parent_of(path);
    if (!at)
        return at.error();
    return write_private_at(at->first.get(), at->second, bytes);
}

Result<void> write_private(std::filesystem::path const& base, std::filesystem::path const& path, std::string_view bytes)
{
    auto at = parent_below(base, path);
    if (!at)
        return at.error();
    return write_private_at(at->first.get(), at->second, bytes);
}

Result<void> write_private_replace(std::filesystem::path const& path, std::string_view bytes)
{
    auto at = parent_of(path);
    if (!at)
        return at.error();
    return write_private_replace_at(at->first.get(), at->second, bytes);
}

Result<void> write_private_replace(std::filesystem::path const& base, std::filesystem::path const& path,
    std::string_view bytes)
{
    auto at = parent_below(base, path);
    if (!at)
        return at.error();
    return write_private_replace_at(at->first.get(), at->second, bytes);
}

namespace {

// The process's file-creation mask, read without changing it (umask(2)
// can only be read by setting it, which races with other threads).
mode_t current_umask()
{
    auto status = sys::read_file("/proc/self/status");
    if (status) {
        auto const at = status->find("\nUmask:");
        if (at != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8)) & 0777;
    }
    return 022;
}

// The file a write to `path` really changes: the final target of a
// symbolic link (a configuration kept in a dotfiles folder stays a link
// to it), else `path` itself.
std::filesystem::path write_target(std::filesystem::path const& path)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return path;
    auto const target = std::filesystem::canonical(path, ec);
    return ec ? path : target;
}

// Creates `path` exclusively, never through a link, private until the
// caller gives it its final mode.
Result<Fd> create_exclusive(std::string const& path)
{
    auto fd = sys::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd)
        return os_error(fd.error());
    return std::move(fd.value());
}

Result<void> write_synced(int fd, std::string_view bytes)
{
    if (auto w = write_fd(fd, bytes); !w)
        return w;
    // Durable before the rename, so a crash cannot leave an empty file
    // where the user's configuration was.
    if (::fsync(fd) != 0)
        return os_error(errno);
    return {};
}

} // namespace

Result<void> check_writable(std::filesystem::path const& path)
{
    // A file the user made read-only is left as it is: a rename would
    // replace it regardless of its mode. The bits are read too, since the
    // access check always says yes to root.
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return os_error(errno);
    if ((st.st_mode & 0222) == 0)
        return os_error(EACCES);
    if (::access(path.c_str(), W_OK) != 0)
        return os_error(errno);
    return {};
}

Result<void> atomic_write(std::filesystem::path const& requested, std::string_view bytes)
{
    auto const path = write_target(requested);
    std::string const tmp = sibling(path, "." + sibling_base_name(path) + ".velorin-tmp").string();

    struct stat target { };
    bool const exists = ::stat(path.c_str(), &target) == 0;
    if (exists)
        if (auto w = check_writable(path); !w)
            return w;
    mode_t const final_mode = exists ? (target.st_mode & 07777) : (0666 & ~current_umask());

    // A stale temporary left by a crash (or planted as a link) is removed
    // first; the new one is created exclusively so nothing can stand in.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
        return os_error(errno);
    auto fd = create_exclusive(tmp);
    if (!fd)
        return fd.error();
    auto fail = [&](Error e) -> Result<void> {
        ::unlink(tmp.c_str());
        return e;
    };
    if (auto w = write_synced(fd->get(), bytes); !w)
        return fail(w.error());
    if (::fchmod(fd->get(), final_mode) != 0)
        return fail(os_error(errno));
    fd->reset();
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return fail(os_error(errno));
    return {};
}

Result<std::filesystem::path> backup(std::filesystem::path const& path)
{
    auto const now = std::chrono::system_clock::now().time_since_epoch();
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    if (secs < 0)
        secs = 0;
    std::string const stem = sibling_base_name(path) + ".velorin-yedek-" + std::to_string(secs);

    auto in = sys::open(path.c_str(), O_RDONLY);
    if (!in)
        return os_error(in.error());
    struct stat st { };
    if (::fstat(in->get(), &st) != 0)
        return os_error(errno);
    std::string data;
    if (auto r = sys::read_to_end(in->get(), data); !r)
        return os_error(r.error());

    // Never over an older backup: two edits within one second would
    // otherwise lose the original. The second gets "-1", then "-2", ...
    for (int n = 0; n < 1000; ++n) {
        auto const copy = sibling(path, n == 0 ? stem : stem + "-" + std::to_string(n));
        auto out = create_exclusive(copy.string());
        if (!out) {
            if (out.error().code == EEXIST)
                continue;
            return out.error();
        }
        auto w = write_synced(out->get(), data);
        if (w && ::fchmod(out->get(), st.st_mode & 07777) != 0)
            w = os_error(errno);
        if (!w) {
            ::unlink(copy.c_str());
            return w.error();
        }
        return copy;
    }
    return os_error(EEXIST);
}

} // namespace util::files
