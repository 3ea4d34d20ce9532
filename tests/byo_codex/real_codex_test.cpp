// Our exact app-server command line and first messages against the real
// `codex` (npm @openai/codex), when VZ_REAL_CODEX names it: a drift between
// our configuration and the program's keys or feature names shows up as a
// refused start. Runs offline; skipped without the program.

#include "support.h"

#include "engine_kit/jsonrpc.h"
#include "proc/probe.h"
#include "proc/spawn.h"
#include "proc/stop.h"

using namespace codextest;

TEST_F(Bench, RealCodexAcceptsOurConfigurationAndHandshake)
{
    char const* real = std::getenv("VZ_REAL_CODEX");
    if (real == nullptr || !fs::exists(real))
        GTEST_SKIP() << "VZ_REAL_CODEX is not set";
    auto home = byo_codex::engine_home(host());
    ASSERT_TRUE(home.ok());
    proc::Command c = byo_codex::base_command(real, *home);
    c.cwd = root().string();
    c.args = byo_codex::app_server_args();
    for (auto& a : byo_codex::mcp_args(mcp_url, true))
        c.args.push_back(a);
    c.env.emplace_back("VELORIN_MCP_TOKEN", "tok");
    std::string input;
    input += R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"velorin-zelt","title":"velorin zelt","version":"0.0.0"}}})" "\n";
    input += R"({"jsonrpc":"2.0","method":"initialized","params":{}})" "\n";
    input += R"({"jsonrpc":"2.0","id":2,"method":"thread/start","params":{"cwd":")" + root().string()
        + R"(","sandbox":"read-only","approvalPolicy":"never","baseInstructions":"x"}})" "\n";
    auto r = proc::run_keeping_output(c, input, 20s);
    ASSERT_TRUE(r.ok()) << r.message();
    std::string const& out = r->captured.stdout_text;
    EXPECT_NE(out.find("\"id\":1"), std::string::npos) << out << r->captured.stderr_text;
    EXPECT_NE(out.find("\"id\":2"), std::string::npos) << out << r->captured.stderr_text;
    EXPECT_NE(out.find("\"thread\""), std::string::npos) << out << r->captured.stderr_text;
}
