/*
 * Picks the first of a client's configuration files that can be read and contains the MCP host,
 * and opens its parent folder.
 */
#include "connect/reveal.h"

#include "connect/clients.h"
#include "connect/scan.h"
#include "connect/settings.h"
#include "proc/opener.h"
#include "util/system.h"


namespace connector {

std::optional<std::filesystem::path> reveal_target(std::string const& client)
{
    for (auto const& f : config_files(client)) {
        auto text = read_config_text(f.path);
        // A plain text search without parsing, so a mention in a comment or in a malformed file
        // counts too.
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
    return proc::open_with_opener(target->parent_path());
}

} // namespace connector
