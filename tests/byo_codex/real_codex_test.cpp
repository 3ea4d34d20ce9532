// Our exact app-server command line and first messages against the real
// `codex` (npm @openai/codex), when VZ_REAL_CODEX names it: a drift between
// our configuration and the program's keys or feature names shows up as a
// refused start. Runs offline (inside `unshare -n`); skipped without it.

#include "support.h"

#include "engine_kit/jsonrpc.h"
#include "engine_kit/line_reader.h"
#include "proc/spawn.h"
#include "proc/stop.h"

using namespace codextest;
namespace rpc = engine_kit::jsonrpc;

TEST_F(Bench, RealCodexAcceptsOurConfigurationAndHandshake)
{
    char const* real = std::getenv("VZ_REAL_CODEX");
    if (real == nullptr || !fs::exists(real))
        GTEST_SKIP() << "VZ_REAL_CODEX is not set";
    auto home = byo_codex::engine_home(host());
    ASSERT_TRUE(home.ok());
    fs::path const work = root() / "work";
    fs::create_directories(work);
    proc::Command c = byo_codex::base_command(real, *home);
    c.cwd = work.string();
    c.args = byo_codex::app_server_args();
    for (auto& a : byo_codex::mcp_args(mcp_url, true))
        c.args.push_back(a);
    c.env.emplace_back("VELORIN_MCP_TOKEN", "tok");
    c.stdin_mode = c.stdout_mode = proc::Stdio::Pipe;
    c.stderr_mode = proc::Stdio::Inherit;
    auto child = proc::spawn_guarded(c);
    ASSERT_TRUE(child.ok()) << child.message();
    auto channel = rpc::Channel::start(child->take_stdin());
    engine_kit::start_line_reader(child->take_stdout(),
        engine_kit::LineReaderOptions {
            .on_line = [channel](std::string_view line) {
                auto in = rpc::parse_incoming(line);
                if (in.kind == rpc::Incoming::Kind::Response)
                    channel->resolve(in);
            },
            .on_end = [channel] { channel->close("closed"); },
        });
    auto init = channel->call("initialize",
        rpc::Json { { "clientInfo", { { "name", "velorin-zelt" }, { "title", "velorin zelt" }, { "version", "0.0.0" } } } }, 20s);
    ASSERT_TRUE(init.ok()) << init.error().text;
    ASSERT_TRUE(channel->notify("initialized", rpc::Json::object()).ok());
    auto thread = channel->call("thread/start",
        rpc::Json { { "cwd", work.string() }, { "sandbox", "read-only" }, { "approvalPolicy", "never" }, { "baseInstructions", "x" } }, 60s);
    // Offline there is no MCP server to reach: our "required" velorin
    // server then refuses the thread by name, which shows the overrides
    // were read; with one reachable the thread starts.
    if (thread.ok())
        EXPECT_TRUE(thread.value().at(rpc::Json::json_pointer("/thread/id")).is_string()) << thread.value().dump();
    else
        EXPECT_NE(thread.error().text.find("required MCP servers failed to initialize: velorin"), std::string::npos)
            << thread.error().text;
    channel->close("closed");
    proc::terminate(*child, 1500ms);
}
