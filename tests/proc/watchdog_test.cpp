// The watchdog ends a guarded child's group when the application dies.

#include "proc/proc.h"
#include "support.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace proc_test;
using Clock = std::chrono::steady_clock;

TEST(ProcWatchdog, HostKilledOutrightLeavesNoProcessOfItsChildsGroup)
{
    // The host runs with the product's 2 s period; its child's group
    // ignores SIGTERM, so only the watchdog's SIGKILL can end it.
    auto host = proc::spawn({ .program = VZ_PROC_GUARD_HOST, .stdout_mode = proc::Stdio::Pipe, .group = proc::Group::New });
    ASSERT_TRUE(host.ok()) << host.message();
    auto line = read_line(host->stdout_pipe().get());
    ASSERT_TRUE(line.has_value());
    pid_t const group = std::stoi(*line);
    EXPECT_EQ(group_members(group).size(), 3u);
    auto watchdog = find_watchdog(group);
    ASSERT_TRUE(watchdog.has_value());
    EXPECT_EQ(proc_info(*watchdog)->parent, host->pid());

    ::kill(host->pid(), SIGKILL);
    ASSERT_TRUE(host->wait().ok());
    auto begin = Clock::now();
    bool ended = wait_for([&] { return group_members(group).empty(); }, 30s);
    auto took = Clock::now() - begin;
    if (!ended)
        ::kill(-group, SIGKILL);
    EXPECT_TRUE(ended);
    // SIGTERM is ignored; the SIGKILL comes one period after it.
    EXPECT_GE(took, 1500ms);
    EXPECT_TRUE(wait_for([&] { return !alive(*watchdog); }));
}
