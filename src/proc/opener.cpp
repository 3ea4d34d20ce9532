/*
 * Starts the opener on one path and reports only whether the start worked; a detached thread takes
 * the child handle and waits on it.
 */
#include "proc/opener.h"

#include "proc/spawn.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace proc {

util::Result<void> open_with_opener(std::filesystem::path const& target)
{
    char const* opener = std::getenv("VELORIN_ZELT_OPENER");
    auto child = spawn(Command {
        .program = opener && *opener ? opener : "xdg-open",
        .args = { target.string() },
        .stdin_mode = Stdio::Null,
        .stdout_mode = Stdio::Null,
        .stderr_mode = Stdio::Null,
    });
    if (!child) {
        // An error without a system code gets the ENOENT text, but its code stays 0.
        int const e = child.error().code;
        return util::Error::system(std::strerror(e ? e : ENOENT), e);
    }
    std::thread([c = std::move(child.value())]() mutable { (void)c.wait(); }).detach();
    return {};
}

} // namespace proc
