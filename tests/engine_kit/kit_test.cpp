// The engine kit's pieces on their own: line splitting, the stdin writer
// against a child that never reads, the id and model filters, private
// files.

#include "engine_kit/emitter.h"
#include "engine_kit/filters.h"
#include "engine_kit/line_reader.h"
#include "engine_kit/settings.h"
#include "engine_kit/stdin_channel.h"
#include "engine_kit/turn_end.h"
#include "proc/signals.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "support/lagging_page.h"
#include "support/text_page.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/system.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Exercises the engine kit's parts without a real engine: bytes from a child become lines, lines
// become events for a page, text goes to a child's stdin through a queue, and filters and private
// files guard what is passed on. Several parts work on threads of their own, so the tests wait on
// condition variables, on flush or on polling with a limit before they look at results. State used
// by callbacks must outlive the thread, either because the test waits for the end or because it is
// shared or static. This helper runs chunks through a splitter and collects the lines.
std::vector<std::string> split(std::vector<std::string> const& chunks, std::size_t max)
{
    engine_kit::LineSplitter s(max);
    std::vector<std::string> out;
    auto emit = [&](std::string_view l) { out.emplace_back(l); };
    for (auto const& c : chunks)
        s.feed(c, emit);
    // Hands out what is left without a newline; without it the line "son" would be lost.
    s.finish(emit);
    return out;
}

// lstat looks at a link itself and not at its target. The mask drops the file type but keeps the
// special bits, and a path that cannot be read gives 0, which matches none of the modes expected
// below.
mode_t mode_of(std::string const& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// Each row feeds its chunks as separate reads. With a limit of 4, "abcdefgh" and "ij" form one
// line that is cut to "abcd"; the rest is thrown away up to the newline and "kl" comes through
// whole. The character split into C3 and A7 shows that invalid bytes can be replaced only once the
// line is put together, not per read.
TEST(KitLines, SplitterKeepsPartialLinesDropsCarriageReturnsAndCutsLongLines)
{
    struct Case {
        char const* what;
        std::vector<std::string> chunks;
        std::size_t max;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases {
        { "a line across reads", { "{\"a\":", "1}\n{\"b\"", ":2}\n" }, 100, { "{\"a\":1}", "{\"b\":2}" } },
        { "CR LF endings", { "x\r\ny\r\n" }, 100, { "x", "y" } },
        { "a lone CR inside stays", { "a\rb\n" }, 100, { "a\rb" } },
        { "empty lines are lines", { "\n\n" }, 100, { "", "" } },
        { "a last line without LF", { "son" }, 100, { "son" } },
        { "a long line is cut, the next is whole", { "abcdefgh", "ij\nkl\n" }, 4, { "abcd", "kl" } },
        { "invalid UTF-8 becomes U+FFFD", { "a\xff" "b\n" }, 100, { "a\xEF\xBF\xBD" "b" } },
        { "a character split across reads", { "\xC3", "\xA7\n" }, 100, { "\xC3\xA7" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(split(c.chunks, c.max), c.lines) << c.what;
}

TEST(KitLines, ReaderThreadDeliversEveryLineThenTheEnd)
{
    auto pipe = util::sys::pipe();
    ASSERT_TRUE(pipe.ok());
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> lines;
    bool ended = false;
    // The callbacks refer to locals of this test, so the test must not finish normally before
    // on_end has run.
    ASSERT_TRUE(engine_kit::start_line_reader(std::move(pipe->read),
        { .on_line = [&](std::string_view l) { std::lock_guard g(m); lines.emplace_back(l); },
            .on_end = [&] { std::lock_guard g(m); ended = true; cv.notify_all(); } }));
    ASSERT_TRUE(util::sys::write_all(pipe->write.get(), "bir\niki\nüç").ok());
    // Closing the only write end gives the reader its end of input, which first delivers the
    // unfinished third line and then calls on_end.
    pipe->write.reset();
    std::unique_lock g(m);
    // The predicate covers the case where the end came before the wait started and the
    // notification was missed.
    ASSERT_TRUE(cv.wait_for(g, 10s, [&] { return ended; }));
    EXPECT_EQ(lines, (std::vector<std::string> { "bir", "iki", "üç" }));
}

// Every engine's events go through the kit's emitters: a reader whose page
// lags stops at its bound of unread events, and the child printing as fast
// as it can ends up blocked on its own output.
TEST(KitLines, AReaderWaitsForALaggingPage)
{
    proc::init_process_signals();
    // Never deleted, because the reader thread may still be sending events when an assertion
    // leaves the test early.
    static auto* page = new testsupport::LaggingPage("/nonexistent", 100us);
    // Prints lines of 200 characters without end, so the only thing that can slow it down is a
    // full pipe.
    auto child = proc::spawn_guarded({ .program = "/usr/bin/yes", .args = { std::string(200, 'y') },
        .stdout_mode = proc::Stdio::Pipe });
    ASSERT_TRUE(child.ok());
    struct Ended {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Held by on_end too, so the mutex and condition variable stay valid whichever side finishes
    // last.
    auto ended = std::make_shared<Ended>();
    engine_kit::TurnEvents events(*page, "kit-event");
    ASSERT_TRUE(engine_kit::start_line_reader(child->take_stdout(),
        { .max_unread = 64,
            .on_line = [events](std::string_view l) { events.line("k", l); },
            .on_end = [ended] { std::lock_guard g(ended->m); ended->done = true; ended->cv.notify_all(); } }));
    // Memory is measured only after 3000 events, so that the growth of starting up is not counted.
    ASSERT_TRUE(testsupport::eventually_true([&] { return page->taken() > 3000; }, 20s));
    long const before = testsupport::LaggingPage::resident_kib();
    long const taken = page->taken();
    ASSERT_TRUE(testsupport::eventually_true([&] { return page->taken() > taken + 5000; }, 30s));
    // The same number as max_unread above: the page never had more than that many events waiting.
    EXPECT_LE(page->peak(), 64u);
    // Allows 8 MiB of growth over at least 5000 further events. Lines piling up in the process
    // instead of blocking the child would show here.
    EXPECT_LT(testsupport::LaggingPage::resident_kib() - before, 8 * 1024) << "KiB grown while the page lagged";
    // Ending the child ends its output. The page is then drained so that a reader waiting at its
    // bound can go on to deliver on_end.
    proc::terminate(*child, 1s);
    page->drain();
    std::unique_lock g(ended->m);
    EXPECT_TRUE(ended->cv.wait_for(g, 20s, [&] { return ended->done; }));
}

// The engines' events are written as text; the page must read exactly the
// object the event stands for, keys in the order a dump gives them.
TEST(KitEvents, TextIsTheDumpOfTheEventsObject)
{
    using nlohmann::json;
    // Compact output, non-ASCII text kept as it is, and invalid UTF-8 replaced where the default
    // handler would throw.
    auto dumped = [](json const& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
    // Brings together the cases where hand-written escaping could differ from a dump: quotes, a
    // backslash, a non-ASCII letter, an invalid byte and a control character.
    std::string const odd = "{\"type\":\"x\",\"t\":\"ğ \\\" \xff\x01\"}";
    testsupport::TextPage page;
    // Without a tail the end event has no code or stderr keys at all, so the values passed to
    // bare.end below must not appear. With a tail, values that were not given are written as null.
    engine_kit::TurnEvents with_tail(page, "codex-event"), bare(page, "claude-event", engine_kit::Tail::None);
    with_tail.line("c\"1", odd);
    with_tail.end("c\"1", 3, "hata: \xfe\n");
    with_tail.end("c2");
    bare.line("k", "");
    bare.end("k", 0, "görmez");
    // nlohmann::json sorts its keys, so the order in which they are listed here does not affect
    // the text compared.
    std::vector<std::pair<std::string, json>> const expected = {
        { "codex-event", { { "conv", "c\"1" }, { "line", odd }, { "exited", false }, { "code", nullptr }, { "stderr", nullptr } } },
        { "codex-event", { { "conv", "c\"1" }, { "line", nullptr }, { "exited", true }, { "code", 3 }, { "stderr", "hata: \xfe\n" } } },
        { "codex-event", { { "conv", "c2" }, { "line", nullptr }, { "exited", true }, { "code", nullptr }, { "stderr", nullptr } } },
        { "claude-event", { { "conv", "k" }, { "line", "" }, { "exited", false } } },
        { "claude-event", { { "conv", "k" }, { "line", nullptr }, { "exited", true } } },
    };
    std::vector<std::string> wanted;
    for (auto const& [event, payload] : expected)
        wanted.push_back(event + " " + dumped(payload));
    EXPECT_EQ(page.take(), wanted);
}

TEST(KitStdin, AChildThatNeverReadsCostsTheCallerNothingAndBreaksTheChannelOnce)
{
    proc::init_process_signals();
    auto child = proc::spawn_guarded({ .program = "/bin/sleep", .args = { "600" }, .stdin_mode = proc::Stdio::Pipe });
    ASSERT_TRUE(child.ok());
    // The queue bound of 4 MiB equals 16 chunks of 256 KiB.
    auto channel = engine_kit::StdinChannel::start(child->take_stdin(),
        { .write_deadline = 300ms, .max_queued = 4u * 1024 * 1024, .log_name = "kit test" });
    std::string const chunk(256 * 1024, 'x');
    auto const t0 = std::chrono::steady_clock::now();
    std::string refusal;
    // Offers up to 16 MiB, four times the bound, and stops at the first refusal.
    for (int i = 0; i < 64 && refusal.empty(); ++i)
        if (auto r = channel->send(chunk); !r)
            refusal = r.message();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s); // a caller that wrote itself would wait 300 ms per chunk, 16 of them
    // Either the queue filled first, or the write deadline broke the channel.
    EXPECT_EQ(refusal, engine_kit::stdin_full_text);
    // A full queue can refuse a chunk before the 300 ms deadline has passed. Flushing waits until
    // the writer has given up, so that the check for a broken channel does not run too early.
    EXPECT_TRUE(channel->flush(5s));
    ASSERT_TRUE(channel->broken().has_value());
    // Even a tiny line is refused once the channel is broken, with the same text as for a full
    // queue.
    EXPECT_EQ(channel->send("x\n").message(), engine_kit::stdin_full_text);
    proc::terminate(*child, 0s);

    // A child that has gone: the write error is the system's text.
    auto gone = proc::spawn_guarded({ .program = "/bin/true", .stdin_mode = proc::Stdio::Pipe });
    ASSERT_TRUE(gone.ok());
    (void)gone->wait();
    auto closed = engine_kit::StdinChannel::start(gone->take_stdin());
    EXPECT_TRUE(closed->send("line\n").ok()); // queued before the writer learns
    // Waits until the writer has tried the line and met the error; only after that can send report
    // it.
    EXPECT_TRUE(closed->flush(5s));
    EXPECT_EQ(closed->send("line\n").message(), "Broken pipe");
}

// One text is judged by both filters. Models may contain dots and square brackets, which keys may
// not, and end at 64 characters, where a key of 65 still passes and one of 81 does not. A leading
// dash is refused by both, as a command line could take it for an option.
TEST(KitFilters, IdsAndModelsFromThePage)
{
    struct Case {
        std::string text;
        bool key_ok, model_ok;
    };
    std::vector<Case> cases {
        { "local-1f2e3d4c-aaaa-bbbb-cccc-000000000000", true, true },
        { "sonnet[1m]", false, true },
        { "claude-opus-4.1", false, true },
        { std::string(64, 'a'), true, true },
        { std::string(65, 'a'), true, false },
        { std::string(81, 'a'), false, false },
        { "", false, false },
        { "-x", false, false },
        { "--resume", false, false },
        { "a b", false, false },
        { "a/b", false, false },
        { "../etc", false, false },
        { "sohbet-ç", false, false },
        { "a_b-c", true, true },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(engine_kit::conv_key(c.text).ok(), c.key_ok) << c.text;
        EXPECT_EQ(engine_kit::valid_model(c.text), c.model_ok) << c.text;
    }
    EXPECT_EQ(engine_kit::conv_key("x y").message(), "geçersiz sohbet kimliği");
    EXPECT_EQ(engine_kit::session_key("-s").message(), "geçersiz oturum kimliği");
    for (auto e : { "low", "medium", "high", "xhigh", "max" })
        EXPECT_TRUE(engine_kit::valid_effort(e)) << e;
    // Matching is exact: case counts and spaces are not trimmed.
    for (auto e : { "", "HIGH", "ultra", " low" })
        EXPECT_FALSE(engine_kit::valid_effort(e)) << e;
    // A resume id is filtered, not refused: what is left of it, if usable.
    EXPECT_EQ(engine_kit::resume_id(std::string("chat 1/2")), "chat12");
    // Too long an id is cut to 80 characters, not refused.
    EXPECT_EQ(engine_kit::resume_id(std::string(90, 'c')), std::string(80, 'c'));
    // No id, or one with nothing usable left, gives none. In "--x" the dashes are permitted
    // characters but may not come first, and "ç " loses everything.
    for (std::optional<std::string> id : { std::optional<std::string>(), std::optional<std::string>("--x"), std::optional<std::string>("ç ")})
        EXPECT_EQ(engine_kit::resume_id(id), std::nullopt);
}

TEST(KitFilters, ASendRefusesAWrongAddressBeforeAWrongConversation)
{
    std::string const& endpoint = engine_kit::mcp_endpoint();
    std::string const wrong_address = "geçersiz MCP adresi: yalnız " + endpoint + " kullanılabilir";
    EXPECT_EQ(engine_kit::checked_send_key(endpoint, "conv-1").value(), "conv-1");
    // Both arguments are wrong here, so the address message shows which check runs first. A single
    // trailing slash is enough to fail, as the address must match exactly.
    EXPECT_EQ(engine_kit::checked_send_key(endpoint + "/", "-x").message(), wrong_address);
    EXPECT_EQ(engine_kit::checked_send_key(endpoint, "-x").message(), "geçersiz sohbet kimliği");
    EXPECT_EQ(engine_kit::check_mcp_url("http://127.0.0.1:1/mcp").message(), wrong_address);
}

TEST(KitPrivateFiles, CreatedPrivateAndNeverThroughAPlantedLink)
{
    testsupport::TempDir t;
    ::umask(022);
    // Under the umask of 022 an ordinary directory would get 0755, so 0700 can only come from the
    // maker itself. The loop below checks that the parents created on the way are private too.
    std::string const dir = t / "a/b/c";
    ASSERT_TRUE(util::files::make_private_dir(dir).ok());
    for (auto p : { "a", "a/b", "a/b/c" })
        EXPECT_EQ(mode_of(t / p), 0700u) << p;

    // An existing file is narrowed through its descriptor.
    std::string const file = t.write("a/b/c/f", "old", 0644);
    ASSERT_TRUE(util::files::write_private(file, "new").ok());
    EXPECT_EQ(mode_of(file), 0600u);

    // A link planted where a private file goes is refused, its target kept.
    std::string const target = t.write("target", "keep", 0644);
    fs::create_symlink(target, t / "a/b/c/link");
    // The target's mode is checked as well as its content, since narrowing it through the link
    // would already be a change to a foreign file.
    EXPECT_FALSE(util::files::write_private(t / "a/b/c/link", "tok").ok());
    EXPECT_EQ(mode_of(target), 0644u);
    // The replacing writer puts a private file in the link's place instead.
    ASSERT_TRUE(util::files::write_private_replace(t / "a/b/c/link", "tok").ok());
    EXPECT_FALSE(fs::is_symlink(t / "a/b/c/link"));
    EXPECT_EQ(mode_of(t / "a/b/c/link"), 0600u);
    // Read after both writers have run, so it covers the refused write and the replacing one.
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
    // A planted directory link is refused by the directory maker too.
    fs::create_directory_symlink(t / "a", t / "dirlink");
    EXPECT_FALSE(util::files::make_private_dir(t / "dirlink").ok());
    // No temporary stays.
    int entries = 0;
    // Counts names that begin with a dot as leftovers of the replacing writer; the files made by
    // this test have none.
    for (auto const& e : fs::directory_iterator(t / "a/b/c"))
        entries += e.path().filename().string().starts_with(".") ? 1 : 0;
    EXPECT_EQ(entries, 0);
}
