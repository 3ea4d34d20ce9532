// Relaunch: the new instance starts only once the old process has ended,
// and its path travels as an argument, never through a shell string.

#include "app/relaunch.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(Relaunch, NewInstanceStartsOnlyAfterTheOldProcessHasEnded)
{
    testsupport::TempDir t;
    // A path a shell string would misread.
    std::string const program = t.write("new $(touch pwned) 'x'", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/started\"\n");
    std::string const marker = t / "started";

    pid_t old = ::fork();
    ASSERT_GE(old, 0);
    if (old == 0) {
        // The "old instance": asks for the relaunch, then takes its time to
        // stop its engines before ending.
        bool ok = app::start_after_exit({ program, "--after", "a b" }).ok();
        std::this_thread::sleep_for(600ms);
        ::_exit(ok ? 0 : 1);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "started while the old instance still ran";
    int status = 0;
    ASSERT_EQ(::waitpid(old, &status, 0), old);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < 250 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(50ms);
    std::ifstream in(marker);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "--after|a b|");
    EXPECT_FALSE(std::filesystem::exists(t / "pwned"));
}
