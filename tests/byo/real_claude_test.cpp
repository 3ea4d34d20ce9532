// Optional: our exact command lines and input lines against the real
// Claude Code, offline. Runs when VZ_REAL_CLAUDE names the real `claude`
// (for instance one installed with npm into a temporary folder); skipped
// otherwise. The test runs itself again in a network namespace that holds
// only the loopback device (`unshare -n`, then `ip link set lo up`), so the
// CLI cannot reach anything, and checks there that a real session starts,
// speaks once it has a message, ends its turn with a result line the host
// recognises, and that the idle reaper can then close it.

#include "support.h"

#include "proc/spawn.h"

#include <cstdlib>
#include <net/if.h>

using namespace byotest;

namespace {

char const* const in_namespace_mark = "VZ_REAL_CLAUDE_NETNS";

// The interfaces of this process's own network namespace (asked of the
// kernel, not read from /sys, which shows the namespace it was mounted in).
bool loopback_only()
{
    struct if_nameindex* all = ::if_nameindex();
    if (all == nullptr)
        return false;
    bool only = true;
    for (auto* i = all; i->if_index != 0; ++i)
        only = only && std::string_view(i->if_name) == "lo";
    ::if_freenameindex(all);
    return only;
}

std::string const session_id = "5d1c3b2a-8e7f-4a6b-9c0d-1e2f3a4b5c6d";

} // namespace

TEST_F(Bench, RealClaudeRunsASessionOffline)
{
    char const* real = std::getenv("VZ_REAL_CLAUDE");
    if (real == nullptr || !fs::exists(real))
        GTEST_SKIP() << "VZ_REAL_CLAUDE is not set to the real claude";

    if (std::getenv(in_namespace_mark) == nullptr) {
        // This process may have a network: the check itself runs again,
        // alone, inside a namespace with nothing but loopback.
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string const filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        std::string const self = fs::read_symlink("/proc/self/exe").string();
        auto child = proc::spawn({ .program = "/usr/bin/unshare",
            .args = { "-n", "/bin/sh", "-c", "ip link set lo up && exec \"$0\" \"$1\"", self, filter },
            .env = { { in_namespace_mark, "1" } } });
        ASSERT_TRUE(child.ok()) << child.error().message;
        auto status = child->wait();
        ASSERT_TRUE(status.ok());
        EXPECT_TRUE(status->exited() && status->code() == 0) << "the check failed inside its network namespace";
        return;
    }

    ASSERT_TRUE(loopback_only()) << "the namespace holds more than the loopback device";
    fs::remove(bin() / "claude");
    fs::create_symlink(real, bin() / "claude");

    auto status = byo::byo_status();
    EXPECT_TRUE(status.found);
    EXPECT_TRUE(status.version.has_value());
    EXPECT_FALSE(status.error.has_value()) << *status.error;
    (void)byo::claude_models(); // may need the account; must not hang or crash

    byo::set_reaper_timers({ .idle = 1000ms, .tick = 100ms });
    ASSERT_TRUE(start("local-real", "sonnet", std::nullopt, false, "tok-1", false, session_id).ok());
    ASSERT_TRUE(byo::byo_send("local-real", "merhaba").ok());
    // Offline and without a login the turn ends at once with an error
    // result; a refused start ends the child instead (the final event).
    auto ended = [](nlohmann::json const& e) {
        if (e["exited"] == true)
            return true;
        auto j = nlohmann::json::parse(e["line"].get<std::string>(), nullptr, false);
        return j.is_object() && j.value("type", "") == "result";
    };
    ASSERT_TRUE(host().wait_for("local-real", ended, 90s));
    auto const events = host().of("local-real");
    bool inited = false;
    for (auto const& e : events) {
        ASSERT_NE(e["exited"], true) << "the real claude refused the start";
        inited = inited || line_has(e, "\"subtype\":\"init\"");
    }
    EXPECT_TRUE(inited);
    // The result line ended the turn: the idle session is reaped.
    EXPECT_TRUE(eventually([] { return byo::session_count() == 0; }, 20s));
}
