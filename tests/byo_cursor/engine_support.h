#pragma once
// The Cursor engine's test bench: a recording app::Host, a temporary data
// folder and home, the fake agent installed as `cursor-agent` on the login
// PATH, the real gate executable in the hooks, and readers for what the
// fake logged.

#include "app_core/host.h"
#include "byo_cursor/cursor.h"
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
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace cursortest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string const mcp_url = "https://mcp.test.invalid/mcp";

class RecordingHost final : public app::Host {
public:
    void emit(std::string_view event, nlohmann::json payload) override
    {
        std::lock_guard lock(m_lock);
        if (event == "cursor-event")
            m_events.push_back(std::move(payload));
        m_cv.notify_all();
    }
    fs::path data_dir() const override
    {
        std::lock_guard lock(m_lock);
        return m_data;
    }
    bool has_window(std::string_view label) const override { return label == "main"; }
    bool request_exit(int) override { return true; }

    void clear()
    {
        std::lock_guard lock(m_lock);
        m_events.clear();
    }
    void set_data_dir(fs::path p)
    {
        std::lock_guard lock(m_lock);
        m_data = std::move(p);
    }
    std::vector<nlohmann::json> of(std::string const& conv)
    {
        std::lock_guard lock(m_lock);
        std::vector<nlohmann::json> out;
        for (auto const& e : m_events)
            if (e.value("conv", "") == conv)
                out.push_back(e);
        return out;
    }
    bool wait_for(std::string const& conv, std::function<bool(nlohmann::json const&)> const& pred,
        std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, limit, [&] {
            for (auto const& e : m_events)
                if (e.value("conv", "") == conv && pred(e))
                    return true;
            return false;
        });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<nlohmann::json> m_events;
    fs::path m_data;
};

// Never destroyed: reader threads may still emit while the process ends.
inline RecordingHost& host()
{
    static auto* h = new RecordingHost;
    return *h;
}

inline bool is_final(nlohmann::json const& e) { return e["exited"] == true; }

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

class Bench : public ::testing::Test {
protected:
    static fs::path const& bin()
    {
        static fs::path const dir = [] {
            char pattern[] = "/tmp/vz-cursor-bin-XXXXXX";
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
        byo_cursor::configure({ .gate_executable = VZ_GATE_EXECUTABLE });
        ::setenv("HOME", (root() / "user").c_str(), 1);
        fs::create_directories(root() / "user/Library/Keychains");
        fs::create_directories(root() / "fake");
        ::setenv("VZ_FAKE_DIR", (root() / "fake").c_str(), 1);
        std::error_code ec;
        fs::remove(bin() / "cursor-agent", ec);
        fs::create_symlink(VZ_FAKE_AGENT, bin() / "cursor-agent");
        host().set_data_dir(root() / "data");
        host().clear();
    }

    void TearDown() override
    {
        byo_cursor::stop_all(host());
        for (pid_t pid : run_pids())
            EXPECT_TRUE(gone_within(pid, 5s)) << "fake cursor-agent " << pid << " left running";
        if (auto w = read_file(root() / "fake/worker.pid"); !w.empty()) {
            EXPECT_TRUE(gone_within(std::stoi(w), 5s)) << "worker left running";
        }
    }

    void scenario(std::string const& text) { std::ofstream(root() / "fake/cursor-agent.scenario") << text; }

    util::Result<void> send(std::string const& conv, std::string const& text = "merhaba",
        std::optional<std::string> chat = std::nullopt, std::optional<std::string> model = std::nullopt,
        std::optional<std::string> token = "tok-1", std::string const& url = mcp_url)
    {
        return byo_cursor::cursor_send(host(), conv, chat, model, "Sen bir hukuk asistanısın.", url, token, text);
    }

    std::vector<pid_t> run_pids()
    {
        std::vector<pid_t> out;
        std::istringstream in(read_file(root() / "fake/cursor-agent.runs"));
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }

    nlohmann::json record_of(pid_t pid)
    {
        return nlohmann::json::parse(read_file(root() / ("fake/cursor-agent-" + std::to_string(pid) + ".json")));
    }

    // The process of the turn whose init line `conv` received (the fake
    // names itself there); 0 when none arrived.
    pid_t turn_pid(std::string const& conv)
    {
        for (auto const& e : host().of(conv)) {
            if (!e["line"].is_string())
                continue;
            auto j = nlohmann::json::parse(e["line"].get<std::string>(), nullptr, false);
            if (j.is_object() && j.value("subtype", "") == "init")
                return j.value("fake_pid", 0);
        }
        return 0;
    }

    std::string stdin_of(pid_t pid) { return read_file(root() / ("fake/cursor-agent-" + std::to_string(pid) + ".stdin")); }

    fs::path home() const { return root() / "data/cursor/home"; }
    fs::path root() const { return t.path(); }

    testsupport::TempDir t { "vz-cursor" };
};

} // namespace cursortest
