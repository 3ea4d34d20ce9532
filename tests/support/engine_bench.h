#pragma once
// The engines' common test bench: a recording app::Host, one test's world
// in a temporary folder (a home, a data folder, the fake agent CLI
// installed under the agent's name on the login PATH) and readers for what
// the fake logged, plus the waits the engine tests share.
//
// Each engine suite derives its fixture from EngineBench, names its agent
// in a FakeAgent, and adds what only it needs (its engine's settings, its
// send, its stop and checks in TearDown) in a small header of its own.
//
// Threads: the recording host may be called from any thread (engine reader
// threads emit while the test thread reads and waits); everything else is
// the test thread's.

#include "app_core/host.h"
#include "engine_kit/login_shell.h"
#include "proc/settings.h"
#include "proc/signals.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#ifndef VZ_FAKE_AGENT
#error "the engine bench needs VZ_FAKE_AGENT, the fake agent program"
#endif

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The only MCP address the engines accept in the tests (it never resolves).
inline std::string const mcp_url = "https://mcp.test.invalid/mcp";

struct Event {
    std::string name;
    nlohmann::json payload;
};

inline bool is_final(nlohmann::json const& e) { return e["exited"] == true; }

inline bool line_has(nlohmann::json const& e, std::string_view text)
{
    return e["line"].is_string() && e["line"].get<std::string>().find(text) != std::string::npos;
}

// Records every event; of, lines and the waits look at the events of one
// name only once reset has named it (an empty name: every event).
class RecordingHost final : public app::Host {
public:
    void emit(std::string_view event, nlohmann::json payload) override
    {
        std::lock_guard lock(m_lock);
        m_events.push_back({ std::string(event), std::move(payload) });
        m_cv.notify_all();
    }
    fs::path data_dir() const override
    {
        std::lock_guard lock(m_lock);
        return m_data;
    }
    bool has_window(std::string_view label) const override { return label == "main"; }
    bool request_exit(int) override { return true; }

    // A new test: its data folder, the event name it reads, no events.
    void reset(fs::path data, std::string event)
    {
        std::lock_guard lock(m_lock);
        m_data = std::move(data);
        m_only = std::move(event);
        m_events.clear();
    }
    void set_data_dir(fs::path p)
    {
        std::lock_guard lock(m_lock);
        m_data = std::move(p);
    }
    std::vector<Event> events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    // The payloads of `conv` so far.
    std::vector<nlohmann::json> of(std::string const& conv)
    {
        std::lock_guard lock(m_lock);
        std::vector<nlohmann::json> out;
        for (auto const& e : m_events)
            if (counts(e, conv))
                out.push_back(e.payload);
        return out;
    }
    // The output lines of `conv`, in order.
    std::vector<std::string> lines(std::string const& conv)
    {
        std::vector<std::string> out;
        for (auto const& e : of(conv))
            if (e["line"].is_string())
                out.push_back(e["line"].get<std::string>());
        return out;
    }
    // Waits until some payload of `conv` satisfies `pred` (called under the
    // host's lock).
    bool wait_for(std::string const& conv, std::function<bool(nlohmann::json const&)> const& pred,
        std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, limit, [&] {
            for (auto const& e : m_events)
                if (counts(e, conv) && pred(e.payload))
                    return true;
            return false;
        });
    }
    // Waits for the final event of `conv`.
    bool wait_final(std::string const& conv, std::chrono::milliseconds limit = 20s)
    {
        return wait_for(conv, is_final, limit);
    }

private:
    bool counts(Event const& e, std::string const& conv) const
    {
        return (m_only.empty() || e.name == m_only) && e.payload.value("conv", "") == conv;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
    std::string m_only;
    fs::path m_data;
};

// Never destroyed: reader threads may still emit while the process ends.
inline RecordingHost& host()
{
    static auto* h = new RecordingHost;
    return *h;
}

inline std::string read_file(fs::path const& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline mode_t mode_of(fs::path const& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Running and not a zombie.
inline bool alive(pid_t pid)
{
    if (pid <= 1 || ::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    std::getline(stat, all);
    auto close = all.rfind(')');
    return close == std::string::npos || all.substr(close + 2, 1) != "Z";
}

// Polls `cond` every 20 ms until it holds or `limit` has passed.
inline bool eventually(std::function<bool()> const& cond, std::chrono::milliseconds limit = 10s)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

inline bool gone_within(pid_t pid, std::chrono::milliseconds limit)
{
    return eventually([pid] { return !alive(pid); }, limit);
}

// The agent a suite's fake plays.
struct FakeAgent {
    std::string program; // its name on the login PATH and in the fake's files
    std::string tag;     // names the temporary folders: /tmp/vz-<tag>-...
    std::string event;   // the engine's event name; empty: every event
    std::string home = "home";      // the user's home, under the test's folder
    std::vector<std::string> unset; // variables a test must not inherit
    bool copy = false;              // installed as a copy rather than a link
};

// One test's world. The login PATH is fixed once per process (it is
// computed once per process in the product too), so the bin folder is
// process-wide; the rest is per test.
class EngineBench : public ::testing::Test {
protected:
    explicit EngineBench(FakeAgent agent) : t("vz-" + agent.tag), m_agent(std::move(agent)) { }

    void SetUp() override
    {
        proc::init_process_signals();
        ::setenv("VELORIN_ZELT_MCP_URL", mcp_url.c_str(), 1);
        auto s = proc::settings();
        s.watchdog_period = 100ms;
        proc::configure(s);
        ::setenv("HOME", (root() / m_agent.home).c_str(), 1);
        for (auto const& name : m_agent.unset)
            ::unsetenv(name.c_str());
        fs::create_directories(root() / m_agent.home);
        fs::create_directories(root() / "fake");
        ::setenv("VZ_FAKE_DIR", (root() / "fake").c_str(), 1);
        install();
        host().reset(root() / "data", m_agent.event);
    }

    fs::path const& bin() const
    {
        static fs::path const dir = [tag = m_agent.tag] {
            std::string pattern = "/tmp/vz-" + tag + "-bin-XXXXXX";
            fs::path d = ::mkdtemp(pattern.data());
            engine_kit::set_login_shell_path(d.string() + ":/usr/bin:/bin");
            return d;
        }();
        return dir;
    }

    // Puts the fake on the login PATH under the agent's name. A copy is
    // made only when missing, so its modification time stays.
    void install() const
    {
        fs::path const target = bin() / m_agent.program;
        std::error_code ec;
        if (m_agent.copy) {
            if (!fs::exists(target, ec))
                fs::copy_file(VZ_FAKE_AGENT, target, ec);
            return;
        }
        fs::remove(target, ec);
        fs::create_symlink(VZ_FAKE_AGENT, target);
    }

    void scenario(std::string const& text) const { std::ofstream(fake_file(".scenario")) << text; }

    std::vector<pid_t> run_pids() const
    {
        std::vector<pid_t> out;
        std::istringstream in(read_file(fake_file(".runs")));
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }

    // Waits until the fake has recorded `n` runs (it records before its
    // first output line, so a start can answer before the record exists).
    bool wait_runs(std::size_t n) const
    {
        return eventually([&] { return run_pids().size() >= n; });
    }

    // What the fake recorded of run `pid`; a discarded value when unreadable.
    nlohmann::json record_of(pid_t pid) const
    {
        return nlohmann::json::parse(read_file(fake_file("-" + std::to_string(pid) + ".json")), nullptr, false);
    }

    // The record of the latest run; null when there was none.
    nlohmann::json last_record() const
    {
        auto pids = run_pids();
        return pids.empty() ? nlohmann::json(nullptr) : record_of(pids.back());
    }

    // The runs whose first argument is `first` ("app-server", "run", ...).
    std::vector<pid_t> runs_of(std::string const& first) const
    {
        std::vector<pid_t> out;
        for (pid_t pid : run_pids()) {
            auto r = record_of(pid);
            if (r.is_object() && !r["argv"].empty() && r["argv"][0] == first)
                out.push_back(pid);
        }
        return out;
    }

    std::string stdin_of(pid_t pid) const { return read_file(fake_file("-" + std::to_string(pid) + ".stdin")); }

    // For TearDown, after the engine's stop: every run of the fake has ended.
    void expect_runs_gone(std::chrono::milliseconds limit) const
    {
        for (pid_t pid : run_pids())
            EXPECT_TRUE(gone_within(pid, limit)) << "fake " << m_agent.program << " " << pid << " left running";
    }

    // For TearDown: the process whose id the fake wrote to `file` (a
    // grandchild or worker it left behind on purpose) has ended too.
    void expect_pid_file_gone(std::string const& file, std::chrono::milliseconds limit, std::string const& what) const
    {
        if (auto p = read_file(root() / "fake" / file); !p.empty()) {
            EXPECT_TRUE(gone_within(std::stoi(p), limit)) << what << " left running";
        }
    }

    fs::path root() const { return t.path(); }

    testsupport::TempDir t;

private:
    fs::path fake_file(std::string const& suffix) const { return root() / "fake" / (m_agent.program + suffix); }

    FakeAgent m_agent;
};

} // namespace testsupport
