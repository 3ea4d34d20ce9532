/*
 * Builds the engine's home paths by plain joining, and decides which files below the projects root
 * may be read back. in_agent_tools narrows the path step by step and leaves the look at the file
 * itself for last.
 */
#include "byo_cursor/home.h"

#include "gate_io/gate_io.h"

#include <string>

namespace byo_cursor {

std::filesystem::path home_dir(std::filesystem::path const& data_dir) { return data_dir / "cursor/home"; }

std::filesystem::path projects_dir(std::filesystem::path const& home) { return home / ".cursor/projects"; }

bool in_agent_tools(std::string_view path, std::string_view root)
{
    // Without trailing slashes the offset below skips exactly one separator; a lone "/" stays as
    // it is.
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    if (!gate_io::is_inside(path, root))
        return false;
    // For root "/r" and path "/r/p/agent-tools/f", rest is "p/agent-tools/f", after is
    // "agent-tools/f" and file is "f".
    std::string_view rest = path.substr(root == "/" ? 1 : root.size() + 1);
    // rest is "<project>/agent-tools/<file>" and nothing deeper.
    auto first = rest.find('/');
    if (first == std::string_view::npos || first == 0)
        return false;
    std::string_view after = rest.substr(first + 1);
    auto second = after.find('/');
    if (second == std::string_view::npos || after.substr(0, second) != "agent-tools")
        return false;
    std::string_view file = after.substr(second + 1);
    if (file.empty() || file.find('/') != std::string_view::npos)
        return false;
    return gate_io::is_regular_file(std::string(path));
}

} // namespace byo_cursor
