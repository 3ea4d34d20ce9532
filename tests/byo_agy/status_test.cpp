// Antigravity status, usage and step output: the readers of the agent's
// answers as tables, the probes against the fake `agy`, and the step files
// the page may and may not read.

#include "support.h"

#include <sys/stat.h>

using namespace agytest;

namespace {

TEST(AgyStatusText, ModelsProbeDecidesModelsSignInAndError)
{
    // A sign-in needs three things at once: a successful exit, at least one model and no request
    // to sign in. In the first row " gemini-3-pro " is trimmed, "gemini-3-flash\tfast" keeps its
    // second tab, and the line with a bare tab gives no model. When the sign-in fails without such
    // a request, the error is the last line that is not blank, trimmed and cut to 300 characters.
    // So "models but a failed exit" reports its own model line as the error, and empty output
    // leaves no error at all.
    struct Case {
        char const* what;
        std::string text;
        bool ok;
        std::vector<std::string> models;
        bool logged_in;
        std::optional<std::string> error;
    } const cases[] = {
        { "tab lines give the part after the first tab", "Models:\nPro\t gemini-3-pro \nFlash\tgemini-3-flash\tfast\n\t\n", true,
            { "gemini-3-pro", "gemini-3-flash\tfast" }, true, std::nullopt },
        { "asked to sign in", "Please sign in first\nPro\tgemini-3-pro\n", true, { "gemini-3-pro" }, false, std::nullopt },
        { "failure without tabs", "starting\n  Error: network down  \n\n  \n", false, {}, false, "Error: network down" },
        { "success without models", "nothing here\n", true, {}, false, "nothing here" },
        { "models but a failed exit", "Pro\tgemini-3-pro\n", false, { "gemini-3-pro" }, false, "Pro\tgemini-3-pro" },
        { "long last line cut to 300", std::string(400, 'x'), false, {}, false, std::string(300, 'x') },
        { "nothing printed", "", false, {}, false, std::nullopt },
    };
    for (auto const& c : cases) {
        byo_agy::AgyStatus s;
        // An error from before is planted, so the rows that expect none prove that read_models
        // clears the field and does not just leave it alone.
        s.error = "earlier";
        byo_agy::read_models(s, c.text, c.ok);
        EXPECT_EQ(s.models, c.models) << c.what;
        EXPECT_EQ(s.logged_in, c.logged_in) << c.what;
        EXPECT_EQ(s.error, c.error) << c.what;
    }
}

TEST(AgyStatusText, TheLastSignInOfTheLogGivesTheEmail)
{
    std::string const m = "authenticated successfully as ";
    struct Case {
        char const* what;
        std::string log;
        std::optional<std::string> email;
    } const cases[] = {
        { "last of several", "x " + m + "a@x.com\ny\nz " + m + " b@x.com \nmore\n", "b@x.com" },
        { "marker with nothing after it is passed over", m + "a@x.com\n" + m + "\n", "a@x.com" },
        { "blanks only give an empty text", m + "a@x.com\n" + m + "   \n", "" },
        { "up to the next marker", m + "c@x.com " + m + "d@x.com", "c@x.com" },
        { "no marker", "started\n", std::nullopt },
        { "empty log", "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_agy::email_from_log(c.log), c.email) << c.what;
}

TEST(AgyStatusText, TheFirstJsonLineOfTheUsageReportDecides)
{
    // Lines that do not parse, such as the banner and "{broken", are skipped, and the first one
    // that parses ends the search whatever it holds. That is why "42" gives null although the next
    // line has a proper data object. Only an object under command.data is handed on; an array
    // there counts as no answer.
    struct Case {
        char const* what;
        std::string text;
        nlohmann::json answer;
    } const cases[] = {
        { "banner lines skipped", "Antigravity CLI\n{broken\n{\"command\":{\"data\":{\"used\":3}}}\n", { { "used", 3 } } },
        { "first JSON line lacks the data", "{\"command\":{}}\n{\"command\":{\"data\":{\"used\":3}}}\n", nullptr },
        { "data that is not an object", "{\"command\":{\"data\":[1]}}\n", nullptr },
        { "a JSON number line counts as the first", "42\n{\"command\":{\"data\":{}}}\n", nullptr },
        { "nothing", "", nullptr },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_agy::usage_from_report(c.text), c.answer) << c.what;
}

TEST(AgyTexts, ModelMcpConfigurationAndUserLine)
{
    // Control characters are dropped first, both the ASCII ones and the two-byte range such as
    // \xc2\x9f, while blanks stay. The length and the leading dash are judged on what is left:
    // "\x01-x" turns into "-x" and is refused. The limit is 80 characters, not bytes, so 79 m and
    // "ğ" pass whole as 81 bytes and only "ü" is cut. The literal before "d" is split because the
    // hex escape would otherwise take the d as another digit.
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } const models[] = {
        { "gemini-3-pro", "gemini-3-pro" },
        { " gemini 3 pro ", " gemini 3 pro " },
        { "a\tb\nc\x7f\xc2\x9f" "d", "abcd" },
        { std::string(100, 'm'), std::string(80, 'm') },
        { std::string(79, 'm') + "ğü", std::string(79, 'm') + "ğ" },
        { "\x01-x", std::nullopt },
        { "", std::nullopt },
        { "\x1f\xc2\x80", std::nullopt },
    };
    for (auto const& c : models)
        EXPECT_EQ(byo_agy::clean_model(c.in), c.out) << c.in;
    // An empty token leaves out the whole headers object; it does not produce a Bearer header with
    // nothing behind it.
    EXPECT_EQ(byo_agy::mcp_config("https://m/mcp", ""), R"({"mcpServers":{"velorin":{"url":"https://m/mcp"}}})");
    EXPECT_EQ(byo_agy::mcp_config("https://m/mcp", "t\"1"),
        R"({"mcpServers":{"velorin":{"url":"https://m/mcp","headers":{"Authorization":"Bearer t\"1"}}}})");
    // The newline inside the message is written as an escape, so the only real line break is the
    // one that ends the record. A raw one would split the message into two input lines.
    EXPECT_EQ(byo_agy::user_message_line("a\nb"), R"({"event":"user","message":{"role":"user","content":"a\nb"}})" "\n");
}

TEST_F(AgyEngine, StatusReportsTheToolItsModelsAndTheSignedInAccount)
{
    // With the tool gone, the status still answers with its full set of keys, so a reader finds
    // nulls and an empty list and no missing fields.
    fs::remove(bin() / "agy");
    auto missing = byo_agy::to_json(byo_agy::agy_status(host()));
    EXPECT_EQ(missing.dump(), "{\"found\":false,\"path\":null,\"version\":null,\"logged_in\":false,\"email\":null,\"models\":[],"
                              "\"error\":\"agy bulunamadı\"}");
    EXPECT_TRUE(byo_agy::agy_usage(host()).is_null());

    fs::create_symlink(VZ_FAKE_AGENT, bin() / "agy");
    // A token file some earlier run left behind goes at the first look.
    fs::create_directories(home() / ".gemini/config");
    std::ofstream(token_file()) << "{\"stale\":true}";
    fs::create_directories(cli());
    // Two accounts are in the log, and the later line must win.
    std::ofstream(cli() / "cli.log") << "I authenticated successfully as eski@example.com\n"
                                     << "I authenticated successfully as av@example.com\nI ready\n";
    auto s = byo_agy::agy_status(host());
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.path, (bin() / "agy").string());
    EXPECT_EQ(s.version, "agy 1.4.2");
    EXPECT_TRUE(s.logged_in);
    EXPECT_EQ(s.models, (std::vector<std::string> { "gemini-3-pro", "gemini-3-flash" }));
    EXPECT_EQ(s.email, "av@example.com");
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_FALSE(fs::exists(token_file()));
    // The probes ran in the private home.
    EXPECT_EQ(last_record()["env"]["HOME"], home().string());

    EXPECT_EQ(byo_agy::agy_usage(host()), (nlohmann::json { { "plan", "pro" }, { "used", 12 } }));
    // The request to sign in outweighs the failed exit, so no error is reported. The email is gone
    // as well, although this test leaves the log alone: an address in the log counts only while
    // the tool is signed in. An empty version line gives no version.
    scenario("usage_exit=1\nmodels=Please sign in\\n\nmodels_exit=1\nversion=\n");
    EXPECT_TRUE(byo_agy::agy_usage(host()).is_null());
    auto out = byo_agy::agy_status(host());
    EXPECT_FALSE(out.logged_in);
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(out.email, std::nullopt);
    EXPECT_EQ(out.version, std::nullopt);
}

TEST_F(AgyEngine, StatusOfAHomeThatCannotBeMadeSaysWhy)
{
    fs::create_directories(root() / "data");
    // A plain file takes the place of the data/agy folder, so the home beneath it cannot be
    // created.
    std::ofstream(root() / "data/agy") << "a file where the folder belongs";
    auto s = byo_agy::agy_status(host());
    // Looking up the tool does not depend on the home, so it is found even though nothing can be
    // run.
    EXPECT_TRUE(s.found);
    EXPECT_FALSE(s.logged_in);
    ASSERT_TRUE(s.error.has_value());
    EXPECT_FALSE(s.error->empty());
    EXPECT_TRUE(run_pids().empty());
    // A send meets the same obstacle and passes on the same text as the status, and no child has
    // been started by either.
    EXPECT_EQ(send("local-x").message(), *s.error);
}

TEST_F(AgyEngine, StepOutputIsReadOnlyFromTheConversationsOwnStepFiles)
{
    fs::path const brain = cli() / "brain";
    // Step files lie at brain/<conversation>/.system_generated/steps/<number>/output.txt, and
    // every folder on that path is a place where a link could lead elsewhere.
    auto step = [&](std::string const& id, std::string const& n) { return brain / id / ".system_generated/steps" / n; };
    auto put = [&](fs::path const& dir, std::string const& text) {
        fs::create_directories(dir);
        std::ofstream(dir / "output.txt", std::ios::binary) << text;
    };
    put(step("c-1", "0"), "sıfır");
    // 8 MiB is 8 * 1024 * 1024 = 8,388,608 bytes. This file sits exactly on the limit and is read
    // in full, while the next one is a single byte over it and is refused, not cut short.
    put(step("c-1", "7"), std::string(8'388'608, 'a'));
    put(step("c-1", "8"), std::string(8'388'609, 'a'));
    put(step("c-1", "9"), "bad \xff utf-8");
    fs::create_directories(root() / "outside/steps/5");
    std::ofstream(root() / "outside/secret.txt") << "secret";
    std::ofstream(root() / "outside/steps/5/output.txt") << "secret";
    fs::create_directories(step("c-1", "3"));
    // Three links lead outside, each one level higher: the output file itself, then the step
    // folder, then the whole steps folder of c-2. The targets exist and are readable, so a null
    // answer comes from the link and not from a missing file.
    fs::create_symlink(root() / "outside/secret.txt", step("c-1", "3") / "output.txt");
    fs::create_symlink(root() / "outside/steps/5", step("c-1", "4"));
    fs::create_directories(brain / "c-2/.system_generated");
    fs::create_symlink(root() / "outside/steps", brain / "c-2/.system_generated/steps");
    fs::create_directories(step("c-1", "6"));
    // No one ever writes to this pipe. A plain blocking open for reading would wait for a writer
    // and hang the caller, so the reader has to turn it down without waiting.
    ASSERT_EQ(::mkfifo((step("c-1", "6") / "output.txt").c_str(), 0600), 0);
    fs::create_directories(step("c-1", "10") / "output.txt");

    // The conversation id is filtered before it becomes part of a path: "c.-/1/.." loses its dots
    // and slashes and becomes "c-1", which reads that conversation's step 0. "../" has nothing
    // left and gives null, since an empty id would drop the conversation folder from the path.
    struct Case {
        char const* what;
        std::string id;
        std::uint32_t n;
        nlohmann::json answer;
    } const cases[] = {
        { "a step of the conversation", "c-1", 0, "sıfır" },
        { "dots and slashes filtered out", "c.-/1/..", 0, "sıfır" },
        { "exactly 8 MiB", "c-1", 7, std::string(8'388'608, 'a') },
        { "one byte more", "c-1", 8, nullptr },
        { "not UTF-8", "c-1", 9, nullptr },
        { "output file linked to another file", "c-1", 3, nullptr },
        { "step folder linked outside", "c-1", 4, nullptr },
        { "steps folder linked outside", "c-2", 5, nullptr },
        { "a pipe instead of a file", "c-1", 6, nullptr },
        { "a folder instead of a file", "c-1", 10, nullptr },
        { "missing step", "c-1", 1, nullptr },
        { "empty key", "../", 0, nullptr },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_agy::agy_step_output(host(), c.id, c.n), c.answer) << c.what;

    // A link above the conversation folder is refused too.
    fs::rename(cli(), root() / "moved-cli");
    // The same files are still reachable through the link, and step 0 of c-1 was readable a moment
    // ago, so only the link can explain the null.
    fs::create_symlink(root() / "moved-cli", cli());
    EXPECT_TRUE(byo_agy::agy_step_output(host(), "c-1", 0).is_null());
}

} // namespace

namespace {

TEST_F(AgyEngine, LoginOpensTheToolAloneInATerminal)
{
    fs::path const terminal = root() / "terminal.sh";
    std::ofstream(terminal) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (root() / "terminal.args").string() << ".tmp\"\n"
                            << "mv \"" << (root() / "terminal.args").string() << ".tmp\" \"" << (root() / "terminal.args").string() << "\"\n";
    fs::permissions(terminal, fs::perms::owner_all);
    ::setenv("VELORIN_ZELT_TERMINAL", terminal.c_str(), 1);
    auto opened = byo_agy::agy_open_login();
    ASSERT_TRUE(opened.ok()) << opened.message();
    // The terminal runs on its own after the call returns, so its file is polled for up to 250 *
    // 20 ms = 5 seconds.
    for (int i = 0; i < 250 && !fs::exists(root() / "terminal.args"); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_file(root() / "terminal.args"), "-e\n" + (bin() / "agy").string() + "\n");
    fs::remove(bin() / "agy");
    EXPECT_EQ(byo_agy::agy_open_login().message(), "agy bulunamadı");
    ::unsetenv("VELORIN_ZELT_TERMINAL");
}

} // namespace
