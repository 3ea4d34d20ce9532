// Claude Code status and models: the probes against the fake `claude`, and
// the model list parser on fixed answers.

#include "support.h"

using namespace byotest;

namespace {

std::string ids(std::vector<byo::ClaudeModel> const& list)
{
    std::string out;
    for (auto const& m : list)
        out += (out.empty() ? "" : " ") + m.id;
    return out;
}

std::string models_line(std::string const& models, std::string const& subtype = "success")
{
    return R"({"type":"control_response","response":{"subtype":")" + subtype
        + R"(","request_id":"velorin-models","response":{"models":)" + models + "}}}";
}

} // namespace

TEST(ClaudeModels, ParserKeepsTheFirstUsableListByItsRules)
{
    struct Case {
        char const* what;
        std::string text;
        std::string ids;
    };
    std::vector<Case> cases {
        { "default, option-like and repeated values",
            models_line(R"([{"value":"default"},{"value":"-x"},{"value":"opus","displayName":"A"},{"value":"opus","displayName":"B"}])"),
            "opus" },
        { "an error line before a good one",
            models_line(R"([{"value":"a"}])", "error") + "\n" + models_line(R"([{"value":"sonnet"}])") + "\r\n", "sonnet" },
        { "an empty usable list goes on to the next line",
            models_line(R"([{"value":"default"}])") + "\n" + models_line(R"([{"value":"haiku"}])"), "haiku" },
        { "blanks around a value", models_line(R"([{"value":"  sonnet[1m] "}])"), "sonnet[1m]" },
        { "not JSON", "control_response {", "" },
        { "JSON that is not an object", "\"control_response\"\n[\"control_response\"]", "" },
        { "a response that is not an object", R"({"type":"control_response","response":[1]})", "" },
        { "no response line", R"({"type":"system","subtype":"init"})", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(ids(byo::parse_claude_models(c.text)), c.ids) << c.what;

    auto list = byo::parse_claude_models(models_line(R"([)"
        R"({"value":"a","supportsEffort":false,"supportedEffortLevels":["high"]},)"
        R"({"value":"b","supportsEffort":true,"supportedEffortLevels":["low","HIGH","ultra","max","low"],"displayName":"  ","description":" Uzun "}])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].efforts.empty());
    EXPECT_EQ(list[1].efforts, (std::vector<std::string> { "low", "max", "low" }));
    EXPECT_EQ(list[1].label, "b");
    EXPECT_EQ(list[1].description, "Uzun");
    EXPECT_EQ(byo::to_json(list[0]).dump(), R"({"id":"a","label":"a","description":null,"efforts":[]})");
}

TEST_F(Bench, StatusReadsTheVersionAndLoginProbes)
{
    struct Case {
        std::string scenario;
        std::string json;
    };
    std::string const path = (bin() / "claude").string();
    std::vector<Case> cases {
        { "", R"({"found":true,"path":")" + path + R"j(","version":"2.1.0 (Claude Code)","logged_in":true,"auth_method":"claude.ai","email":"av@example.com","subscription":"max","error":null})j" },
        { "version_exit=1\nauth_exit=1\nauth_json={\"loggedIn\":true,\"subscription\":\"pro\"}",
            R"({"found":true,"path":")" + path + R"j(","version":"2.1.0 (Claude Code)","logged_in":true,"auth_method":null,"email":null,"subscription":"pro","error":null})j" },
        { "auth_json={\"loggedIn\":\"true\",\"subscriptionType\":null,\"subscription\":\"pro\",\"authMethod\":\"\"}",
            R"({"found":true,"path":")" + path + R"j(","version":"2.1.0 (Claude Code)","logged_in":false,"auth_method":"","email":null,"subscription":null,"error":null})j" },
        { "auth_json=Giriş yapılmadı",
            R"({"found":true,"path":")" + path + R"j(","version":"2.1.0 (Claude Code)","logged_in":false,"auth_method":null,"email":null,"subscription":null,"error":null})j" },
    };
    for (auto const& c : cases) {
        scenario(c.scenario);
        EXPECT_EQ(byo::to_json(byo::byo_status()).dump(), c.json) << c.scenario;
    }
    auto models = byo::claude_models();
    EXPECT_EQ(ids(models), "sonnet opus");
    // The probe ran with no tools, no MCP server and the list_models request.
    auto rec = last_record();
    EXPECT_EQ(rec["argv"].back(), "");
    EXPECT_EQ(stdin_of(run_pids().back()),
        R"({"type":"control_request","request_id":"velorin-models","request":{"subtype":"list_models"}})" "\n");
    EXPECT_EQ(rec["cwd"], fs::temp_directory_path().string());

    fs::remove(bin() / "claude");
    EXPECT_EQ(byo::to_json(byo::byo_status()).dump(),
        R"({"found":false,"path":null,"version":null,"logged_in":false,"auth_method":null,"email":null,"subscription":null,"error":"claude bulunamadı"})");
    EXPECT_TRUE(byo::claude_models().empty());
}
