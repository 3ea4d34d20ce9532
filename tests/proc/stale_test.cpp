// Killing orphaned tool processes that still hold an engine's file.

#include "proc/proc.h"
#include "support.h"
#include "util/system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace proc_test;

namespace {

// A tool whose name is longer than the 15 bytes Linux keeps as a process
// name. It holds the file $1 open, records its pid as $3/$2.pid and, in the
// "parent" role, starts a second holder as its own child.
std::string const holder_script = R"(#!/bin/sh
exec 3<"$1"
if [ "$2" = parent ]; then "$0" "$1" kid "$3" & fi
echo $$ > "$3/$2.tmp" && mv "$3/$2.tmp" "$3/$2.pid"
sleep 600 3<&- &
wait
)";

class ProcStaleHolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(proc::settings().lsof_path))
            GTEST_SKIP() << "lsof is not installed";
        m_saved = proc::settings();
        std::filesystem::create_directory(m_dir.file("vzstaleholder-tool.d"));
        write_file(tool(), holder_script, true);
        write_file(m_dir.file("vzstaleholder-tool.d/other-name"), holder_script, true);
        write_file(file(), "data");
    }
    void TearDown() override
    {
        proc::terminate_all(m_children, 0s);
        proc::configure(m_saved);
    }

    std::string tool() const { return m_dir.file("vzstaleholder-tool"); }
    std::string file() const { return m_dir.file("engine.db"); }

    void start(proc::Command command)
    {
        auto child = proc::spawn_guarded(command);
        ASSERT_TRUE(child.ok()) << child.message();
        m_children.push_back(std::move(child).value());
    }
    pid_t pid_of(std::string const& role)
    {
        std::string const path = m_dir.file(role + ".pid");
        EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(path); })) << role;
        return std::stoi(read_file(path));
    }

    TempDir m_dir;
    proc::Settings m_saved;
    std::vector<proc::Child> m_children;
};

} // namespace

TEST_F(ProcStaleHolders, OrphansAndTheApplicationsHoldersAreKilledButNotAUsersInstance)
{
    // Held by the application itself too: it must never be a target.
    auto own = util::sys::open(file().c_str(), O_RDONLY);
    ASSERT_TRUE(own.ok());
    // Child of the application, with a holder child of its own.
    start({ .program = tool(), .args = { file(), "parent", m_dir.path() } });
    // An instance started from the user's shell: its parent is that shell.
    start({ .program = "/bin/sh", .args = { "-c", "\"$0\" \"$1\" lone \"$2\"; :", tool(), file(), m_dir.path() } });
    // Matching only by its directory's name.
    start({ .program = m_dir.file("vzstaleholder-tool.d/other-name"), .args = { file(), "decoy", m_dir.path() } });
    pid_t const parent = pid_of("parent");
    pid_t const kid = pid_of("kid");
    pid_t const lone = pid_of("lone");
    pid_t const decoy = pid_of("decoy");

    proc::kill_stale_holders(file(), "StaleHolder-TOOL");

    EXPECT_TRUE(wait_for([&] { return !alive(parent) && !alive(kid); }));
    EXPECT_TRUE(alive(lone));
    EXPECT_TRUE(alive(decoy));
}

TEST_F(ProcStaleHolders, AFileNobodyHoldsRunsNoPs)
{
    std::string const marker = m_dir.file("ps-ran");
    write_file(m_dir.file("fake-ps"), "#!/bin/sh\ntouch " + marker + "\n", true);
    auto s = proc::settings();
    s.ps_path = m_dir.file("fake-ps");
    proc::configure(s);
    proc::kill_stale_holders(file(), "vzstaleholder");
    EXPECT_FALSE(std::filesystem::exists(marker));

    s.lsof_path = m_dir.file("no-lsof-here");
    proc::configure(s);
    proc::kill_stale_holders(file(), "vzstaleholder"); // returns quietly
    EXPECT_FALSE(std::filesystem::exists(marker));
}
