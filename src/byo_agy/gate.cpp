/*
 * Decides a single tool call and prints the verdict. gate_main reads and parses the request,
 * gate_allows picks a rule by tool name, and file reads go on through read_allowed to
 * agent_may_read, which holds the folder rules. Refusal is the default: a call is allowed only
 * when it reaches an explicit match.
 */
#include "byo_agy/gate.h"

#include "byo_agy/home.h"
#include "gate_io/gate_io.h"
#include "util/process_args.h"

#include <unistd.h>

namespace byo_agy {

namespace {

constexpr std::string_view allow_line = "{\"decision\":\"allow\"}\n";
constexpr std::string_view deny_line = R"VZ({"decision":"deny","reason":"Bu ortamda yalnız velorin araçları (call_mcp_tool, ServerName \"velorin\") kullanılabilir."})VZ"
                                       "\n";

// The file tools name their file in one of three members. When several are
// given they must all pass: the gate cannot know which one the tool opens.
bool read_allowed(nlohmann::json const& request, nlohmann::json const& call, std::string const& cli)
{
    auto args = call.find("args");
    if (args == call.end())
        return false;
    // Without a conversation id this is empty. If the key made from it is empty too, steps_dir
    // gives no folder and only files under mcp/velorin can still pass.
    std::string_view conversation = gate_io::string_member(request, "conversationId").value_or("");
    bool named = false;
    for (char const* key : { "Path", "AbsolutePath", "FilePath" }) {
        auto path = gate_io::string_member(*args, key);
        if (!path)
            continue;
        auto real = gate_io::canonical(std::string(gate_io::strip_file_scheme(*path)));
        // Resolving must come before the folder check, which compares paths and expects links and
        // ".." to be gone. One failing member refuses the whole call.
        if (!real || !agent_may_read(*real, cli, conversation))
            return false;
        named = true;
    }
    // Stays false when none of the three members was given, so a read that names no file is
    // refused.
    return named;
}

} // namespace

bool is_gate_invocation()
{
    auto a = util::first_arg();
    return a && *a == "--agy-gate";
}

bool gate_allows(nlohmann::json const& request, std::optional<std::string> const& home)
{
    if (!request.is_object())
        return false;
    auto call = request.find("toolCall");
    if (call == request.end() || !call->is_object())
        return false;
    auto name = gate_io::string_member(*call, "name");
    if (!name)
        return false;
    if (*name == "read_file" || *name == "view_file") {
        // Resolved only for reads: MCP calls need no file system access.
        auto cli = home ? gate_io::canonical(cli_dir(*home).string()) : std::nullopt;
        return cli && read_allowed(request, *call, *cli);
    }
    if (*name == "call_mcp_tool") {
        auto args = call->find("args");
        // A missing ServerName compares unequal to the text and is refused. Which tool of the
        // server is called is not looked at.
        return args != call->end() && gate_io::string_member(*args, "ServerName") == "velorin";
    }
    return false;
}

int gate_main()
{
    // Without this, writing to a pipe the agent has already closed would end the process by signal
    // instead of with exit code 0.
    gate_io::ignore_sigpipe();
    bool allow = false;
    if (auto text = gate_io::read_request()) {
        allow = gate_allows(gate_io::parse(*text), gate_io::home());
    }
    gate_io::put(STDOUT_FILENO, allow ? allow_line : deny_line);
    return 0;
}

} // namespace byo_agy
