// Grok's status probe, updater and home preparation against the fake
// `grok`.

#include "bench.h"

using namespace groktest;

namespace {

using OJson = nlohmann::ordered_json;

} // namespace

// The two sides are compared as dumped text, and ordered_json keeps keys in insertion order, so a
// field that moves fails this test as surely as a field with a wrong value.
TEST_F(Bench, StatusReportsVersionLoginSubscriptionBillingAndModels)
{
    auto s = byo_grok::grok_status(host());
    EXPECT_EQ(byo_grok::to_json(s).dump(),
        OJson({
                  { "found", true },
                  { "path", (bin() / "grok").string() },
                  { "version", "1.4.2" },
                  { "logged_in", true },
                  { "subscription", { { "plan", "SuperGrok" } } },
                  { "billing", { { "credits", 5 } } },
                  { "models",
                      OJson::array({
                          { { "id", "grok-4" }, { "name", "Grok 4" },
                              { "efforts", OJson::array({ { { "id", "low" }, { "label", "Düşük" }, { "default", false } },
                                               { { "id", "high" }, { "label", "Yüksek" }, { "default", true } } }) } },
                          { { "id", "grok-code" }, { "name", "grok-code" }, { "efforts", OJson::array() } },
                      }) },
                  { "default_model", "grok-4" },
                  { "error", nullptr },
              })
            .dump());
    // The status call has already returned here, yet the agent it started may need a moment to
    // disappear, so each recorded process gets up to 2 s.
    for (pid_t pid : run_pids())
        EXPECT_TRUE(gone_within(pid, 2s));
}

TEST_F(Bench, StatusVariantsStopAtTheFirstProblem)
{
    // The fields after the scenario are what the status must show for it. The string "true" does
    // not count as a login: that row has logged_in false and sends no billing request, but still
    // yields the plan and the models. A null meta leaves the subscription null without undoing the
    // login. An agent that never answers initialize leaves everything empty and sets the error
    // text.
    struct Case {
        char const* scenario;
        bool logged_in;
        bool has_models;
        OJson subscription;
        std::optional<std::string> error;
        bool billing_asked;
    };
    std::vector<Case> const cases {
        { R"(auth_json={"authenticated":"true","meta":{"plan":"x"}})", false, true, { { "plan", "x" } }, std::nullopt, false },
        { R"(auth_json={"authenticated":true,"meta":null})", true, true, nullptr, std::nullopt, true },
        { "no_model_state=1", true, false, { { "plan", "SuperGrok" } }, std::nullopt, true },
        { "init_silent=1", false, false, nullptr, "Grok zamanında yanıt vermedi.", false },
    };
    auto t = byo_grok::timings();
    t.status_limit = 3s; // the silent case waits it out; a loaded machine needs the room
    byo_grok::set_timings(t);
    for (auto const& c : cases) {
        scenario(c.scenario);
        auto s = byo_grok::grok_status(host());
        EXPECT_TRUE(s.found) << c.scenario;
        EXPECT_EQ(s.logged_in, c.logged_in) << c.scenario;
        EXPECT_EQ(!s.models.empty(), c.has_models) << c.scenario;
        EXPECT_EQ(s.default_model.has_value(), c.has_models) << c.scenario;
        EXPECT_EQ(s.subscription, c.subscription) << c.scenario;
        EXPECT_EQ(s.error, c.error) << c.scenario;
        auto methods = methods_sent();
        // Two neighbouring rows both expect a count of exactly 1, so this relies on methods_sent
        // covering the latest run and not adding up over the loop.
        EXPECT_EQ(std::count(methods.begin(), methods.end(), "_x.ai/billing"), c.billing_asked ? 1 : 0) << c.scenario;
        EXPECT_EQ(s.billing.is_null(), !c.billing_asked) << c.scenario;
    }
    // Without the executable the answer keeps its shape: found is false, the error has its text
    // and models is still there but empty.
    fs::remove(bin() / "grok");
    auto missing = byo_grok::to_json(byo_grok::grok_status(host()));
    EXPECT_EQ(missing["found"], false);
    EXPECT_EQ(missing["error"], "grok bulunamadı");
    EXPECT_TRUE(missing["models"].empty());
}

TEST_F(Bench, UpdateAnswersItsLastLineOrItsOutputAsTheError)
{
    ::setenv("GROK_HOME", "/private", 1);
    // GROK_HOME is set in the test process itself, so the updater would inherit it if it were not
    // removed. The record checked below shows that it did not get through.
    auto ok = byo_grok::grok_update();
    ::unsetenv("GROK_HOME");
    ASSERT_TRUE(ok.ok()) << ok.message();
    EXPECT_EQ(*ok, "grok 1.5.0 kuruldu");
    EXPECT_FALSE(last_record()["env"].contains("GROK_HOME"));

    // A failing update answers with its output as the message, cut to 300 characters: 400 go in
    // and 300 come out.
    scenario("update_exit=1\nupdate_out=" + std::string(400, 'e') + "\n");
    auto failed = byo_grok::grok_update();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), std::string(300, 'e'));

    fs::remove(bin() / "grok");
    EXPECT_EQ(byo_grok::grok_update().message(), "grok bulunamadı");
}

TEST_F(Bench, ProbesWriteTheDefaultProfileOnlyWhereNoneExists)
{
    // This is the login in the user's own home. After the probe the private home must hold a link
    // to it and not a copy, as the read_symlink check below shows.
    fs::create_directories(root() / "home/.grok");
    std::ofstream(root() / "home/.grok/auth.json") << "{}";
    (void)byo_grok::grok_status(host());
    fs::path const profile = home() / "profile/velorin.md";
    std::string const fresh = read_file(profile);
    EXPECT_TRUE(fresh.ends_with("Sen velorin.ai'ın hukuk araştırma asistanısın.\n")) << fresh;
    EXPECT_EQ(mode_of(profile), 0600u);
    EXPECT_EQ(fs::read_symlink(home() / ".grok/auth.json"), root() / "home/.grok/auth.json");

    // A turn replaces the default profile with one that ends in its own prompt. The status call
    // after it must leave that text as it is, because a profile now exists.
    ASSERT_TRUE(send("local-p").ok());
    ASSERT_TRUE(host().wait_final("local-p"));
    std::string const turn = read_file(profile);
    EXPECT_TRUE(turn.ends_with("\nSen bir hukuk asistanısın.\n")) << turn;
    (void)byo_grok::grok_status(host());
    EXPECT_EQ(read_file(profile), turn);
}

TEST(GrokStatusRules, VersionIsTheSecondWord)
{
    // Words are split at blanks and tabs, and leading blanks do not count: "  grok\t0.9 (build 7)"
    // gives "0.9". A lone "1.4.2" is the first word, so it yields no version.
    struct Case {
        char const* out;
        std::optional<std::string> version;
    } const cases[] = {
        { "grok 1.4.2\n", "1.4.2" },
        { "  grok\t0.9 (build 7)\n", "0.9" },
        { "1.4.2\n", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_grok::version_word(c.out), c.version) << c.out;
}

TEST_F(Bench, LoginRunsTheUsersOwnGrokInATerminalWithoutKeyOrPrivateHome)
{
    std::string const terminal = t.write("terminal", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                                                   "mv \"$0.part\" \"$0.args\"\n");
    // The terminal runs detached: its record appears whole (renamed into
    // place), so the poll below never reads half of it.
    ::setenv("VELORIN_ZELT_TERMINAL", terminal.c_str(), 1);
    auto r = byo_grok::open_login(host());
    ::unsetenv("VELORIN_ZELT_TERMINAL");
    ASSERT_TRUE(r.ok()) << r.message();
    std::string args;
    // The poll ends as soon as the record can be read and gives up after 1500 rounds of 20 ms,
    // about 30 s.
    for (int i = 0; i < 1500 && args.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        args = read_file(terminal + ".args");
    }
    // The two -u pairs make env drop the key and the private home before grok starts, so the login
    // acts on the user's own home. Each argument stands on a line of its own, which shows that
    // they arrive separately and not as one command string.
    EXPECT_EQ(args, "-e\n/usr/bin/env\n-u\nXAI_API_KEY\n-u\nGROK_HOME\n" + (bin() / "grok").string() + "\nlogin\n");
    // Although the login itself runs outside the private home, opening it has also prepared that
    // home.
    EXPECT_TRUE(fs::is_regular_file(home() / ".grok/config.toml"));

    fs::remove(bin() / "grok");
    EXPECT_EQ(byo_grok::open_login(host()).message(), "grok bulunamadı");
}
