#pragma once
// The Codex engine's test bench: a recording app::Host, a temporary home
// with the fake agent installed as `codex` on the login PATH, and readers
// for what the fake logged.

#include "app_core/host.h"
#include "byo_codex/codex.h"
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

namespace codextest {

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

    void reset(fs::path p)
    {
        std::lock_guard lock(m_lock);
        m_data = std::move(p);
        m_events.clear();
    }
    std::vector<Event> events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    // The "codex-event" payloads of `conv` so far.
    std::vector<nlohmann::json> of(std::string const& conv)
    {
        std::vector<nlohmann::json> out;
        for (auto const& e : events())
            if (e.name == "codex-event" && e.payload.value("conv", "") == conv)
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
    bool wait_for(std::string const& conv, std::function<bool(nlohmann::json const&)> const& pred,
        std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, limit, [&] {
            for (auto const& e : m_events)
                if (e.name == "codex-event" && e.payload.value("conv", "") == conv && pred(e.payload))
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

class Bench : public ::testing::Test {
protected:
    static fs::path const& bin()
    {
        static fs::path const dir = [] {
            char pattern[] = "/tmp/vz-codex-bin-XXXXXX";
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
        ::unsetenv("CODEX_HOME");
        fs::create_directories(root() / "home");
        fs::create_directories(root() / "fake");
        ::setenv("VZ_FAKE_DIR", (root() / "fake").c_str(), 1);
        std::error_code ec;
        fs::remove(bin() / "codex", ec);
        fs::create_symlink(VZ_FAKE_AGENT, bin() / "codex");
        host().reset(root() / "data");
        byo_codex::AppTimers timers;
        timers.initialize = 3s;
        byo_codex::set_app_timers(timers);
        byo_codex::set_reaper_timers({ .idle = 900s, .tick = 100ms });
        byo_codex::reset_models_cache();
    }

    void TearDown() override
    {
        byo_codex::stop_all();
        for (pid_t pid : run_pids())
            EXPECT_TRUE(gone_within(pid, 3s)) << "fake codex " << pid << " left running";
    }

    void scenario(std::string const& text) { std::ofstream(root() / "fake/codex.scenario") << text; }

    util::Result<void> send(std::string const& conv, std::optional<std::string> thread = std::nullopt,
        std::optional<std::string> token = "tok-1", std::optional<std::string> model = std::nullopt,
        std::optional<std::string> effort = std::nullopt, std::string const& text = "Emsal kararları bul",
        std::string const& url = mcp_url)
    {
        return byo_codex::codex_send(host(), conv, thread, "Sen bir hukuk asistanısın.", url, token, text, model, effort);
    }

    std::vector<pid_t> run_pids()
    {
        std::vector<pid_t> out;
        std::istringstream in(read_file(root() / "fake/codex.runs"));
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }

    nlohmann::json record_of(pid_t pid)
    {
        return nlohmann::json::parse(read_file(root() / ("fake/codex-" + std::to_string(pid) + ".json")));
    }

    // The runs whose first argument is `mode` ("app-server", "exec", ...).
    std::vector<pid_t> runs_of(std::string const& mode)
    {
        std::vector<pid_t> out;
        for (pid_t pid : run_pids()) {
            auto r = record_of(pid);
            if (!r["argv"].empty() && r["argv"][0] == mode)
                out.push_back(pid);
        }
        return out;
    }

    std::string stdin_of(pid_t pid) { return read_file(root() / ("fake/codex-" + std::to_string(pid) + ".stdin")); }

    // The JSON messages the host wrote to an app-server.
    std::vector<nlohmann::json> messages_to(pid_t pid)
    {
        std::vector<nlohmann::json> out;
        std::istringstream in(stdin_of(pid));
        for (std::string line; std::getline(in, line);)
            if (auto j = nlohmann::json::parse(line, nullptr, false); !j.is_discarded())
                out.push_back(j);
        return out;
    }

    std::vector<std::string> methods_to(pid_t pid)
    {
        std::vector<std::string> out;
        for (auto const& m : messages_to(pid))
            if (m.contains("method"))
                out.push_back(m["method"]);
        return out;
    }

    bool ended(std::string const& conv)
    {
        return host().wait_for(conv, [](nlohmann::json const& e) {
            return e["exited"] == true || (e["line"].is_string() && e["line"].get<std::string>().find("\"turn.") != std::string::npos);
        });
    }

    fs::path root() const { return t.path(); }

    testsupport::TempDir t { "vz-codex" };
};

} // namespace codextest
