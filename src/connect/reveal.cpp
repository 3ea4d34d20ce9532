#include "connect/reveal.h"

#include "connect/clients.h"
#include "connect/scan.h"
#include "connect/settings.h"
#include "proc/spawn.h"
#include "util/system.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace connector {

std::optional<std::filesystem::path> reveal_target(std::string const& client)
{
    for (auto const& f : config_files(client)) {
        auto text = read_config_text(f.path);
        if (text && text->find(mcp_host()) != std::string::npos)
            return f.path;
    }
    return std::nullopt;
}

util::Result<void> connect_reveal(std::string const& client)
{
    auto const target = reveal_target(client);
    if (!target)
        return util::Error { text_no_config };
    // The desktop's opener, as for outside links (VELORIN_ZELT_OPENER).
    char const* opener = std::getenv("VELORIN_ZELT_OPENER");
    auto child = proc::spawn(proc::Command {
        .program = opener && *opener ? opener : "xdg-open",
        .args = { target->parent_path().string() },
        .stdin_mode = proc::Stdio::Null,
        .stdout_mode = proc::Stdio::Null,
        .stderr_mode = proc::Stdio::Null,
    });
    if (!child)
        return util::Error { std::strerror(child.error().code ? child.error().code : ENOENT) };
    std::thread([c = std::move(child.value())]() mutable { (void)c.wait(); }).detach();
    return {};
}

} // namespace connector
