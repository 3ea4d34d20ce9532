// Killing orphaned tool processes that still hold an engine's file.

#include "proc/proc.h"
#include "support.h"
#include "util/system.h"

#include <gtest/gtest.h>

#include <cctype>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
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

TEST_F(ProcStaleHolders, AHolderAdoptedByTheUsersServiceManagerIsAnOrphan)
{
    if (!std::filesystem::exists("/bin/bash"))
        GTEST_SKIP() << "bash is not installed";
    // A parent that looks like "systemd --user" (the subreaper that adopts
    // orphans on a Linux desktop), and one that is an ordinary shell.
    start({ .program = "/bin/bash",
        .args = { "-c", "exec -a systemd /bin/sh -c '\"$0\" \"$1\" adopted \"$2\"; :' \"$0\" \"$1\" \"$2\" --user", tool(), file(), m_dir.path() } });
    start({ .program = "/bin/sh", .args = { "-c", "\"$0\" \"$1\" lone \"$2\"; :", tool(), file(), m_dir.path() } });
    pid_t const adopted = pid_of("adopted");
    pid_t const lone = pid_of("lone");

    proc::kill_stale_holders(file(), "vzstaleholder");

    EXPECT_TRUE(wait_for([&] { return !alive(adopted); }));
    EXPECT_TRUE(alive(lone));
}

TEST_F(ProcStaleHolders, LeftoversOnlySparesTheApplicationsLiveChildren)
{
    if (!std::filesystem::exists("/bin/bash"))
        GTEST_SKIP() << "bash is not installed";
    // A live child of the application (a status probe, another
    // conversation's export) with a holder of its own, and a leftover the
    // user's service manager adopted.
    start({ .program = tool(), .args = { file(), "parent", m_dir.path() } });
    start({ .program = "/bin/bash",
        .args = { "-c", "exec -a systemd /bin/sh -c '\"$0\" \"$1\" adopted \"$2\"; :' \"$0\" \"$1\" \"$2\" --user", tool(), file(), m_dir.path() } });
    pid_t const parent = pid_of("parent");
    pid_t const kid = pid_of("kid");
    pid_t const adopted = pid_of("adopted");

    proc::kill_stale_holders(file(), "vzstaleholder", proc::Holders::LeftoversOnly);

    EXPECT_TRUE(wait_for([&] { return !alive(adopted); }));
    EXPECT_TRUE(alive(parent));
    EXPECT_TRUE(alive(kid));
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

namespace {
std::mutex g_kills_mutex;
std::vector<std::pair<pid_t, int>> g_kills;
void record_kill(pid_t target, int signal)
{
    std::lock_guard lock(g_kills_mutex);
    g_kills.emplace_back(target, signal);
}
} // namespace

// The selection rules on fixed lsof and ps answers. The made-up process ids
// lie above the kernel's highest possible pid (2^22), so the SIGKILLs the
// rules send reach nobody; the application's own id is real.
TEST(ProcStaleHolderRules, ParsesLsofAndPsAndSelectsOnlyOrphansOfTheTool)
{
    TempDir dir;
    proc::Settings const saved = proc::settings();
    // The holders to be killed are real processes: they are signalled
    // through process descriptors, which only live processes have.
    std::vector<proc::Child> sleepers;
    std::vector<std::string> n;
    std::string self = read_file("/proc/self/comm");
    self.erase(self.find_last_not_of('\n') + 1);
    std::filesystem::create_symlink("/bin/sleep", dir.file(self));
    for (int i = 0; i < 4; ++i) {
        sleepers.push_back(proc::spawn({ .program = dir.file(self), .args = { "600" } }).value());
        n.push_back(std::to_string(sleepers.back().pid()));
    }
    std::string const app = std::to_string(::getpid());
    // The application's own name, which its line below must not turn into
    // a target even though it matches.
    std::string tool = read_file("/proc/self/comm");
    tool.erase(tool.find_last_not_of('\n') + 1);
    std::string tool_upper = tool;
    for (char& c : tool_upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    write_file(dir.file("lsof"),
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir.file("lsof.args") + "\n"
        "printf ' " + n[0] + " \\n\\n" + n[1] + "\\nlsof: WARNING\\n4294967296\\n" + n[2] + "\\n99999904\\n"
        "99999905\\n99999908\\n" + n[3] + "\\n" + app + "\\n'\n",
        true);
    std::string const ps_lines[] = {
        n[0] + "     1 /usr/local/bin/" + tool,             // orphan, full path: killed
        n[1] + " " + app + " " + tool_upper + "-helper",    // the application's, other case: killed
        n[2] + " " + n[0] + " " + tool,                         // child of a kept holder: killed
        "99999904 4242 " + tool,                             // started from the user's shell: kept alive
        "99999905 1 /opt/" + tool + ".d/other",              // only a directory matches: kept alive
        "not a process line",
        "99999906",
        "99999907 x " + tool,
        "99999908 1",                                        // no command
        n[3] + "  1   /Applications/My  App/" + tool + " --serve", // spaces in the path
        app + " 1 /usr/bin/" + tool,                         // the application itself
    };
    std::string ps = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir.file("ps.args") + "\ncat <<'EOF'\n";
    for (auto const& line : ps_lines)
        ps += line + "\n";
    write_file(dir.file("ps"), ps + "EOF\n", true);

    auto s = saved;
    s.lsof_path = dir.file("lsof");
    s.ps_path = dir.file("ps");
    proc::configure(s);
    g_kills.clear();
    proc::set_signal_observer(&record_kill);
    proc::kill_stale_holders("/data/engine.db", tool_upper);
    proc::set_signal_observer(nullptr);
    proc::configure(saved);

    EXPECT_EQ(read_file(dir.file("lsof.args")), "-t\n/data/engine.db\n");
    EXPECT_EQ(read_file(dir.file("ps.args")),
        "-o\npid=,ppid=,comm=\n-p\n" + n[0] + "," + n[1] + "," + n[2] + ",99999904,99999905,99999908," + n[3] + "," + app + "\n");
    std::lock_guard lock(g_kills_mutex);
    // Group signals (negative targets) end lsof's and ps's own probes.
    std::erase_if(g_kills, [](auto const& k) { return k.first < 0; });
    EXPECT_EQ(g_kills, (std::vector<std::pair<pid_t, int>> {
        { sleepers[0].pid(), SIGKILL }, { sleepers[1].pid(), SIGKILL }, { sleepers[2].pid(), SIGKILL }, { sleepers[3].pid(), SIGKILL } }));
    for (auto& child : sleepers) {
        EXPECT_TRUE(wait_for([&] { auto p = child.peek_exit(); return p.ok() && p.value().has_value(); }));
        proc::terminate(child, std::chrono::seconds(0));
    }
}
