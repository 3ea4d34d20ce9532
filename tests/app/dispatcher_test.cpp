// The command door: the table's shape, argument decoding of real rows, name
// matching, the origin and window rule, and when and where replies leave.

#include "app/table.h"
#include "app/dispatcher.h"
#include "app/location.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

using namespace app;
using apptest::error_of;
using apptest::make_call;
using apptest::ReplyBox;
using nlohmann::json;

namespace {

// Sends calls through handle_call() and checks what comes back, on which thread and how often. A
// call is first admitted by origin and window, then matched by name against the table and after
// that against the test commands, and finally run on the calling thread or the pool according to
// its mode. Replies land in a ReplyBox, whose wait() serves both modes; call_and_wait() packs this
// into one step for tests that care only about the answer. The test commands registered here are
// added by name to a registry outside the tests, so each test uses names of its own.
apptest::FakeHost host;

// The defaults describe a call that the caller rule admits: the app's own page in the window
// "main". A missing reply fails the test and is turned into an error answer, so the caller can
// still compare something.
Answer call_and_wait(std::string name, std::variant<json, Bytes> body, Origin origin = Origin::Own,
    std::string window = "main")
{
    ReplyBox box;
    Call c = make_call(std::move(name), std::move(body), box);
    c.origin = origin;
    c.window_label = std::move(window);
    handle_call(host, std::move(c));
    auto a = box.wait();
    EXPECT_TRUE(a.has_value()) << "no reply";
    return a.value_or(Answer::fail("<no reply>"));
}

// Takes the name with its length, so a name with a zero byte inside appears in full in the
// expected text.
std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// A latch the slow test command waits on.
struct Gate {
    std::promise<void> open;
    // Must stay below `open`, because members are initialised in the order they are declared and
    // this one draws its future from the promise. A shared future may be waited on by more than
    // one call of the command.
    std::shared_future<void> opened = open.get_future().share();
};

} // namespace

// save_download and download_reveal run on the pool: a 200 MiB write or a
// D-Bus call must not hold up the window.
TEST(CommandTable, HasTheFiftyOneNamesNineteenOfThemSync)
{
    std::set<std::string_view> names;
    int sync = 0;
    for (auto const& c : commands()) {
        // insert() reports false when the name is already present, which points at the duplicate
        // itself; the size check at the end gives only the total.
        EXPECT_TRUE(names.insert(c.name).second) << "duplicate " << c.name;
        // The bounds are the lengths of the shortest and longest names, byo_send with 8 and
        // classify_engine_error with 21. A new name outside them needs new bounds.
        EXPECT_GE(c.name.size(), 8u) << c.name;
        EXPECT_LE(c.name.size(), 21u) << c.name;
        EXPECT_TRUE(c.invoke) << c.name;
        sync += c.mode == Mode::Sync;
    }
    EXPECT_EQ(names.size(), 51u);
    EXPECT_EQ(sync, 19);
}

// Rows decode their arguments in order and then run their body; a decoding
// failure shows the "invalid args" text.
TEST(CommandTable, RowsDecodeTheirArgumentsInTableOrder)
{
    struct Case {
        char const* name;
        json body;
        std::string expected;
    };
    // An expected text that begins with "invalid args" means decoding stopped the call. Any other
    // text comes from the command's body and so proves that all arguments decoded: "oturum yok"
    // shows that an empty `text` is valid, and the MCP address refusal shows that a null `effort`
    // and an absent `mcpToken` both pass as none. An empty expected text means no error. The
    // local_data_wipe row fails in decoding, so nothing is wiped.
    std::vector<Case> cases = {
        { "byo_send", json::object(), "invalid args `conv` for command `byo_send`: command byo_send missing required key conv" },
        { "byo_send", { { "text", "x" } }, "invalid args `conv` for command `byo_send`: command byo_send missing required key conv" },
        { "byo_send", { { "conv", "c" } }, "invalid args `text` for command `byo_send`: command byo_send missing required key text" },
        { "byo_send", { { "conv", "c" }, { "text", "" } }, "oturum yok" },
        { "connect_status", { { "light", "true" } },
            "invalid args `light` for command `connect_status`: invalid type: string \"true\", expected a boolean" },
        // The largest step decodes and reaches the body, which finds no file.
        { "agy_step_output", json::parse(R"({"conversationId":"c","step":4294967295})"), "" },
        { "agy_step_output", json::parse(R"({"conversationId":"c","step":-1})"),
            "invalid args `step` for command `agy_step_output`: invalid value: integer `-1`, expected u32" },
        { "agy_step_output", json::parse(R"({"step":1})"),
            "invalid args `conversationId` for command `agy_step_output`: command agy_step_output missing required key conversationId" },
        { "local_conv_delete", { { "conv", "local-" }, { "model", "" }, { "sessionId", "" } }, "geçersiz sohbet kimliği" },
        { "local_data_wipe", { { "convs", { 1 } } },
            "invalid args `convs` for command `local_data_wipe`: invalid type: integer `1`, expected a string" },
        { "byo_start",
            { { "conv", "c" }, { "sessionId", "s" }, { "resume", false }, { "model", "m" }, { "effort", nullptr },
                { "systemPrompt", "" }, { "mcpUrl", "u" }, { "webSearch", true } },
            "geçersiz MCP adresi: yalnız https://mcp.velorin.ai/mcp kullanılabilir" },
        { "byo_start", { { "conv", "c" }, { "sessionId", nullptr } },
            "invalid args `sessionId` for command `byo_start`: invalid type: null, expected a string" },
        { "byo_start", { { "conv", "c" }, { "sessionId", "s" }, { "resume", false }, { "model", "m" }, { "effort", 3 } },
            "invalid args `effort` for command `byo_start`: invalid type: integer `3`, expected a string" },
        { "codex_send",
            { { "conv", "c" }, { "systemPrompt", "" }, { "mcpUrl", "u" }, { "text", "t" }, { "model", 1 } },
            "invalid args `model` for command `codex_send`: invalid type: integer `1`, expected a string" },
        { "classify_engine_error", { { "engine", "claude" } },
            "invalid args `text` for command `classify_engine_error`: command classify_engine_error missing required key text" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body.dump());
        EXPECT_EQ(error_of(call_and_wait(c.name, c.body)), c.expected);
    }
}

TEST(CommandTable, RawBodiesReachOnlyTheRequestCommands)
{
    // The first key of the row is the one named, as with a missing argument.
    EXPECT_EQ(error_of(call_and_wait("byo_send", Bytes { 1, 2, 3 })),
        "invalid args `conv` for command `byo_send`: command byo_send expected a value for key conv but the IPC call "
        "used a bytes payload");
    // These two commands have no JSON arguments, so either sort of body gets past decoding and the
    // complaint comes from the command itself: one misses a header, the other refuses a JSON body.
    EXPECT_EQ(error_of(call_and_wait("byo_put_file", Bytes { 1, 2, 3 })), "x-conv yok");
    EXPECT_EQ(error_of(call_and_wait("save_download", json::object())), "Geçersiz indirme.");

    // A command without arguments runs whatever the body.
    for (auto body : { std::variant<json, Bytes>(Bytes { 0xff }), std::variant<json, Bytes>(json("x")),
             std::variant<json, Bytes>(json { { "a", 1 } }) }) {
        Answer a = call_and_wait("app_location", body);
        ASSERT_EQ(a.kind, Answer::Kind::Json) << a.error;
        EXPECT_EQ(a.json, app_location());
    }
}

TEST(CommandTable, ClassifyEngineErrorIsWired)
{
    EXPECT_EQ(call_and_wait("classify_engine_error", json { { "engine", "codex" }, { "text", "Error: refresh token has expired" } }).json,
        "auth_expired");
    // A text that matches no known error is still a successful answer, holding null.
    Answer none = call_and_wait("classify_engine_error", json { { "engine", "claude" }, { "text", "merhaba" } });
    EXPECT_EQ(none.kind, Answer::Kind::Json);
    EXPECT_EQ(none.json, nullptr);
}

TEST(CommandNames, MatchWholeAndByteForByte)
{
    // Covers names cut short by one letter, one letter too long, in other letter case, with a
    // blank at either end, empty, and unknown. None is trimmed or folded before the lookup.
    for (char const* name : { "byo_sen", "connect_client_statu", "connect_client_status_", "BYO_SEND", "Byo_send",
             "byo_send ", " byo_send", "", "plugin" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of(call_and_wait(name, json::object())), not_found(name));
    }
    // The length 9 keeps the zero byte as part of the name. A lookup that stopped at the zero
    // would see byo_send and run it.
    std::string with_nul("byo_send\0", 9);
    EXPECT_EQ(error_of(call_and_wait(with_nul, json::object())), not_found(with_nul));

    Call c;
    c.name = "no_such_command";
    // dispatch() only reports that the name is unknown; the "not found" text is what callers of
    // handle_call() receive.
    EXPECT_FALSE(dispatch(host, c));
}

TEST(CallerRule, RemotePagesAndOtherWindowsReachNothing)
{
    for (char const* name : { "byo_send", "app_location", "no_such_command", "plugin:app|version", "plugin:http|fetch" }) {
        SCOPED_TRACE(name);
        // The refusal is the same for real, unknown and plugin names, so the rule is applied
        // before the name is looked up and a refused caller cannot learn which commands exist.
        std::string acl = "Command " + std::string(name) + " not allowed by ACL";
        EXPECT_EQ(error_of(call_and_wait(name, json::object(), Origin::Remote, "main")), acl);
        EXPECT_EQ(error_of(call_and_wait(name, json::object(), Origin::Remote, "kaynak")), acl);
        // Origin and window must both be right: the app's own page in another window is refused
        // just like a remote page in the main one.
        EXPECT_EQ(error_of(call_and_wait(name, json::object(), Origin::Own, "kaynak")), acl);
    }
}

TEST(Replies, SyncCommandsAnswerBeforeTheDispatcherReturns)
{
    ReplyBox box;
    handle_call(host, make_call("byo_interrupt", json { { "conv", "c" } }, box));
    // Asked without waiting first, because the reply has to be there already when handle_call()
    // returns.
    ASSERT_TRUE(box.has_reply());
    EXPECT_EQ(box.thread(), std::this_thread::get_id());
    EXPECT_EQ(error_of(*box.wait()), "oturum yok");
    EXPECT_EQ(box.count(), 1);
}

TEST(Replies, AsyncCommandsAnswerLaterFromThePool)
{
    // Async rows are decoded on the pool too: a decoding failure comes from there.
    ReplyBox row;
    handle_call(host, make_call("codex_stop", json::object(), row));
    auto a = row.wait();
    ASSERT_TRUE(a);
    EXPECT_EQ(error_of(*a), "invalid args `conv` for command `codex_stop`: command codex_stop missing required key conv");
    EXPECT_NE(row.thread(), std::this_thread::get_id());

    // Held by shared pointer so that the command, which stays registered after this test, still
    // owns a live gate.
    auto gate = std::make_shared<Gate>();
    // No mode is given, and the command then runs on the pool, as the thread check at the end
    // confirms.
    add_test_command("test_wait_for_gate", [gate](Host&, Call const& c) {
        gate->opened.wait();
        // Index 0 is the JSON alternative of the body; a raw body would be answered with null.
        // Echoing the body shows that it reached the pool thread intact.
        return Answer::value(c.body.index() == 0 ? std::get<json>(c.body) : json());
    });
    add_test_command("test_quick", [](Host&, Call const&) { return Answer::value("quick"); });

    ReplyBox slow, quick;
    handle_call(host, make_call("test_wait_for_gate", json { { "n", 1 } }, slow));
    // Not a race: the command cannot answer before the gate is opened further down.
    EXPECT_FALSE(slow.has_reply());

    // The slow command holds a pool thread; other calls are still answered.
    handle_call(host, make_call("test_quick", json::object(), quick));
    auto q = quick.wait();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->json, "quick");
    // Still unanswered after the quick call has finished, so the two ran side by side. This needs
    // a pool with at least two threads.
    EXPECT_FALSE(slow.has_reply());

    // Has to come after the checks for an open reply and before slow.wait(), which would otherwise
    // wait for an answer that cannot come. A promise can be set only once.
    gate->open.set_value();
    auto s = slow.wait();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->json, (json { { "n", 1 } }));
    EXPECT_NE(slow.thread(), std::this_thread::get_id());
    EXPECT_EQ(slow.count(), 1);
}

TEST(Replies, TheTableIsConsultedBeforeTestCommands)
{
    // Registering a name that the table already has is allowed, but it does not replace the
    // table's command.
    add_test_command("local_data_present", [](Host&, Call const&) { return Answer::value("test body"); });
    // The table's body answers (nothing to wipe in a data folder that does
    // not exist), not the test command of the same name.
    auto const a = call_and_wait("local_data_present", json::object());
    EXPECT_EQ(error_of(a), "");
    EXPECT_EQ(a.json, json(false));
}

TEST(Replies, ABodyThatThrowsStillAnswersOnce)
{
    // The exception's text becomes the error text. Since the throw happens in a body run by the
    // dispatcher, it must be caught there for the caller to get any reply.
    add_test_command("test_throws", [](Host&, Call const&) -> Answer { throw std::runtime_error("boom"); });
    ReplyBox box;
    handle_call(host, make_call("test_throws", json::object(), box));
    auto a = box.wait();
    ASSERT_TRUE(a);
    EXPECT_EQ(error_of(*a), "boom");
    EXPECT_EQ(box.count(), 1);
}

TEST(Replies, AnAdmittedCallRunsOnTheRouteFoundOnce)
{
    // A sync test command answers on the calling thread; the route admit()
    // found is what runs, even once the name is registered anew.
    add_test_command("test_routed", [](Host&, Call const&) { return Answer::value("first"); }, Mode::Sync);
    ReplyBox box;
    Call c = make_call("test_routed", json::object(), box);
    // admit() only decides: it gives either a refusal or the route to run, and the reply comes
    // later from run_admitted().
    auto admission = admit(c);
    ASSERT_FALSE(admission.refused);
    // Replaces the first registration between admission and run. If run_admitted() looked the name
    // up again, the answer would be "second".
    add_test_command("test_routed", [](Host&, Call const&) { return Answer::value("second"); }, Mode::Sync);
    run_admitted(host, std::move(c), admission.route);
    ASSERT_TRUE(box.has_reply());
    auto a = box.wait();
    EXPECT_EQ(a->json, "first");
    EXPECT_EQ(box.thread(), std::this_thread::get_id());

    // A refusal carries no route, and a body the wire could not read is
    // answered after admission, never run.
    Call remote = make_call("test_routed", json::object(), box);
    remote.origin = Origin::Remote;
    EXPECT_EQ(error_of(*admit(remote).refused), "Command test_routed not allowed by ACL");
    ReplyBox bad;
    Call broken = make_call("test_routed", json::object(), bad);
    // A call that carries a problem is answered with that text in place of running its route, so
    // the command's own answer must not appear.
    broken.problem = "invalid JSON body for command test_routed";
    // The route is taken from a sound call of the same name; the call that is run is the broken
    // one.
    run_admitted(host, std::move(broken), admit(make_call("test_routed", json::object(), bad)).route);
    EXPECT_EQ(error_of(*bad.wait()), "invalid JSON body for command test_routed");
}
