/*
 * Builds the home's folder paths by plain joining and decides from them whether a file may be
 * read. Only agent_may_read touches the file system.
 */
#include "byo_agy/home.h"

#include "gate_io/gate_io.h"
#include "util/sanitize_key.h"

#include <string>

namespace byo_agy {

std::filesystem::path home_dir(std::filesystem::path const& data_dir) { return data_dir / "agy" / "home"; }

std::filesystem::path cli_dir(std::filesystem::path const& home) { return home / ".gemini/antigravity-cli"; }

std::filesystem::path mcp_velorin_dir(std::filesystem::path const& cli) { return cli / "mcp/velorin"; }

std::filesystem::path steps_dir(std::filesystem::path const& cli, std::string_view conversation_id)
{
    std::string key = sanitize_key(conversation_id, 80);
    // Going on with an empty key would name a folder directly under brain, belonging to no
    // conversation.
    if (key.empty())
        return {};
    return cli / "brain" / key / ".system_generated/steps";
}

bool agent_may_read(std::string_view path, std::filesystem::path const& cli, std::string_view conversation_id)
{
    bool inside = gate_io::is_inside(path, mcp_velorin_dir(cli).native());
    if (!inside) {
        auto steps = steps_dir(cli, conversation_id);
        inside = !steps.empty() && gate_io::is_inside(path, steps.native());
    }
    // Being inside is not enough: a directory there is still refused.
    return inside && gate_io::is_regular_file(std::string(path));
}

} // namespace byo_agy
