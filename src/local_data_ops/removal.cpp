// The one way this module deletes anything: a walk from the base through
// descriptors, never following a link.

#include "local_data_ops/local_data.h"

#include "util/fd.h"
#include "util/system.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace local_data {

namespace {

std::string os_text(int err) { return std::strerror(err); }

// Removes `name` in the directory `dir`: a real directory with everything
// in it (each entry's own kind read without following a link), anything
// else (a link included) as a file. Entries that vanish meanwhile are not
// errors. Answers the first error met (0 when none); the walk goes on past
// an error so that as much as possible goes.
int remove_at(int dir, char const* name)
{
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dir, name, 0) == 0 || errno == ENOENT ? 0 : errno;

    int first = 0;
    int const raw = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0)
        return errno == ENOENT ? 0 : errno;
    DIR* listing = ::fdopendir(raw);
    if (listing == nullptr) {
        int const err = errno;
        ::close(raw);
        return err;
    }
    int const fd = ::dirfd(listing);
    // Names first, removal after: the listing is not read while it changes.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    if (errno != 0)
        first = errno;
    for (auto const& n : names)
        if (int const err = remove_at(fd, n.c_str()); err != 0 && first == 0)
            first = err;
    ::closedir(listing);
    if (::unlinkat(dir, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0)
        first = errno;
    return first;
}

// True when `name` is a plain component (not ".", "..", a root or empty).
bool normal_component(fs::path const& part)
{
    auto const s = part.native();
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

} // namespace

void remove_under(fs::path const& base, fs::path const& path, Report& report)
{
    // Below the base, compared component by component.
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty() && std::next(b) == base.end())
            break; // a trailing separator of the base
        if (p == path.end() || *p != *b) {
            report.skipped.push_back("outside data dir: " + path.string());
            return;
        }
    }
    std::vector<std::string> rest;
    for (; p != path.end(); ++p) {
        if (!normal_component(*p)) {
            report.skipped.push_back("unsafe path: " + path.string());
            return;
        }
        rest.push_back(p->native());
    }
    if (rest.empty()) {
        report.skipped.push_back("unsafe path: " + path.string());
        return;
    }
    fs::path rel;
    for (auto const& r : rest)
        rel /= r;

    // The base itself is the user's (or our data directory): a link there
    // is followed. Every step below it is opened without following one.
    auto opened = util::sys::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    if (!opened)
        return; // the base does not exist: nothing of it to remove
    util::Fd dir = std::move(*opened);
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
        struct stat st {};
        if (::fstatat(dir.get(), rest[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                report.skipped.push_back(rel.string() + ": " + os_text(errno));
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            // What lies behind a link is not ours to remove; it is only
            // noted when there is something there.
            fs::path behind;
            for (std::size_t j = i; j < rest.size(); ++j)
                behind /= rest[j];
            if (::fstatat(dir.get(), behind.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                report.skipped.push_back(rel.string() + ": not removed, a link in its path");
            return;
        }
        if (!S_ISDIR(st.st_mode))
            return;
        int const next = ::openat(dir.get(), rest[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno != ENOENT)
                report.skipped.push_back(rel.string() + ": " + os_text(errno));
            return;
        }
        dir.reset(next);
    }
    struct stat st {};
    if (::fstatat(dir.get(), rest.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (int const err = remove_at(dir.get(), rest.back().c_str()); err != 0)
        report.skipped.push_back(rel.string() + ": " + os_text(err));
    else
        report.removed.push_back(rel.string());
}

std::vector<fs::path> entries(fs::path const& dir)
{
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec)))
        return out;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    return out;
}

std::vector<fs::path> subdirs(fs::path const& dir)
{
    std::vector<fs::path> out;
    for (auto& p : entries(dir)) {
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(p, ec)))
            out.push_back(std::move(p));
    }
    return out;
}

} // namespace local_data
