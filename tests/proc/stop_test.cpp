// Stopping children: SIGTERM, polled grace, SIGKILL, reap; groups only.

#include "proc/proc.h"
#include "support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

using namespace proc_test;
using Clock = std::chrono::steady_clock;

namespace {

// Records every signal the module sends while a test runs.
class SignalLog {
public:
    SignalLog()
    {
        std::lock_guard lock(s_mutex);
        s_sent.clear();
        proc::set_signal_observer(&record);
    }
    ~SignalLog() { proc::set_signal_observer(nullptr); }

    std::vector<std::pair<pid_t, int>> sent() const
    {
        std::lock_guard lock(s_mutex);
        return s_sent;
    }

private:
    static void record(pid_t target, int signal)
    {
        std::lock_guard lock(s_mutex);
        s_sent.emplace_back(target, signal);
    }
    static inline std::mutex s_mutex;
    static inline std::vector<std::pair<pid_t, int>> s_sent;
};

using Sent = std::vector<std::pair<pid_t, int>>;

// A guarded shell running `script`, once it has printed its first line.
proc::Child start_ready(std::string const& script)
{
    auto child = proc::spawn_guarded({ .program = "/bin/sh", .args = { "-c", script }, .stdout_mode = proc::Stdio::Pipe });
    EXPECT_TRUE(child.ok());
    if (!child.ok())
        return {};
    EXPECT_TRUE(read_line(child->stdout_pipe().get()).has_value());
    return std::move(*child);
}

std::string const ignores_term = "trap '' TERM; echo ready; exec sleep 600";
std::string const group_of_three = "sleep 600 & sleep 600 & echo ready; wait";

} // namespace

TEST(ProcTerminate, ChildIgnoringSigtermIsKilledAfterTheGrace)
{
    auto child = start_ready(ignores_term);
    pid_t const pid = child.pid();
    auto begin = Clock::now();
    proc::terminate(child, 300ms);
    auto took = Clock::now() - begin;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);
    ASSERT_TRUE(child.status().has_value());
    EXPECT_EQ(child.status()->signal(), SIGKILL);
    EXPECT_TRUE(wait_for([&] { return group_members(pid).empty(); }));
}

TEST(ProcTerminate, ReachesEveryProcessOfTheGroupAndReturnsWhenTheChildEnds)
{
    SignalLog log;
    auto child = start_ready(group_of_three);
    pid_t const pid = child.pid();
    ASSERT_EQ(group_members(pid).size(), 3u);
    auto begin = Clock::now();
    proc::terminate(child, 10s);
    EXPECT_LT(Clock::now() - begin, 8s); // SIGTERM was enough: no waiting out the grace
    EXPECT_EQ(child.status()->signal(), SIGTERM);
    EXPECT_TRUE(wait_for([&] { return group_members(pid).empty(); }));
    // The child itself is not signalled again: it has been reaped, and its
    // process id may already belong to someone else.
    EXPECT_EQ(log.sent(), (Sent { { -pid, SIGTERM }, { -pid, SIGKILL } }));
}

TEST(ProcTerminate, ExitedChildGetsOnlySigkillToItsGroupWhileItStillHoldsItsNumber)
{
    SignalLog log;
    // The child exits at once but leaves a process behind in its group.
    auto started = proc::spawn_guarded({ .program = "/bin/sh",
        .args = { "-c", "sleep 600 & echo $!" },
        .stdout_mode = proc::Stdio::Pipe });
    ASSERT_TRUE(started.ok());
    proc::Child child = std::move(*started);
    auto leftover = read_line(child.stdout_pipe().get());
    ASSERT_TRUE(leftover.has_value());
    ASSERT_TRUE(wait_for([&] { auto p = child.peek_exit(); return p.ok() && p.value().has_value(); }));
    pid_t const pid = child.pid();

    auto begin = Clock::now();
    proc::terminate(child, 10s);
    EXPECT_LT(Clock::now() - begin, 5s);
    EXPECT_EQ(log.sent(), (Sent { { -pid, SIGKILL } }));
    EXPECT_TRUE(child.status().has_value());
    EXPECT_TRUE(wait_for([&] { return !alive(std::stoi(*leftover)); }));
}

TEST(ProcTerminate, ChildReapedByItsOwnerIsNeverSignalled)
{
    auto started = proc::spawn_guarded({ .program = "/bin/sh",
        .args = { "-c", "sleep 600 & echo $!" },
        .stdout_mode = proc::Stdio::Pipe });
    ASSERT_TRUE(started.ok());
    proc::Child child = std::move(*started);
    auto leftover = read_line(child.stdout_pipe().get());
    ASSERT_TRUE(leftover.has_value());
    ASSERT_TRUE(child.wait().ok());
    // Once reaped, the number may belong to an unrelated group.
    SignalLog log;
    proc::terminate(child, 10s);
    proc::kill_now(child);
    EXPECT_EQ(log.sent(), Sent {});
    ::kill(std::stoi(*leftover), SIGKILL);
}

TEST(ProcTerminate, GraceZeroFollowsSigtermWithSigkillAtOnce)
{
    SignalLog log;
    auto child = start_ready(ignores_term);
    pid_t const pid = child.pid();
    auto begin = Clock::now();
    proc::terminate(child, 0s);
    EXPECT_LT(Clock::now() - begin, 5s);
    EXPECT_EQ(child.status()->signal(), SIGKILL);
    // The leader's own SIGKILL is sent only while it still holds its
    // number: the group's may have ended it already.
    auto sent = log.sent();
    if (sent.size() == 3) {
        EXPECT_EQ(sent.back(), (std::pair { pid, SIGKILL }));
    }
    sent.resize(std::min<std::size_t>(sent.size(), 2));
    EXPECT_EQ(sent, (Sent { { -pid, SIGTERM }, { -pid, SIGKILL } }));
}

TEST(ProcTerminate, AllChildrenShareOneGrace)
{
    SignalLog log;
    std::vector<proc::Child> children;
    children.push_back(start_ready(group_of_three));
    children.push_back(start_ready(ignores_term));
    children.push_back(start_ready(ignores_term));
    std::vector<pid_t> pids;
    for (auto& c : children)
        pids.push_back(c.pid());

    auto begin = Clock::now();
    proc::terminate_all(children, 400ms);
    auto took = Clock::now() - begin;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 10s); // one grace for all, not one each

    EXPECT_EQ(children[0].status()->signal(), SIGTERM);
    EXPECT_EQ(children[1].status()->signal(), SIGKILL);
    EXPECT_EQ(children[2].status()->signal(), SIGKILL);
    auto sent = log.sent();
    ASSERT_GE(sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(sent[i], std::make_pair(-pids[i], SIGTERM));
    for (pid_t pid : pids)
        EXPECT_TRUE(wait_for([&] { return group_members(pid).empty(); }));
}

TEST(ProcTerminate, KillNowKillsTheGroupWithoutReaping)
{
    auto child = start_ready(group_of_three);
    pid_t const pid = child.pid();
    proc::kill_now(child);
    EXPECT_FALSE(child.status().has_value());
    auto status = child.wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->signal(), SIGKILL);
    EXPECT_TRUE(wait_for([&] { return group_members(pid).empty(); }));
}

TEST(ProcTerminate, DroppedHandleLeavesNeitherProcessNorZombie)
{
    pid_t pid = 0;
    {
        auto child = start_ready(group_of_three);
        pid = child.pid();
    }
    EXPECT_FALSE(proc_info(pid).has_value());
    EXPECT_TRUE(wait_for([&] { return group_members(pid).empty(); }));
}

TEST(ProcTerminate, EmptyHandleIsLeftAlone)
{
    SignalLog log;
    proc::Child empty;
    proc::terminate(empty, 1s);
    proc::kill_now(empty);
    proc::Child* list[] = { &empty };
    proc::terminate_all(list, 0s);
    EXPECT_TRUE(log.sent().empty());

    // An empty handle beside a real child (a table entry whose child was
    // released) is not waited for as if it were still running.
    auto child = start_ready(group_of_three);
    proc::Child* mixed[] = { &empty, &child };
    auto begin = Clock::now();
    proc::terminate_all(mixed, 10s);
    EXPECT_LT(Clock::now() - begin, 8s);
    EXPECT_EQ(child.status()->signal(), SIGTERM);
}
