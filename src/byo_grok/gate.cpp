#include "byo_grok/gate.h"

#include "gate_io/gate_io.h"
#include "util/process_args.h"

#include <unistd.h>

namespace byo_grok {

namespace {

constexpr std::string_view reason_line = "Bu ortamda yalnız velorin MCP araçları kullanılabilir.\n";
constexpr std::string_view allow_line = "{\"decision\":\"allow\"}\n";
constexpr std::string_view deny_line = "{\"decision\":\"deny\",\"reason\":\"Bu ortamda yalnız velorin MCP araçları kullanılabilir.\"}\n";

bool is_ascii_word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The service tool that "use_tool" is asked to run. Grok's runner names its
// target in one of these members; every one of them that is present must
// name a service tool (optionally as "mcp__velorin__..."), so a request
// cannot carry one harmless name for the gate and another for the runner.
bool runs_service_tool(nlohmann::json const& input)
{
    if (!input.is_object())
        return false;
    bool named = false;
    for (char const* key : { "tool_name", "toolName", "name", "tool" }) {
        auto it = input.find(key);
        if (it == input.end())
            continue;
        if (!it->is_string())
            return false;
        std::string_view name = it->get_ref<std::string const&>();
        if (name.substr(0, 5) == "mcp__")
            name.remove_prefix(5);
        if (!is_service_tool_name(name))
            return false;
        named = true;
    }
    return named;
}

} // namespace

bool is_gate_invocation()
{
    auto a = util::first_arg();
    return a && *a == "--grok-gate";
}

bool is_service_tool_name(std::string_view name)
{
    constexpr std::string_view prefix = "velorin__";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!is_ascii_word_char(c))
            return false;
    return true;
}

bool gate_allows(nlohmann::json const& request)
{
    auto name = gate_io::string_member(request, "toolName");
    if (!name)
        name = gate_io::string_member(request, "tool_name");
    if (!name)
        return false;
    if (name->substr(0, 9) == "velorin__")
        return is_service_tool_name(*name);
    if (*name == "search_tool")
        return true;
    if (*name != "use_tool")
        return false;
    auto input = request.find("toolInput");
    if (input == request.end())
        input = request.find("tool_input");
    return input != request.end() && runs_service_tool(*input);
}

int gate_main()
{
    gate_io::ignore_sigpipe();
    bool allow = false;
    if (auto text = gate_io::read_request())
        allow = gate_allows(gate_io::parse(*text));
    if (allow) {
        gate_io::put(STDOUT_FILENO, allow_line);
        return 0;
    }
    gate_io::put(STDOUT_FILENO, deny_line);
    gate_io::put(STDERR_FILENO, reason_line);
    return 2;
}

} // namespace byo_grok
