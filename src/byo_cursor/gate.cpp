#include "byo_cursor/gate.h"

#include "byo_cursor/home.h"
#include "gate_io/gate_io.h"
#include "util/process_args.h"

#include <array>
#include <vector>
#include <unistd.h>

namespace byo_cursor {

namespace {

constexpr std::string_view allow_line = R"({"permission":"allow","continue":true})"
                                        "\n";
constexpr std::string_view deny_line = R"VZ({"permission":"deny","continue":true,"user_message":"Bu ortamda yalnız velorin MCP araçları kullanılabilir.","agent_message":"Bu ortamda yalnız velorin MCP araçları kullanılabilir."})VZ"
                                       "\n";

// Where a file tool names its file, in the order the agent's tools use them.
constexpr std::array<char const*, 6> path_members = { "file_path", "path", "target_file", "filePath", "absolute_path", "targetFile" };

// An MCP tool as the agent names it in a tool-use request: "MCP:" followed
// by the server's name, ":" and the tool's name. Only the service's own
// server passes; a name that does not say its server is refused, since any
// server the agent knows could be behind it.
bool is_service_mcp_tool(std::string_view name)
{
    constexpr std::string_view prefix = "MCP:velorin:";
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
}

// The file a request names. The tool input is asked first, the request
// itself only when the input names none. When one of them names the file in
// several members, they must all pass: the gate cannot know which one the
// tool will open.
std::vector<std::string_view> named_paths(nlohmann::json const& where)
{
    std::vector<std::string_view> out;
    for (char const* key : path_members)
        if (auto p = gate_io::string_member(where, key))
            out.push_back(*p);
    return out;
}

bool path_allowed(nlohmann::json const& request, std::string const& root)
{
    nlohmann::json input;
    if (auto it = request.find("tool_input"); it != request.end())
        input = it->is_string() ? gate_io::parse(it->get_ref<std::string const&>()) : *it;
    auto paths = named_paths(input);
    if (paths.empty())
        paths = named_paths(request);
    if (paths.empty())
        return false;
    for (auto path : paths) {
        auto real = gate_io::canonical(std::string(gate_io::strip_file_scheme(path)));
        if (!real || !in_agent_tools(*real, root))
            return false;
    }
    return true;
}

// The projects root is resolved only for reads: most requests are MCP calls
// and need no file system access at all.
bool read_allowed(nlohmann::json const& request, std::optional<std::string> const& home)
{
    if (!home)
        return false;
    auto root = gate_io::canonical(projects_dir(*home).string());
    return root && path_allowed(request, *root);
}

} // namespace

bool is_gate_invocation()
{
    auto a = util::first_arg();
    return a && *a == "--cursor-gate";
}

bool gate_allows(nlohmann::json const& request, std::optional<std::string> const& home)
{
    if (!request.is_object())
        return false;
    if (auto server = gate_io::string_member(request, "mcp_server_name"))
        return *server == "velorin";
    std::string_view event = gate_io::string_member(request, "hook_event_name").value_or("");
    if (event == "beforeReadFile")
        return read_allowed(request, home);
    if (event == "beforeMCPExecution" || event == "beforeShellExecution")
        return false;
    if (auto tool = gate_io::string_member(request, "tool_name")) {
        if (*tool == "Read" || *tool == "ReadFile" || *tool == "read_file")
            return read_allowed(request, home);
        return is_service_mcp_tool(*tool);
    }
    if (!event.empty() || gate_io::string_member(request, "command"))
        return false;
    return gate_io::string_member(request, "content") && read_allowed(request, home);
}

int gate_main()
{
    gate_io::ignore_sigpipe();
    bool allow = false;
    if (auto text = gate_io::read_request()) {
        allow = gate_allows(gate_io::parse(*text), gate_io::home());
    }
    gate_io::put(STDOUT_FILENO, allow ? allow_line : deny_line);
    return 0;
}

} // namespace byo_cursor
