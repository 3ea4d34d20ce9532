#pragma once
// The Grok engine's test world: a recording app::Host, a temporary home
// with the fake agent installed as `grok` on the login PATH, the real gate
// executable as the configured hook, and readers for what the fake logged.

#include "app_core/host.h"
#include "byo_grok/engine.h"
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
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace groktest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

inline std::string const mcp_url = "https://mcp.test.invalid/mcp";

class RecordingHost final : public app::Host {
public:
    void emit(std::string_view event, Json payload) override
    {
        std::lock_guard lock(m_lock);
        if (event == "grok-event")
            m_events.push_back(std::move(payload));
        m_cv.notify_all();
    }
    fs::path data_dir() const override { return m_data; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    bool request_exit(int) override { return true; }

    void set_data_dir(fs::path p) { m_data = std::move(p); }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_events.clear();
    }

    std::vector<Json> of(std::string const& conv)
    {
        std::lock_guard lock(m_lock);
        std::vector<Json> out;
        for (auto const& e : m_events)
            if (e.value("conv", "") == conv)
                out.push_back(e);
        return out;
    }

    // The `line`s of `conv` parsed, in order (the final event left out).
    std::vector<nlohmann::ordered_json> lines(std::string const& conv)
    {
        std::vector<nlohmann::ordered_json> out;
        for (auto const& e : of(conv))
            if (e["line"].is_string())
                out.push_back(nlohmann::ordered_json::parse(e["line"].get<std::string>()));
        return out;
    }

    bool wait_for(std::string const& conv, std::function<bool(Json const&)> const& pred, std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, limit, [&] {
            for (auto const& e : m_events)
                if (e.value("conv", "") == conv && pred(e))
                    return true;
            return false;
        });
    }

    bool wait_final(std::string const& conv, std::chrono::milliseconds limit = 20s)
    {
        return wait_for(conv, [](Json const& e) { return e["exited"] == true; }, limit);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Json> m_events;
    fs::path m_data;
};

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

class Bench : public ::testing::Test {
protected:
    static fs::path const& bin()
    {
        static fs::path const dir = [] {
            char pattern[] = "/tmp/vz-grok-bin-XXXXXX";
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
        fs::create_directories(root() / "home");
        fs::create_directories(root() / "fake");
        ::setenv("VZ_FAKE_DIR", (root() / "fake").c_str(), 1);
        std::error_code ec;
        fs::remove(bin() / "grok", ec);
        fs::create_symlink(VZ_FAKE_AGENT, bin() / "grok");
        host().set_data_dir(root() / "data");
        host().clear();
        byo_grok::set_gate_executable(std::string(VZ_GATE_EXECUTABLE));
        byo_grok::Timings t;
        t.stop_grace = 600ms;
        t.status_limit = 5s;
        t.request_limit = 10s;
        byo_grok::set_timings(t);
    }

    void TearDown() override
    {
        byo_grok::stop_all();
        for (pid_t pid : run_pids())
            EXPECT_TRUE(gone_within(pid, 3s)) << "fake grok " << pid << " left running";
        if (auto h = read_file(root() / "fake/helper.pid"); !h.empty() && alive(std::stoi(h))) {
            ::kill(std::stoi(h), SIGKILL);
            ADD_FAILURE() << "helper left running";
        }
    }

    void scenario(std::string const& text) { std::ofstream(root() / "fake/grok.scenario") << text; }

    util::Result<void> send(std::string const& conv, std::optional<std::string> sid = std::nullopt,
        std::optional<std::string> model = std::nullopt, std::optional<std::string> effort = std::nullopt,
        std::string const& url = mcp_url, std::optional<std::string> token = "tok-1")
    {
        return byo_grok::grok_send(host(), conv, sid, model, effort, "  Sen bir hukuk asistanısın.\n", url, token, "Merhaba");
    }

    std::vector<pid_t> run_pids()
    {
        std::vector<pid_t> out;
        std::istringstream in(read_file(root() / "fake/grok.runs"));
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }

    Json record_of(pid_t pid) { return Json::parse(read_file(root() / ("fake/grok-" + std::to_string(pid) + ".json"))); }

    Json last_record()
    {
        auto pids = run_pids();
        return pids.empty() ? Json(nullptr) : record_of(pids.back());
    }

    // Every input line of the latest run, parsed.
    std::vector<nlohmann::ordered_json> last_input()
    {
        auto pids = run_pids();
        std::vector<nlohmann::ordered_json> out;
        if (pids.empty())
            return out;
        std::istringstream in(read_file(root() / ("fake/grok-" + std::to_string(pids.back()) + ".stdin")));
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::ordered_json::parse(line));
        return out;
    }

    std::vector<std::string> methods_sent()
    {
        std::vector<std::string> out;
        for (auto const& m : last_input())
            if (m.contains("method"))
                out.push_back(m["method"]);
        return out;
    }

    fs::path home() const { return root() / "data/grok/home"; }
    fs::path root() const { return t.path(); }

    testsupport::TempDir t { "vz-grok" };
};

} // namespace groktest
