#include "util/files.h"

#include "util/fd.h"
#include "util/system.h"
#include "util/text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// A file created with `create_mode` (0600 for anything that may carry
// secrets until its final mode is set), exclusively: a stale temporary
// left by a crash is removed first so its old mode cannot carry over.
Result<Fd> create_fresh(std::string const& path, mode_t create_mode)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return os_error(errno);
    auto fd = sys::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, create_mode);
    if (!fd)
        return os_error(fd.error());
    return std::move(fd.value());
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

Result<void> make_private_dir(std::filesystem::path const& dir)
{
    // Each missing component is made 0700 at its creation; existing ones
    // are left as they are (they may be the user's own folders).
    std::filesystem::path partial;
    for (auto const& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return os_error(errno);
    }
    auto fd = sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd)
        return os_error(fd.error());
    if (::fchmod(fd->get(), 0700) != 0)
        return os_error(errno);
    return {};
}

Result<void> write_private(std::filesystem::path const& path, std::string_view bytes)
{
    auto fd = sys::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (!fd)
        return os_error(fd.error());
    if (::fchmod(fd->get(), 0600) != 0)
        return os_error(errno);
    return write_fd(fd->get(), bytes);
}

Result<void> write_private_replace(std::filesystem::path const& path, std::string_view bytes)
{
    static std::atomic<unsigned long long> counter { 0 };
    std::string const tmp = sibling(path,
        "." + sibling_base_name(path) + ".velorin-tmp-" + std::to_string(::getpid()) + "-"
            + std::to_string(counter.fetch_add(1)))
                                .string();
    auto fd = sys::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd)
        return os_error(fd.error());
    auto fail = [&](Error e) -> Result<void> {
        ::unlink(tmp.c_str());
        return e;
    };
    if (::fchmod(fd->get(), 0600) != 0)
        return fail(os_error(errno));
    if (auto w = write_fd(fd->get(), bytes); !w)
        return fail(w.error());
    fd->reset();
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return fail(os_error(errno));
    return {};
}

Result<void> atomic_write(std::filesystem::path const& path, std::string_view bytes)
{
    std::string const tmp = sibling(path, "." + sibling_base_name(path) + ".velorin-tmp").string();

    // Over an existing file the temporary starts private and takes the
    // file's bits once written; a new file gets the default bits (0666 less
    // the umask) from the start, which shows nothing the final file won't.
    struct stat target { };
    bool const exists = ::stat(path.c_str(), &target) == 0;
    auto fd = create_fresh(tmp, exists ? 0600 : 0666);
    if (!fd)
        return fd.error();
    auto fail = [&](Error e) -> Result<void> {
        ::unlink(tmp.c_str());
        return e;
    };
    if (auto w = write_fd(fd->get(), bytes); !w)
        return fail(w.error());
    // Durable before the rename, so a crash cannot leave an empty file
    // where the user's configuration was.
    if (::fsync(fd->get()) != 0)
        return fail(os_error(errno));
    if (exists && ::fchmod(fd->get(), target.st_mode & 07777) != 0)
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
    auto const copy = sibling(path, sibling_base_name(path) + ".velorin-yedek-" + std::to_string(secs));

    auto in = sys::open(path.c_str(), O_RDONLY);
    if (!in)
        return os_error(in.error());
    struct stat st { };
    if (::fstat(in->get(), &st) != 0)
        return os_error(errno);
    std::string data;
    if (auto r = sys::read_to_end(in->get(), data); !r)
        return os_error(r.error());

    auto out = create_fresh(copy.string(), 0600);
    if (!out)
        return out.error();
    if (auto w = write_fd(out->get(), data); !w) {
        ::unlink(copy.c_str());
        return w.error();
    }
    if (::fchmod(out->get(), st.st_mode & 07777) != 0) {
        int const e = errno;
        ::unlink(copy.c_str());
        return os_error(e);
    }
    return copy;
}

} // namespace util::files
