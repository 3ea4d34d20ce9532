// Status, models and rate limits against the fake `codex` and its logs.

#include "support.h"

#include <sys/time.h>

using namespace codextest;
using byo_codex::Json;

namespace {

// Queries status, models and rate limits through a scripted codex and prepared files, and checks
// which source answers when the preferred one fails. A test sets a scenario, calls the engine
// through host() and compares the result, or looks at the recorded runs. Models and rate limits
// both fall back from the program to files under data/codex-home, so the order of scenario, files
// and cache reset decides the answer. The helpers build session logs with fixed modification
// times, which keeps newest and oldest independent of how fast the test runs.
void touch_at(fs::path const& p, std::string const& text, long seconds)
{
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement. A write after utimes would replace
    // the chosen time with the current one.
    std::ofstream(p) << text;
    struct timeval times[2] { { seconds, 0 }, { seconds, 0 } };
    ::utimes(p.c_str(), times);
}

// The logged form is returned as it stands: 55 stays an integer and no source key is added, unlike
// the live form with 42.0.
std::string log_line(int used)
{
    return R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":)" + std::to_string(used) + "}}}}\n";
}

} // namespace

TEST_F(Bench, StatusReadsVersionAndLogin)
{
    struct Case {
        std::string scenario;
        char const* want;
    } cases[] {
        { "", R"({"found":true,"path":"P","version":"codex-cli 0.99.0","logged_in":true,"auth_method":"ChatGPT","error":null})" },
        { "login_stderr=1\nlogin_text=Logged in using an API key - sk-...\n",
            R"({"found":true,"path":"P","version":"codex-cli 0.99.0","logged_in":true,"auth_method":"an API key - sk-","error":null})" },
        { "login_text=Not logged in\nlogin_exit=1\nversion=\n",
            R"({"found":true,"path":"P","version":"","logged_in":false,"auth_method":null,"error":null})" },
        { "login_text=Logged in using ChatGPT\nlogin_exit=1\n",
            R"({"found":true,"path":"P","version":"codex-cli 0.99.0","logged_in":false,"auth_method":"ChatGPT","error":null})" },
    };
    std::string const path = (bin() / "codex").string();
    for (auto const& c : cases) {
        scenario(c.scenario);
        std::string want = c.want;
        // The quotes keep the search from hitting a P inside another value. A row without the
        // placeholder would make replace throw.
        want.replace(want.find("\"P\""), 3, "\"" + path + "\"");
        EXPECT_EQ(byo_codex::to_json(byo_codex::codex_status(host())).dump(), want) << c.scenario;
    }
    fs::remove(bin() / "codex");
    EXPECT_EQ(byo_codex::to_json(byo_codex::codex_status(host())).dump(),
        R"({"found":false,"path":null,"version":null,"logged_in":false,"auth_method":null,"error":"codex bulunamadı"})");
}

TEST_F(Bench, ModelsAreCachedAndFallBackToCodexsOwnCache)
{
    auto first = byo_codex::codex_models(host());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].slug, "gpt-5.2-codex");
    EXPECT_EQ(first[0].efforts, (std::vector<std::string> { "low", "medium", "high" }));
    EXPECT_EQ(byo_codex::codex_models(host()).size(), 2u);
    // Two calls but one recorded run: the second answer came from the cache.
    EXPECT_EQ(runs_of("debug").size(), 1u);

    // Without the reset the cached answer would hide the failing command.
    byo_codex::reset_models_cache();
    scenario("models_exit=1\n");
    std::ofstream(root() / "data/codex-home/models_cache.json")
        << R"({"models":[{"slug":"cached-1","visibility":"list","display_name":"C"}]})";
    auto fallback = byo_codex::codex_models(host());
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].slug, "cached-1");

    byo_codex::reset_models_cache();
    fs::remove(root() / "data/codex-home/models_cache.json");
    EXPECT_TRUE(byo_codex::codex_models(host()).empty());
    scenario("");
    EXPECT_EQ(byo_codex::codex_models(host()).size(), 2u); // an empty answer was not cached
}

TEST_F(Bench, RateLimitsComeLiveThenFromTheNewestLogs)
{
    auto live = byo_codex::codex_rate_limits(host());
    EXPECT_EQ(live.dump(), R"({"primary":{"used_percent":42.0,"window_minutes":300,"resets_at":1700000000},"secondary":{"used_percent":12.5,"window_minutes":null,"resets_at":null},"plan_type":"plus","source":"live"})");
    pid_t const probe = runs_of("app-server").at(0);
    EXPECT_TRUE(gone_within(probe, 3s));
    // The probe reads the limits without opening a thread.
    EXPECT_EQ(methods_to(probe), (std::vector<std::string> { "initialize", "initialized", "account/rateLimits/read" }));

    fs::path const sessions = root() / "data/codex-home/sessions";
    // Six logs: the newest has no limits, the oldest would win if read.
    touch_at(sessions / "2026/12/17/r-6.jsonl", "{\"type\":\"x\"}\n", 1'700'000'600);
    // The later line in the file wins, so 55 and not 50, and the blank line at the end does no
    // harm.
    touch_at(sessions / "2026/12/17/r-5.jsonl", log_line(50) + log_line(55) + "\n", 1'700'000'500);
    touch_at(sessions / "2026/12/16/r-4.jsonl", log_line(40), 1'700'000'400);
    touch_at(sessions / "r-3.jsonl", log_line(30), 1'700'000'300);
    touch_at(sessions / "a/r-2.jsonl", log_line(20), 1'700'000'200);
    touch_at(sessions / "a/r-1.jsonl", log_line(10), 1'700'000'100);
    EXPECT_EQ(byo_codex::session_log_rate_limits(root() / "data/codex-home")->dump(), R"({"primary":{"used_percent":55}})");

    // The logs answer here too, with auth_error added to what they hold.
    scenario("rate_error=token expired; please log in again\n");
    auto expired = byo_codex::codex_rate_limits(host());
    EXPECT_EQ(expired["primary"]["used_percent"], 55);
    EXPECT_TRUE(expired.contains("auth_error")) << expired.dump();

    scenario("exit_at_start=1\n");
    EXPECT_EQ(byo_codex::codex_rate_limits(host()).dump(), R"({"primary":{"used_percent":55}})");
    // The direct call shows the error that the fallback to the logs keeps from the caller.
    auto direct = byo_codex::rpc_rate_limits((bin() / "codex").string(), root() / "data/codex-home");
    EXPECT_EQ(direct.message(), "app-server kapandı: Error: unknown feature `fake`");

    fs::remove_all(sessions);
    fs::remove(bin() / "codex");
    EXPECT_TRUE(byo_codex::codex_rate_limits(host()).is_null());
}
