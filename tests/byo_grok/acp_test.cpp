// The Agent Client Protocol client against a peer on the other end of two
// pipes: the peer reads what the client wrote and answers as each test says.

#include "byo_grok/acp.h"
#include "util/system.h"
#include "vz_version.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;
using byo_grok::Acp;
using byo_grok::AcpErr;
using byo_grok::Json;

namespace {

using Clock = std::chrono::steady_clock;

struct Peer {
    std::shared_ptr<byo_grok::StdinHandle> in;
    std::unique_ptr<Acp> acp;
    util::Fd peer_in;  // what the client wrote
    util::Fd peer_out; // what the peer says
    std::string buffer;

    Peer()
    {
        ::signal(SIGPIPE, SIG_IGN);
        auto to_peer = util::sys::pipe();
        auto from_peer = util::sys::pipe();
        in = std::make_shared<byo_grok::StdinHandle>(std::move(to_peer->write));
        acp = std::make_unique<Acp>(in, std::move(from_peer->read));
        peer_in = std::move(to_peer->read);
        peer_out = std::move(from_peer->write);
    }

    // The next line the client wrote, parsed.
    Json read()
    {
        char chunk[4096];
        for (;;) {
            auto at = buffer.find('\n');
            if (at != std::string::npos) {
                std::string line = buffer.substr(0, at);
                buffer.erase(0, at + 1);
                return Json::parse(line);
            }
            ssize_t r = ::read(peer_in.get(), chunk, sizeof chunk);
            if (r <= 0)
                return nullptr;
            buffer.append(chunk, static_cast<std::size_t>(r));
        }
    }

    void say(std::string const& line) { (void)util::sys::write_all(peer_out.get(), line + "\n"); }
};

std::string err_text(byo_grok::AcpResult const& r)
{
    return byo_grok::failed(r) ? std::get<AcpErr>(r).message() : "(ok)";
}

} // namespace

TEST(GrokAcp, HandsNotificationsOverAnswersTheAgentAndReturnsTheResult)
{
    Peer p;
    std::vector<Json> seen;
    auto call = std::async(std::launch::async, [&] {
        return p.acp->request("session/prompt", Json { { "sessionId", "s" } }, std::nullopt,
            [&](Json const& n) { seen.push_back(n); });
    });
    Json sent = p.read();
    EXPECT_EQ(sent.dump(), R"({"jsonrpc":"2.0","id":1,"method":"session/prompt","params":{"sessionId":"s"}})");
    p.say(R"({"jsonrpc":"2.0","method":"session/update","params":{"n":1}})");
    p.say("not json at all");
    p.say(R"({"jsonrpc":"2.0","id":"q-7","method":"session/request_permission","params":{"toolCall":{"title":"velorin__search"},)"
          R"("options":[{"kind":"allow_always","optionId":"a"},{"kind":"allow_once","optionId":"b"}]}})");
    p.say(R"({"jsonrpc":"2.0","id":8,"method":"fs/read_text_file","params":{"path":"/etc/passwd"}})");
    p.say(R"({"jsonrpc":"2.0","method":"session/update","params":{"n":2}})");
    p.say(R"({"jsonrpc":"2.0","id":1,"result":{"stopReason":"end_turn"}})");
    EXPECT_EQ(p.read().dump(), R"({"jsonrpc":"2.0","id":"q-7","result":{"outcome":{"outcome":"selected","optionId":"b"}}})");
    EXPECT_EQ(p.read().dump(), R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found"}})");
    auto r = call.get();
    ASSERT_FALSE(byo_grok::failed(r));
    EXPECT_EQ(std::get<Json>(r).dump(), R"({"stopReason":"end_turn"})");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["params"]["n"], 1);
    EXPECT_EQ(seen[1]["params"]["n"], 2);
}

TEST(GrokAcp, TheDeadlineIsFixedAtSendAndLateAnswersAreDropped)
{
    Peer p;
    // Chatter every 50 ms does not extend a 400 ms deadline.
    std::atomic<bool> stop { false };
    std::thread chatter([&] {
        while (!stop) {
            p.say(R"({"jsonrpc":"2.0","method":"session/update","params":{}})");
            std::this_thread::sleep_for(50ms);
        }
    });
    auto const start = Clock::now();
    auto r = p.acp->request("initialize", Json::object(), 400ms, [](Json const&) { });
    auto const took = Clock::now() - start;
    stop = true;
    chatter.join();
    EXPECT_EQ(err_text(r), "Grok zamanında yanıt vermedi.");
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(p.read()["id"], 1);

    // The answer to the request that gave up arrives during the next one.
    auto next = std::async(std::launch::async, [&] { return p.acp->request("session/new", Json::object(), 10s); });
    EXPECT_EQ(p.read()["id"], 2);
    p.say(R"({"jsonrpc":"2.0","id":1,"result":{"late":true}})");
    p.say(R"({"jsonrpc":"2.0","id":-2,"result":{}})");
    p.say(R"({"jsonrpc":"2.0","id":"2","result":{}})");
    p.say(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32002,"message":"Session not found"}})");
    auto got = next.get();
    ASSERT_TRUE(byo_grok::failed(got));
    EXPECT_EQ(std::get<AcpErr>(got).kind, AcpErr::Kind::Rpc);
    EXPECT_EQ(std::get<AcpErr>(got).error["code"], -32002);
    EXPECT_EQ(err_text(got), "Session not found");
}

TEST(GrokAcp, AnAgentThatClosesFailsTheWaitingAndEveryLaterRequest)
{
    Peer p;
    auto call = std::async(std::launch::async, [&] { return p.acp->request("session/prompt", Json::object(), std::nullopt); });
    EXPECT_EQ(p.read()["id"], 1);
    p.peer_out.reset();
    EXPECT_EQ(err_text(call.get()), "Grok beklenmedik biçimde kapandı.");
    EXPECT_EQ(err_text(p.acp->request("initialize", Json::object(), 10s)), "Grok beklenmedik biçimde kapandı.");

    // A closed input refuses at once, without waiting.
    p.in->close();
    p.in->close();
    EXPECT_EQ(err_text(p.acp->request("initialize", Json::object(), 10s)), "stdin kapalı");
}

TEST(GrokAcp, PermissionIsDecidedByTheToolItself)
{
    Json const both = Json::array({ { { "kind", "allow_always" }, { "optionId", "aa" } }, { { "kind", "allow_once" }, { "optionId", "ao" } },
        { { "kind", "reject_always" }, { "optionId", "ra" } }, { { "kind", "reject_once" }, { "optionId", 7 } } });
    struct Case {
        char const* label;
        Json tool_call;
        Json options;
        std::string outcome; // optionId, or "cancelled"
    } const cases[] = {
        { "service tool", { { "title", "velorin__search" } }, both, "\"ao\"" },
        { "tool search", { { "title", "search_tool" } }, both, "\"ao\"" },
        { "runner of a service tool", { { "title", "use_tool" }, { "rawInput", { { "tool_name", "velorin__get_article" } } } }, both, "\"ao\"" },
        { "shell command naming a service tool", { { "title", "Bash" }, { "rawInput", { { "command", "echo velorin__search" } } } }, both, "7" },
        { "free text title, our name only in the input", { { "title", "Çalıştır" }, { "rawInput", { { "tool_name", "velorin__search" } } } }, both, "7" },
        { "runner of a built-in, our name beside it", { { "title", "use_tool" }, { "rawInput", { { "tool_name", "Bash" }, { "x", "velorin__search" } } } }, both, "7" },
        { "no tool call", nullptr, both, "7" },
        { "only allow_always offered", { { "title", "velorin__search" } }, Json::array({ { { "kind", "allow_always" }, { "optionId", "aa" } } }), "\"aa\"" },
        { "allowed, only rejections offered", { { "title", "velorin__search" } }, Json::array({ { { "kind", "reject_once" }, { "optionId", "r" } } }), "cancelled" },
        { "refused, reject_always before allow_once", { { "title", "Bash" } },
            Json::array({ { { "kind", "reject_always" }, { "optionId", "ra" } }, { { "kind", "allow_once" }, { "optionId", "ao" } } }), "\"ra\"" },
        { "chosen option without an id", { { "title", "velorin__search" } }, Json::array({ { { "kind", "allow_once" } } }), "cancelled" },
        { "options missing", { { "title", "velorin__search" } }, nullptr, "cancelled" },
    };
    for (auto const& c : cases) {
        Json params = Json::object();
        if (!c.tool_call.is_null())
            params["toolCall"] = c.tool_call;
        if (!c.options.is_null())
            params["options"] = c.options;
        Json const r = byo_grok::permission_result(params);
        std::string const got = r["outcome"]["outcome"] == "selected" ? r["outcome"]["optionId"].dump() : "cancelled";
        EXPECT_EQ(got, c.outcome) << c.label;
    }
}

TEST(GrokAcp, ErrorTextsAndMissingSessions)
{
    struct Text {
        char const* error;
        std::string text;
    } const texts[] = {
        { R"({"code":1,"message":"Kötü","data":{"detail":"ayrıntı"}})", "Kötü (ayrıntı)" },
        { R"({"code":1,"message":"dış","data":{"message":"iç"}})", "iç" },
        { R"({"code":1,"message":"dış","data":"veri"})", "veri" },
        { R"({"code":1,"message":"yalnız"})", "yalnız" },
        { R"({"code":1})", R"({"code":1})" },
    };
    for (auto const& t : texts)
        EXPECT_EQ(byo_grok::rpc_error_text(Json::parse(t.error)), t.text) << t.error;

    struct Missing {
        char const* error;
        bool missing;
    } const missing[] = {
        { R"({"code":-32002,"message":"auth token expired"})", true },
        { R"({"code":-32603,"message":"SESSION NOT FOUND: abc"})", true },
        { R"({"code":-32603,"message":"Session not found","data":{"detail":"auth token expired"}})", false },
        { R"({"code":-32603,"message":"tool session not found"})", false },
        { R"({"code":-32603,"message":"the session was not found"})", true },
        { R"({"code":-32603,"message":"no such session"})", true },
        { R"({"code":-32603,"message":"internal error"})", false },
    };
    for (auto const& m : missing)
        EXPECT_EQ(byo_grok::is_missing_session(Json::parse(m.error)), m.missing) << m.error;

    EXPECT_EQ(byo_grok::initialize_params().dump(),
        std::string(R"({"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false},)")
            + R"("clientInfo":{"name":"velorin-zelt","version":")" + VZ_VERSION + R"("}})");
}
