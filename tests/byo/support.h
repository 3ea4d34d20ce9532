#pragma once
// The Claude engine's test bench: a recording app::Host, a temporary home
// with the fake agent installed as `claude` on the login PATH, and readers
// for what the fake logged.

#include "app_core/host.h"
#include "byo/byo.h"
#include "engine_kit/login_shell.h"
#include "engine_kit/settings.h"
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
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace byotest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string const mcp_url = "https://mcp.test.invalid/mcp";

struct Event {
    std::string name;
    nlohmann::json payload;
};

class RecordingHost final : public app::Host {
public:
    void emit(std::string_view event, nlohmann::json payload) override
    {
        std::lock_guard lock(m_lock);
        m_events.push_back({ std::string(event), std::move(payload) });
        m_cv.notify_all();
    }
    fs::path data_dir() const override { return m_data; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    bool request_exit(int) override { return true; }

    void set_data_dir(fs::path p) { m_data = std::move(p); }
    std::vector<Event> events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    // The events of `conv` so far.
    std::vector<nlohmann::json> of(std::string const& conv)
    {
        std::vector<nlohmann::json> out;
        for (auto const& e : events())
            if (e.payload.value("conv", "") == conv)
                out.push_back(e.payload);
        return out;
    }
    // Waits until some event of `conv` satisfies `pred`.
    bool wait_for(std::string const& conv, std::function<bool(nlohmann::json const&)> const& pred,
        std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, limit, [&] {
            for (auto const& e : m_events)
                if (e.payload.value("conv", "") == conv && pred(e.payload))
                    return true;
            return false;
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
    fs::path m_data;
};

// Never destroyed: reader threads may still emit while the process ends.
inline RecordingHost& host()
{
    static auto* h = new RecordingHost;
    return *h;
}

inline bool line_has(nlohmann::json const& e, std::string_view text)
{
    return e["line"].is_string() && e["line"].get<std::string>().find(text) != std::string::npos;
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

inline bool gone_within(pid_t pid, std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (alive(pid)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// One test's world. The login PATH is fixed once per process (it is
// computed once per process in the product too), so the bin folder is
// process-wide; the rest is per test.
class Bench : public ::testing::Test {
protected:
    static fs::path const& bin()
    {
        static fs::path const dir = [] {
            char pattern[] = "/tmp/vz-byo-bin-XXXXXX";
            fs::path d = ::mkdtemp(pattern);
            engine_kit::set_login_shell_path(d.string() + ":/usr/bin:/bin");
            return d;
        }();
        return dir;
    }

    void SetUp() override
    {
        proc::init_process_signals();
        ::setenv("VELORIN_ZELT_MCP_URL", mcp_url.c_str(), 1);
        auto s = proc::settings();
        s.watchdog_period = 100ms;
        proc::configure(s);
        ::setenv("HOME", (root() / "home").c_str(), 1);
        ::unsetenv("CLAUDE_CONFIG_DIR");
        fs::create_directories(root() / "home");
        fs::create_directories(root() / "fake");
        ::setenv("VZ_FAKE_DIR", (root() / "fake").c_str(), 1);
        std::error_code ec;
        fs::remove(bin() / "claude", ec);
        fs::create_symlink(VZ_FAKE_AGENT, bin() / "claude");
        host().set_data_dir(root() / "data");
        byo::set_reaper_timers({});
    }

    void TearDown() override
    {
        byo::stop_all();
        for (pid_t pid : run_pids())
            EXPECT_TRUE(gone_within(pid, 3s)) << "fake claude " << pid << " left running";
        if (auto g = read_file(root() / "fake/grandchild.pid"); !g.empty()) {
            EXPECT_TRUE(gone_within(std::stoi(g), 3s)) << "grandchild left running";
        }
    }

    void scenario(std::string const& text) { std::ofstream(root() / "fake/claude.scenario") << text; }

    util::Result<void> start(std::string const& conv, std::string const& model = "sonnet",
        std::optional<std::string> effort = std::nullopt, bool web = false,
        std::optional<std::string> token = "tok-1", bool resume = false, std::string const& sid = "sess-1",
        std::string const& url = mcp_url)
    {
        return byo::byo_start(host(), conv, sid, resume, model, effort, "Sen bir hukuk asistanısın.", url, token, web);
    }

    std::vector<pid_t> run_pids()
    {
        std::vector<pid_t> out;
        std::istringstream in(read_file(root() / "fake/claude.runs"));
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }

    // Waits until the fake has recorded `n` runs (it records before its
    // first output line, so a start can answer before the record exists).
    bool wait_runs(std::size_t n)
    {
        for (int i = 0; i < 500; ++i) {
            if (run_pids().size() >= n)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    nlohmann::json record_of(pid_t pid)
    {
        return nlohmann::json::parse(read_file(root() / ("fake/claude-" + std::to_string(pid) + ".json")));
    }

    // The record of the latest run of the fake.
    nlohmann::json last_record()
    {
        auto pids = run_pids();
        if (pids.empty())
            return nullptr;
        return record_of(pids.back());
    }

    // The process of the run whose working folder is `conv`'s.
    pid_t pid_of(std::string const& conv)
    {
        for (pid_t pid : run_pids())
            if (record_of(pid)["cwd"].get<std::string>().ends_with("/byo/" + conv + "/work"))
                return pid;
        return 0;
    }

    std::string stdin_of(pid_t pid) { return read_file(t / ("fake/claude-" + std::to_string(pid) + ".stdin")); }

    fs::path conv_dir(std::string const& conv) { return root() / "data/byo" / conv; }

    fs::path root() const { return t.path(); }

    testsupport::TempDir t { "vz-byo" };
};

} // namespace byotest
