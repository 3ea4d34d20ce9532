#include "auth_link/link_user_auth.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace auth_link {

namespace {

enum class Kind { Absent, Symlink, Regular, Other };

// One line, one write, so concurrent writers do not interleave it.
void write_line(std::string line)
{
    line.push_back('\n');
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t const n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

LinkResult fail(std::string_view label, std::string_view step, int err)
{
    write_line("[" + std::string(label) + "] auth link: " + std::string(step) + " failed: " + std::strerror(err));
    return LinkResult::Failed;
}

// Paths compared component by component: repeated separators and "."
// components (other than a leading one) do not count; nothing is resolved
// on disk.
std::vector<std::string> components(std::string const& p)
{
    std::vector<std::string> out;
    if (p.starts_with('/'))
        out.emplace_back("/");
    else if (p == "." || p.starts_with("./"))
        out.emplace_back("."); // a leading "." of a relative path is kept
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t end = p.find('/', i);
        if (end == std::string::npos)
            end = p.size();
        std::string part = p.substr(i, end - i);
        if (!part.empty() && part != ".")
            out.push_back(std::move(part));
        i = end + 1;
    }
    return out;
}

bool same_path(std::string const& a, std::string const& b)
{
    return components(a) == components(b);
}

std::optional<std::string> read_link(std::string const& path)
{
    std::vector<char> buf(256);
    while (true) {
        ssize_t const n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

// Where a path's directory entry really lives: its folder resolved on disk,
// its last component kept as it is (a link there stays a link). None when
// the folder cannot be resolved.
std::optional<std::filesystem::path> entry_of(std::filesystem::path const& p)
{
    std::error_code ec;
    auto const dir = std::filesystem::canonical(p.parent_path().empty() ? "." : p.parent_path(), ec);
    if (ec || !p.has_filename())
        return std::nullopt;
    return dir / p.filename();
}

// The file a path finally names, links followed; the path itself when that
// cannot be learnt.
std::string resolved(std::string const& p)
{
    std::error_code ec;
    auto const r = std::filesystem::canonical(p, ec);
    return ec ? p : r.string();
}

bool later(struct timespec const& a, struct timespec const& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

} // namespace

LinkResult link_user_auth(std::filesystem::path const& link_path, std::filesystem::path const& target_path,
    std::string_view label)
{
    std::string const link = link_path.string();
    std::string const target = target_path.string();

    // A private home that is the user's own folder: both names are one
    // directory entry, which is the user's (perhaps itself a link into a
    // dotfiles folder). It is never removed, replaced or relinked.
    if (auto const a = entry_of(link_path), b = entry_of(target_path); a && b && *a == *b)
        return LinkResult::Unchanged;

    struct stat link_st { };
    Kind kind = Kind::Absent;
    if (::lstat(link.c_str(), &link_st) == 0) {
        if (S_ISLNK(link_st.st_mode))
            kind = Kind::Symlink;
        else if (S_ISREG(link_st.st_mode))
            kind = Kind::Regular;
        else
            kind = Kind::Other;
    }

    struct stat target_st { };
    bool const target_present = ::stat(target.c_str(), &target_st) == 0 && S_ISREG(target_st.st_mode);

    auto create_link = [&](LinkResult done) {
        if (::symlink(target.c_str(), link.c_str()) != 0)
            return fail(label, "create link", errno);
        return done;
    };

    if (!target_present) {
        if (kind != Kind::Symlink)
            return LinkResult::Unchanged;
        struct stat dest { };
        if (::stat(link.c_str(), &dest) == 0)
            return LinkResult::Unchanged;
        if (::unlink(link.c_str()) != 0)
            return fail(label, "remove dangling link", errno);
        return LinkResult::RemovedDangling;
    }

    switch (kind) {
    case Kind::Symlink: {
        auto const dest = read_link(link);
        if (dest && same_path(*dest, target))
            return LinkResult::Unchanged;
        if (::unlink(link.c_str()) != 0)
            return fail(label, "remove old link", errno);
        return create_link(LinkResult::Linked);
    }
    case Kind::Regular: {
        // The private path and the user's file are one file (a private home
        // that is the user's own folder, or a hard link): nothing to link,
        // and deleting "the copy" would delete the user's login.
        if (link_st.st_dev == target_st.st_dev && link_st.st_ino == target_st.st_ino)
            return LinkResult::Unchanged;
        if (later(link_st.st_mtim, target_st.st_mtim)) {
            // The private copy carries the user's tokens and may have been
            // written with the default umask; it must not replace the user's
            // file with wider permissions than a login file has. The mode is
            // set through a descriptor of the very file looked at, so a link
            // planted in between is neither followed nor moved.
            int const fd = ::open(link.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return fail(label, "open newer auth.json", errno);
            struct stat opened { };
            bool const same = ::fstat(fd, &opened) == 0 && opened.st_dev == link_st.st_dev && opened.st_ino == link_st.st_ino;
            int const chmod_err = same && ::fchmod(fd, 0600) != 0 ? errno : 0;
            ::close(fd);
            if (!same)
                return fail(label, "open newer auth.json", ESTALE);
            if (chmod_err != 0)
                return fail(label, "move newer auth.json over the user's file", chmod_err);
            // Onto the file the user's name finally points to, so a user's
            // login that is itself a link keeps being that link.
            if (::rename(link.c_str(), resolved(target).c_str()) != 0)
                return fail(label, "move newer auth.json over the user's file", errno);
            write_line("[" + std::string(label)
                + "] auth.json was a regular file newer than the user's: moved over it and relinked");
            return create_link(LinkResult::MovedNewer);
        }
        if (::unlink(link.c_str()) != 0)
            return fail(label, "remove older auth.json", errno);
        write_line("[" + std::string(label) + "] auth.json was a regular file not newer than the user's: relinked");
        return create_link(LinkResult::DiscardedOlder);
    }
    case Kind::Other:
        if (::unlink(link.c_str()) != 0)
            return fail(label, "remove old link", errno);
        return create_link(LinkResult::Linked);
    case Kind::Absent:
        break;
    }
    return create_link(LinkResult::Linked);
}

} // namespace auth_link
