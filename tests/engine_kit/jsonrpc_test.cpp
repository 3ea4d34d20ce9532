// The JSON-RPC channel against a peer on the other end of two pipes: the
// peer reads the requests and answers when and how each test says.

#include "engine_kit/jsonrpc.h"
#include "engine_kit/line_reader.h"
#include "util/system.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <csignal>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace engine_kit::jsonrpc;

namespace {

// The host's side: a channel writing to the peer and a reader handing the
// peer's replies to it. The peer's side: the other ends of the pipes.
struct Wire {
    // Shared with the reader's callbacks, which keep the channel alive even after the Wire is
    // gone.
    std::shared_ptr<Channel> channel;
    util::Fd peer_in;  // what the channel wrote
    // Resetting this ends the reader's input, which runs on_end and closes the channel. A test
    // uses it to play a child that exits.
    util::Fd peer_out; // what the peer answers
    // Fulfilled once, after the channel has been closed. It is shared because the reader thread
    // may reach on_end after the Wire has been destroyed.
    std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();

    // Crosses two pipes: the channel writes into one and the reader thread takes lines from the
    // other, passing each through parse_incoming to resolve. The remaining two ends stay with the
    // test, which acts as the peer.
    explicit Wire(ChannelOptions options = {})
    {
        ::signal(SIGPIPE, SIG_IGN); // as the host does: a gone peer is an error, not a kill
        auto to_peer = util::sys::pipe();
        auto from_peer = util::sys::pipe();
        channel = Channel::start(std::move(to_peer->write), std::move(options));
        peer_in = std::move(to_peer->read);
        peer_out = std::move(from_peer->write);
        // The callbacks capture this copy and not the Wire itself, since they run on another
        // thread with a lifetime of its own.
        auto ch = channel;
        engine_kit::start_line_reader(std::move(from_peer->read),
            { .on_line = [ch](std::string_view line) { ch->resolve(parse_incoming(line)); },
                .on_end = [ch, ended = ended] {
                    ch->close("kapandı");
                    ended->set_value();
                } });
    }

    // Reads requests until `n` lines have arrived.
    std::vector<Json> read_requests(std::size_t n)
    {
        // The buffer lives for one call, so anything read beyond the nth line is lost on return.
        // Ask for all the lines that may already have been sent: two separate calls for one line
        // each could lose the second.
        std::vector<Json> out;
        std::string buf;
        char chunk[4096];
        while (out.size() < n) {
            // Buffered lines are taken out before reading again. One read may bring several lines,
            // and a further read would then block although the answer is already here.
            auto at = buf.find('\n');
            if (at != std::string::npos) {
                out.push_back(Json::parse(buf.substr(0, at)));
                buf.erase(0, at + 1);
                continue;
            }
            ssize_t r = ::read(peer_in.get(), chunk, sizeof chunk);
            // End of input or an error returns fewer than n lines, which is why callers check the
            // size before indexing.
            if (r <= 0)
                break;
            buf.append(chunk, static_cast<std::size_t>(r));
        }
        return out;
    }

    // Adds the newline that ends a message. The function has to return void because ASSERT_EQ
    // leaves it with a plain return.
    void answer(std::string const& line)
    {
        std::string l = line + "\n";
        ASSERT_EQ(::write(peer_out.get(), l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
};

} // namespace

// A method makes a line a request if it has an id and a notification if not. Without a method,
// only a non-negative integer id makes a response, so -1 and the string "7" fall to Other, while a
// request may carry a string id. Text that is not JSON, or not an object, is Other as well.
TEST(JsonRpc, ClassifiesEveryKindOfLine)
{
    struct Case {
        std::string line;
        Incoming::Kind kind;
    } const cases[] = {
        { R"({"id":3,"result":{"ok":true}})", Incoming::Kind::Response },
        { R"({"id":4,"error":{"code":-1,"message":"kötü"}})", Incoming::Kind::Response },
        { R"({"id":"abc","method":"item/tool/requestUserInput","params":{}})", Incoming::Kind::Request },
        { R"({"method":"turn/started","params":{"x":1}})", Incoming::Kind::Notification },
        { R"({"method":"ping"})", Incoming::Kind::Notification },
        { R"({"id":-1,"result":1})", Incoming::Kind::Other },
        { R"({"id":"7","result":1})", Incoming::Kind::Other },
        { R"({"result":1})", Incoming::Kind::Other },
        { "Codex banner v1", Incoming::Kind::Other },
        { "[1,2]", Incoming::Kind::Other },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_incoming(c.line).kind, c.kind) << c.line;

    // The error text is the message when there is one and otherwise the whole error object as
    // JSON. A reply with neither result nor error reads as a null result.
    EXPECT_EQ(parse_incoming(R"({"id":4,"error":{"code":-1,"message":"kötü"}})").error, "kötü");
    EXPECT_EQ(parse_incoming(R"({"id":4,"error":{"code":-1}})").error, R"({"code":-1})");
    EXPECT_EQ(parse_incoming(R"({"id":5})").result, Json(nullptr));
    auto req = parse_incoming(R"({"id":"abc","method":"m"})");
    EXPECT_EQ(req.raw_id, "abc");
    EXPECT_TRUE(req.params.is_null());
}

TEST(JsonRpc, RepliesInEitherOrderReachTheirCallersAndErrorsCarryTheirMessage)
{
    Wire w;
    // call blocks until its reply comes, so each call gets a thread and both are pending together.
    auto first = std::async(std::launch::async, [&] { return w.channel->call("initialize", { { "a", 1 } }, 10s); });
    auto second = std::async(std::launch::async, [&] { return w.channel->call("thread/start", Json::object(), 10s); });
    auto sent = w.read_requests(2);
    ASSERT_EQ(sent.size(), 2u);
    // Keys in the order written, ids from 1.
    for (auto const& m : sent) {
        // This holds only if Json keeps insertion order; sorted keys would put "id" before
        // "jsonrpc".
        EXPECT_EQ(m.begin().key(), "jsonrpc");
        EXPECT_GE(m["id"].get<int>(), 1);
    }
    // Either thread may send first, so the ids 1 and 2 can fall to either method. Looking them up
    // by method keeps the answers below correct in both cases.
    auto id_of = [&](std::string const& method) {
        return sent[0]["method"] == method ? sent[0]["id"].get<int>() : sent[1]["id"].get<int>();
    };
    // thread/start is answered first, and with an error, so a mix-up between the two callers would
    // show in both results.
    w.answer(R"({"id":)" + std::to_string(id_of("thread/start")) + R"(,"error":{"code":1,"message":"yok"}})");
    w.answer(R"({"id":)" + std::to_string(id_of("initialize")) + R"(,"result":{"ok":1}})");
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value(), Json({ { "ok", 1 } }));
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().kind, Failure::Remote);
    EXPECT_EQ(b.error().text, "yok");
    // An answered call must leave no entry behind, whether it succeeded or failed.
    EXPECT_EQ(w.channel->pending_count(), 0u);
}

TEST(JsonRpc, ALateReplyIsDroppedAndClosingFailsWaitingAndLaterCalls)
{
    Wire w({ .jsonrpc_field = false });
    // Nobody answers, so the call gives up after 100 ms. Its request is still in the pipe, where
    // the next read finds it with id 1.
    auto r = w.channel->call("turn/interrupt", nullptr, 100ms);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Failure::Timeout);
    auto sent = w.read_requests(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].contains("jsonrpc"));
    w.answer(R"({"id":1,"result":"late"})"); // nobody waits: dropped

    auto waiting = std::async(std::launch::async, [&] { return w.channel->call("turn/start", nullptr, 30s); });
    // Seeing the request on the wire shows that the call was sent before the output ends below, so
    // it is a waiting call that gets failed and not a late one.
    ASSERT_EQ(w.read_requests(1).size(), 1u);
    w.peer_out.reset(); // the child's output ends
    // on_end closes the channel before it fulfils the promise, so from here on the channel is
    // known to be closed.
    w.ended->get_future().wait();
    auto closed = waiting.get();
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().kind, Failure::Closed);
    EXPECT_EQ(closed.error().text, "kapandı");
    // A closed channel refuses new calls with the same kind of failure.
    auto after = w.channel->call("x", nullptr, 10s);
    EXPECT_EQ(after.error().kind, Failure::Closed);
}

TEST(JsonRpc, AHugeRequestDoesNotBlockTheReaderWhileThePeerFloodsItsOutput)
{
    Wire w;
    // The peer writes far more than a pipe holds before reading anything,
    // then reads the request and answers it. The call's write and the
    // reader's reads must go on at once.
    std::thread peer([&] {
        std::string noise;
        for (int i = 0; i < 20000; ++i)
            noise += R"({"method":"item/delta","params":{"d":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}})" "\n";
        // Well over 1 MB, so this write can finish only while the reader keeps draining the pipe,
        // at a time when the call's own request is still unread.
        ASSERT_EQ(::write(w.peer_out.get(), noise.data(), noise.size()), static_cast<ssize_t>(noise.size()));
        auto req = w.read_requests(1);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0]["params"]["text"].get<std::string>().size(), 1u << 20);
        w.answer(R"({"id":1,"result":{}})");
    });
    // The request is 1,048,576 characters plus its envelope. If writing it held up the reader,
    // both sides would wait for each other and the call would end in its 20 s limit.
    auto r = w.channel->call("turn/start", { { "text", std::string(1u << 20, 'a') } }, 20s);
    peer.join();
    EXPECT_TRUE(r.ok());
}

// Ids are echoed with their type: "req-7" stays a string and 9 a number. A notification has no id,
// and its params key is left out when none are given.
TEST(JsonRpc, RepliesToTheChildsRequestsKeepItsIdAndInvalidTextIsReplaced)
{
    Wire w;
    ASSERT_TRUE(w.channel->respond("req-7", { { "decision", "decline" } }).ok());
    ASSERT_TRUE(w.channel->respond_error(9, -32601, "Method not found").ok());
    ASSERT_TRUE(w.channel->notify("initialized").ok());
    // The byte ff is not valid UTF-8, and a strict JSON dump would throw on it. It arrives as
    // U+FFFD, the bytes ef bf bd.
    ASSERT_TRUE(w.channel->notify("session/cancel", { { "s", std::string("a\xff") } }).ok());
    auto lines = w.read_requests(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].dump(), R"({"jsonrpc":"2.0","id":"req-7","result":{"decision":"decline"}})");
    EXPECT_EQ(lines[1].dump(), R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method not found"}})");
    EXPECT_EQ(lines[2].dump(), R"({"jsonrpc":"2.0","method":"initialized"})");
    EXPECT_EQ(lines[3]["params"]["s"], "a\xef\xbf\xbd");
}
