// The protocol client against a real agent: `opencode acp` answers
// "initialize" and "session/new" without any network. It runs in a network
// namespace of its own with only loopback up, and a temporary home. Skipped
// when opencode or unshare is not there (VZ_OPENCODE_BIN names the program;
// /tmp/oc/node_modules/.bin/opencode by default).

#include "byo_grok/acp.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;
using byo_grok::Acp;
using byo_grok::AcpErr;
using byo_grok::Json;

TEST(GrokAcpConformance, OpencodeAnswersFramedRequestsAndLateAnswersStayDropped)
{
    char const* given = std::getenv("VZ_OPENCODE_BIN");
    std::string const opencode = given != nullptr ? given : "/tmp/oc/node_modules/.bin/opencode";
    if (!std::filesystem::exists(opencode) || !std::filesystem::exists("/usr/bin/unshare"))
        GTEST_SKIP() << "opencode or unshare not installed";
    testsupport::TempDir home("vz-grok-oc");
    auto spawned = proc::spawn_guarded(proc::Command {
        .program = "/usr/bin/unshare",
        .args = { "-n", "/bin/sh", "-c", "ip link set lo up && exec \"$0\" acp", opencode },
        .env = { { "HOME", home.path() }, { "XDG_CONFIG_HOME", home / "config" }, { "XDG_DATA_HOME", home / "data" },
            { "XDG_CACHE_HOME", home / "cache" }, { "XDG_STATE_HOME", home / "state" } },
        .cwd = home.path(),
        .stdin_mode = proc::Stdio::Pipe,
        .stdout_mode = proc::Stdio::Pipe,
        .stderr_mode = proc::Stdio::Null,
    });
    if (!spawned)
        GTEST_SKIP() << "cannot start: " << spawned.error().message;
    proc::Child child = std::move(*spawned);
    auto in = std::make_shared<byo_grok::StdinHandle>(child.take_stdin());
    {
        Acp acp(in, child.take_stdout());
        // Gives up at once; its answer, when it comes, must not be taken
        // for the next request's.
        auto hasty = acp.request("initialize", byo_grok::initialize_params(), 0ms);
        ASSERT_TRUE(byo_grok::failed(hasty));
        if (std::get<AcpErr>(hasty).kind == AcpErr::Kind::Closed)
            GTEST_SKIP() << "no network namespace here";
        EXPECT_EQ(std::get<AcpErr>(hasty).kind, AcpErr::Kind::Timeout);

        auto init = acp.request("initialize", byo_grok::initialize_params(), 60s);
        ASSERT_FALSE(byo_grok::failed(init)) << std::get<AcpErr>(init).message();
        EXPECT_EQ(std::get<Json>(init)["protocolVersion"], 1);

        Json params;
        params["cwd"] = home.path();
        params["mcpServers"] = Json::array();
        auto created = acp.request("session/new", std::move(params), 60s);
        ASSERT_FALSE(byo_grok::failed(created)) << std::get<AcpErr>(created).message();
        EXPECT_TRUE(std::get<Json>(created)["sessionId"].is_string());

        auto unknown = acp.request("velorin/no_such_method", Json::object(), 60s);
        ASSERT_TRUE(byo_grok::failed(unknown));
        EXPECT_EQ(std::get<AcpErr>(unknown).kind, AcpErr::Kind::Rpc);
    }
    in->close();
    proc::terminate(child, 1s);
}
