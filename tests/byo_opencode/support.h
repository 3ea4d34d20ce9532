#pragma once
// The OpenCode engine's test bench: a recording app::Host, a temporary
// home with the fake agent installed as `opencode` on the login PATH, and
// readers for what the fake logged.

#include "app_core/host.h"
#include "byo_opencode/opencode.h"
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

namespace octest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

inline std::string const mcp_url = "https://mcp.test.invalid/mcp";

class RecordingHost final : public app::Host {
public:
    void emit(std::string_view event, json payload) override
    {
        std::lock_guard lock(m_lock);
        if (event == "opencode-event")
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
    std::vector<json> of(std::string const& conv)
    {
        std::lock_guard lock(m_lock);
        std::vector<json> out;
        for (auto const& e : m_events)
            if (e.value("conv", "") == conv)
                out.push_back(e);
        return out;
    }
    bool wait_for(std::string const& conv, std::function<bool(json const&)> const& pred, std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, limit, [&] {
            for (auto const& e : m_events)
                if (e.value("conv", "") == conv && pred(e))
                    return true;
            return false;
        });
    }
    bool wait_end(std::string const& conv, std::chrono::milliseconds limit = 20s)
    {
        return wait_for(conv, [](json const& e) { return e["exited"] == true; }, limit);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<json> m_events;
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

inline bool eventually(std::function<bool()> const& pred, std::chrono::milliseconds limit = 10s)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class Opencode : public ::testing::Test {
protected:
    // The login PATH is computed once per process in the product too, so
    // the bin folder is process-wide.
    static fs::path const& bin()
    {
        static fs::path const dir = [] {
            char pattern[] = "/tmp/vz-oc-bin-XXXXXX";
            fs::path d = ::mkdtemp(pattern);
            engine_kit::set_login_shell_path(d.string() + ":/usr/bin:/bin");
            return d;
        }();
        return dir;
    }
    // A copy, not a link: the version cache looks at its modification time.
    static void install()
    {
        std::error_code ec;
        if (!fs::exists(bin() / "opencode", ec))
            fs::copy_file(VZ_FAKE_AGENT, bin() / "opencode", ec);
    }

    void SetUp() override
    {
        proc::init_process_signals();
        ::setenv("VELORIN_ZELT_MCP_URL", mcp_url.c_str(), 1);
        auto s = proc::settings();
        s.watchdog_period = 100ms;
        proc::configure(s);
        ::setenv("HOME", (root() / "home").c_str(), 1);
        for (char const* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "OPENCODE_CONFIG", "VELORIN_MCP_TOKEN" })
            ::unsetenv(name);
        fs::create_directories(root() / "home");
        fs::create_directories(root() / "fake");
        ::setenv("VZ_FAKE_DIR", (root() / "fake").c_str(), 1);
        install();
        host().set_data_dir(root() / "data");
        host().clear();
        byo_opencode::Timers t;
        t.provider_watchdog = 600ms;
        t.export_limit = 10s;
        byo_opencode::set_timers(t);
        byo_opencode::forget_cached_version();
    }

    void TearDown() override
    {
        byo_opencode::stop_all();
        EXPECT_TRUE(eventually([] { return !byo_opencode::any_turn(); }));
        for (pid_t pid : run_pids())
            EXPECT_TRUE(gone_within(pid, 5s)) << "fake opencode " << pid << " left running";
    }

    void scenario(std::string const& text) { std::ofstream(root() / "fake/opencode.scenario") << text; }

    util::Result<void> send(std::string const& conv, std::optional<std::string> session = std::nullopt,
        std::optional<std::string> model = std::nullopt, std::string const& text = "Soru: zamanaşımı?",
        std::optional<std::string> token = "tok-1", std::string const& url = mcp_url)
    {
        return byo_opencode::opencode_send(host(), conv, session, model, "Sen bir hukuk asistanısın.", url, token, text);
    }

    std::vector<pid_t> run_pids()
    {
        std::vector<pid_t> out;
        std::istringstream in(read_file(root() / "fake/opencode.runs"));
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }

    json record_of(pid_t pid)
    {
        return json::parse(read_file(root() / ("fake/opencode-" + std::to_string(pid) + ".json")), nullptr, false);
    }

    // The records whose first argument is `command` ("run", "export", ...).
    std::vector<json> records(std::string const& command)
    {
        std::vector<json> out;
        for (pid_t pid : run_pids()) {
            auto r = record_of(pid);
            if (r.is_object() && !r["argv"].empty() && r["argv"][0] == command)
                out.push_back(r);
        }
        return out;
    }

    std::string stdin_of(pid_t pid) { return read_file(root() / ("fake/opencode-" + std::to_string(pid) + ".stdin")); }

    fs::path tree() const { return fs::path(root()) / "data/opencode"; }
    fs::path root() const { return t.path(); }

    testsupport::TempDir t { "vz-oc" };
};

} // namespace octest
