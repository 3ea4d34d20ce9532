// Optional: our exact command lines and input lines against the real
// Claude Code, up to the first answer that would need the network. Runs
// only when VZ_REAL_CLAUDE names the real `claude` and the test runs in a
// network namespace holding nothing but the loopback device, e.g.
//   unshare -rn sh -c 'ip link set lo up; VZ_REAL_CLAUDE=... byo_tests --gtest_filter=RealClaude.*'
// Skipped otherwise.

#include "support.h"

#include <cstdlib>

using namespace byotest;

namespace {

bool loopback_only()
{
    for (auto const& e : fs::directory_iterator("/sys/class/net"))
        if (e.path().filename() != "lo")
            return false;
    return true;
}

} // namespace

TEST_F(Bench, RealClaudeAcceptsOurArgumentsAndLines)
{
    char const* real = std::getenv("VZ_REAL_CLAUDE");
    if (real == nullptr || !fs::exists(real))
        GTEST_SKIP() << "VZ_REAL_CLAUDE is not set to the real claude";
    if (!loopback_only())
        GTEST_SKIP() << "run inside a network namespace with only the loopback device";
    fs::remove(bin() / "claude");
    fs::create_symlink(real, bin() / "claude");

    auto status = byo::byo_status();
    EXPECT_TRUE(status.found);
    EXPECT_TRUE(status.version.has_value());
    EXPECT_FALSE(status.error.has_value()) << *status.error;

    // list_models may need the account; an answer, when there is one, parses.
    (void)byo::claude_models();

    ASSERT_TRUE(start("local-real").ok());
    ASSERT_TRUE(byo::byo_send("local-real", "merhaba").ok());
    EXPECT_TRUE(host().wait_for("local-real", [](auto const& e) { return line_has(e, "\"subtype\":\"init\"") || e["exited"] == true; }, 60s));
    byo::byo_stop("local-real");
}
