#pragma once
// The Antigravity engine's test bench: a recording app::Host, a temporary
// data folder and home, the fake agent installed as `agy` on the login PATH
// with the real gate executable behind its hooks, and readers for what the
// fake logged.

#include "app_core/host.h"
#include "byo_agy/agy.h"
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

namespace agytest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string const mcp_url = "https://mcp.test.invalid/mcp";

class RecordingHost final : public app::Host {
public:
    void emit(std::string_view event, nlohmann::json payload) override
    {
        std::lock_guard lock(m_lock);
        if (event == "agy-event")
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

    void set_data_dir(fs::path p)
    {
        std::lock_guard lock(m_lock);
        m_data = std::move(p);
    }
    // The "agy-event" payloads of `conv` so far.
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
    bool wait_end(std::string const& conv) { return wait_for(conv, [](auto const& e) { return e["exited"] == true; }); }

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

// One test's world. The login PATH is fixed once per process, so the bin
// folder is process-wide; the rest is per test.
class AgyEngine : public ::testing::Test {
protected:
    static fs::path const& bin()
    {
        static fs::path const dir = [] {
            char pattern[] = "/tmp/vz-agy-bin-XXXXXX";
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
        ::setenv("HOME", (root() / "user").c_str(), 1);
        fs::create_directories(root() / "user");
        fs::create_directories(root() / "fake");
        ::setenv("VZ_FAKE_DIR", (root() / "fake").c_str(), 1);
        std::error_code ec;
        fs::remove(bin() / "agy", ec);
        fs::create_symlink(VZ_FAKE_AGENT, bin() / "agy");
        host().set_data_dir(root() / "data");
        byo_agy::set_gate_program(VZ_GATE_EXECUTABLE);
    }

    void TearDown() override
    {
        byo_agy::stop_all();
        for (pid_t pid : run_pids())
            EXPECT_TRUE(gone_within(pid, 3s)) << "fake agy " << pid << " left running";
        if (auto g = read_file(root() / "fake/grandchild.pid"); !g.empty()) {
            EXPECT_TRUE(gone_within(std::stoi(g), 3s)) << "grandchild left running";
        }
        EXPECT_TRUE(byo_agy::idle());
    }

    void scenario(std::string const& text) { std::ofstream(root() / "fake/agy.scenario") << text; }

    util::Result<void> send(std::string const& conv, std::string const& text = "merhaba",
        std::optional<std::string> conversation = std::nullopt, std::string const& model = "gemini-3-pro",
        std::optional<std::string> token = "tok-1", std::string const& url = mcp_url)
    {
        return byo_agy::agy_send(host(), conv, conversation, model, "Sen bir hukuk asistanısın.", url, token, text);
    }

    std::vector<pid_t> run_pids()
    {
        std::vector<pid_t> out;
        std::istringstream in(read_file(root() / "fake/agy.runs"));
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }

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
        return nlohmann::json::parse(read_file(root() / ("fake/agy-" + std::to_string(pid) + ".json")));
    }

    nlohmann::json last_record()
    {
        auto pids = run_pids();
        return pids.empty() ? nlohmann::json(nullptr) : record_of(pids.back());
    }

    std::string stdin_of(pid_t pid) { return read_file(root() / ("fake/agy-" + std::to_string(pid) + ".stdin")); }

    fs::path home() const { return root() / "data/agy/home"; }
    fs::path cli() const { return home() / ".gemini/antigravity-cli"; }
    fs::path token_file() const { return home() / ".gemini/config/mcp_config.json"; }

    fs::path root() const { return t.path(); }

    testsupport::TempDir t { "vz-agy" };
};

} // namespace agytest
