// Time-boxed probes: captured output, exit status, time-outs and the two
// pipe drains.

#include "proc/proc.h"
#include "support.h"
#include "util/system.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace proc_test;
using Clock = std::chrono::steady_clock;

namespace {

proc::Command shell(std::string script) { return { .program = "/bin/sh", .args = { "-c", std::move(script) } }; }

std::string const big(1 << 20, 'x'); // far more than a pipe holds

} // namespace

TEST(ProcProbe, CapturesOutputAndStatus)
{
    struct Case {
        char const* what;
        std::string script;
        std::optional<std::string_view> input;
        std::string out;
        std::string err;
        bool success;
    };
    Case cases[] = {
        { "exits at once", "printf hi", {}, "hi", "", true },
        { "exit code 2 keeps its output", "echo out; echo err >&2; exit 2", {}, "out\n", "err\n", false },
        { "killed by a signal", "echo before; kill -9 $$", {}, "before\n", "", false },
        { "invalid UTF-8 becomes U+FFFD", "printf 'a\\377b\\340\\200c\\342\\202'; printf '\\300' >&2", {}, "a\uFFFDb\uFFFD\uFFFDc\uFFFD", "\uFFFD", true },
        { "input is written and closed", "cat; echo done", "hello\n", "hello\ndone\n", "", true },
        { "without input, standard input is the null device", "cat; echo eof", {}, "eof\n", "", true },
        { "output larger than a pipe is drained", "head -c 1048576 /dev/zero | tr '\\0' x; head -c 1048576 /dev/zero | tr '\\0' x >&2", {}, big, big, true },
        { "input larger than a pipe while output flows", "cat", big, big, "", true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = proc::run_with_timeout(shell(c.script), c.input, 20s);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r->stdout_text, c.out);
        EXPECT_EQ(r->stderr_text, c.err);
        EXPECT_EQ(r->success, c.success);
    }
}

TEST(ProcProbe, TimeOutEndsTheGroupAndDropsTheOutput)
{
    TempDir dir;
    for (std::string trap : { "", "trap '' TERM; " }) {
        SCOPED_TRACE(trap.empty() ? "honours SIGTERM" : "ignores SIGTERM");
        std::string const pid_file = dir.file("pid");
        std::filesystem::remove(pid_file);
        auto begin = Clock::now();
        auto r = proc::run_with_timeout(
            shell(trap + "echo $$ > " + pid_file + "; echo partial; head -c 300000 /dev/zero; sleep 600 & wait"),
            std::nullopt, 400ms);
        auto took = Clock::now() - begin;
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "zaman aşımı");
        EXPECT_TRUE(r.error().is(util::ErrorKind::Timeout));
        EXPECT_GE(took, 400ms);
        EXPECT_LT(took, 10s);
        pid_t const pid = std::stoi(read_file(pid_file));
        EXPECT_TRUE(wait_for([&] { return group_members(pid).empty(); }));
    }
}

TEST(ProcProbe, AKeepingProbeReturnsWhatWasPrintedBeforeTheLimit)
{
    auto r = proc::run_keeping_output(shell("echo line; echo oops >&2; exec sleep 600"), std::nullopt, 400ms);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(r->timed_out);
    EXPECT_FALSE(r->captured.success);
    EXPECT_EQ(r->captured.stdout_text, "line\n");
    EXPECT_EQ(r->captured.stderr_text, "oops\n");

    auto done = proc::run_keeping_output(shell("echo ok"), std::nullopt, 20s);
    ASSERT_TRUE(done.ok());
    EXPECT_FALSE(done->timed_out);
    EXPECT_TRUE(done->captured.success);
    EXPECT_EQ(done->captured.stdout_text, "ok\n");
}

TEST(ProcProbe, ChildNotReadingItsInputStillTimesOut)
{
    auto begin = Clock::now();
    auto r = proc::run_with_timeout(shell("exec sleep 600"), big, 300ms);
    EXPECT_LT(Clock::now() - begin, 10s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "zaman aşımı");
}

TEST(ProcProbe, EscapedDescendantHoldingThePipeDoesNotHoldTheProbe)
{
    TempDir dir;
    std::string const pid_file = dir.file("escaped");
    auto begin = Clock::now();
    // setsid leaves the probe's group, so the group kill cannot reach it,
    // and it keeps the probe's output pipe open. The probe waits until the
    // descendant has left (written its pid) before it exits.
    auto r = proc::run_with_timeout(
        shell("setsid sh -c 'echo $$ > " + pid_file + ".tmp; mv " + pid_file + ".tmp " + pid_file + "; exec sleep 600' & "
              "while [ ! -e " + pid_file + " ]; do sleep 0.01; done; echo done"),
        std::nullopt, 20s);
    auto took = Clock::now() - begin;
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(pid_file); }));
    pid_t const escaped = std::stoi(read_file(pid_file));
    ::kill(escaped, SIGKILL);

    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->stdout_text, "done\n");
    EXPECT_TRUE(r->success);
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(wait_for([&] { return !alive(escaped); }));
}

TEST(ProcDrain, DecodesLossilyOrStrictly)
{
    struct Case {
        std::string bytes;
        proc::DrainMode mode;
        std::string expected;
    };
    Case cases[] = {
        { "plain ascii\n", proc::DrainMode::Lossy, "plain ascii\n" },
        { "plain ascii\n", proc::DrainMode::Strict, "plain ascii\n" },
        { "T\xC3\xBCrk\xC3\xA7" "e", proc::DrainMode::Strict, "Türkçe" },
        { "ok\xFFok", proc::DrainMode::Lossy, "ok\uFFFDok" },
        { "ok\xFFok", proc::DrainMode::Strict, "" },
        { "cut \xE2\x82", proc::DrainMode::Lossy, "cut \uFFFD" },
        { "cut \xE2\x82", proc::DrainMode::Strict, "" },
        { "\xED\xA0\x80", proc::DrainMode::Lossy, "\uFFFD\uFFFD\uFFFD" }, // a surrogate is no scalar value
        { "", proc::DrainMode::Strict, "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto pipe = util::sys::pipe();
        ASSERT_TRUE(pipe.ok());
        auto drain = proc::Drain::start(std::move(pipe->read), c.mode);
        ASSERT_TRUE(util::sys::write_all(pipe->write.get(), c.bytes).ok());
        pipe->write.reset();
        EXPECT_EQ(drain.join(), c.expected);
    }
    for (auto mode : { proc::DrainMode::Lossy, proc::DrainMode::Strict })
        EXPECT_EQ(proc::Drain::start(util::Fd {}, mode).join(), "");
}

TEST(ProcDrain, CancelEndsADrainWhoseWriterNeverCloses)
{
    auto pipe = util::sys::pipe();
    ASSERT_TRUE(pipe.ok());
    auto drain = proc::Drain::start(std::move(pipe->read), proc::DrainMode::Lossy);
    EXPECT_FALSE(drain.wait_until(Clock::now() + 50ms));
    drain.cancel();
    EXPECT_TRUE(drain.wait_until(Clock::now() + 10s));
    (void)drain.join();
}

// A tool that prints without pause: the probe keeps a bounded part of its
// output, and when time runs out it gives up on time without decoding.
TEST(ProcProbe, OutputIsCappedAndAFloodStillEndsOnTime)
{
    auto big = proc::run_with_timeout({ .program = "/bin/sh", .args = { "-c", "head -c 20000000 /dev/zero | tr '\\0' a" } },
        std::nullopt, 20s);
    ASSERT_TRUE(big.ok()) << big.message();
    EXPECT_EQ(big->stdout_text.size(), proc::probe_output_cap);

    auto begin = Clock::now();
    auto flood = proc::run_with_timeout({ .program = "/usr/bin/yes" }, std::nullopt, 1s);
    auto took = Clock::now() - begin;
    ASSERT_FALSE(flood.ok());
    EXPECT_EQ(flood.message(), proc::timeout_text);
    // The limit plus the 0.3 s grace, with room for a loaded machine and a
    // sanitizer build; a probe that waited for the flood would never end.
    EXPECT_LT(took, 3s);
}

// A tool may leave something running for the user (its sign-in page in the
// browser) when it exits: only a time-out ends its group.
TEST(ProcProbe, WhatATimelyToolLeftRunningIsNotKilled)
{
    TempDir dir;
    std::string const pid_file = dir.file("left");
    auto r = proc::run_with_timeout(
        shell("sleep 600 </dev/null >/dev/null 2>&1 & echo $! > " + pid_file + ".tmp; mv " + pid_file + ".tmp " + pid_file + "; echo opened"),
        std::nullopt, 20s);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->stdout_text, "opened\n");
    EXPECT_TRUE(r->success);
    pid_t const left = std::stoi(read_file(pid_file));
    // A group kill takes effect within moments; a second of life shows none came.
    EXPECT_FALSE(wait_for([&] { return !alive(left); }, 1s));
    ::kill(left, SIGKILL);
    EXPECT_TRUE(wait_for([&] { return !alive(left); }));
}
