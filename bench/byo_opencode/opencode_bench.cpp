// Prints one OpenCode turn's overhead: from "opencode_send" to the child's
// prompt having arrived, and from the child's last output line to the final
// "opencode-event" (the session export runs in between), beside the same
// fake spawned directly with proc::spawn_guarded, its prompt written and
// its output read to the end, a round of each in turn. The private tree
// holds a database as the real CLI's does. The ratio is the figure. Never
// pass/fail.

#include "byo_opencode/opencode.h"
#include "engine_kit/login_shell.h"
#include "proc/signals.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/system.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class EndHost final : public app::Host {
public:
    void emit(std::string_view, nlohmann::json payload) override
    {
        if (payload["exited"] != true)
            return;
        std::lock_guard lock(m);
        ended_at = Clock::now();
        ended = true;
        cv.notify_all();
    }
    fs::path data_dir() const override { return dir; }
    bool has_window(std::string_view) const override { return true; }
    bool request_exit(int) override { return true; }

    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    Clock::time_point ended_at;
    fs::path dir;
};

Clock::time_point at_ns(long long ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

// The fake's two stamps of its run `pid`.
std::pair<Clock::time_point, Clock::time_point> stamps(fs::path const& fake, pid_t pid)
{
    std::ifstream in(fake / ("opencode-" + std::to_string(pid) + ".stamps"));
    long long a = 0, b = 0;
    in >> a >> b;
    return { at_ns(a), at_ns(b) };
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main()
{
    proc::init_process_signals();
    constexpr int turns = 20;
    char pattern[] = "/tmp/vz-oc-bench-XXXXXX";
    fs::path const root = ::mkdtemp(pattern);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "fake");
    fs::create_directories(root / "home");
    fs::create_symlink(VZ_FAKE_AGENT, root / "bin/opencode");
    engine_kit::set_login_shell_path((root / "bin").string() + ":/usr/bin:/bin");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("VZ_FAKE_DIR", (root / "fake").c_str(), 1);
    ::setenv("VELORIN_ZELT_MCP_URL", "https://mcp.bench.invalid/mcp", 1);
    std::ofstream(root / "fake/opencode.scenario") << "silent=1\nstamps=1\n";
    std::string const prompt = "Kira sözleşmesinde tahliye taahhüdü hangi şartlarda geçerlidir?";

    EndHost host;
    host.dir = root / "data";
    // The tree as the real CLI leaves it: its database is there, so the
    // end of a turn looks for stale holders of it (lsof).
    fs::path const data = byo_opencode::Layout::data(host.dir / "opencode");
    fs::create_directories(data);
    std::ofstream(data / "opencode.db") << "";
    std::vector<double> host_in, host_out, direct_in, direct_out;
    // Taken in turn, a host turn and a direct run a round, so both see the
    // same load.
    for (int i = 0; i < turns; ++i) {
        {
            std::lock_guard lock(host.m);
            host.ended = false;
        }
        std::string const conv = "local-bench" + std::to_string(i);
        auto const sent = Clock::now();
        auto r = byo_opencode::opencode_send(host, conv, "ses_bench", "anthropic/x", "istem",
            "https://mcp.bench.invalid/mcp", "tok", prompt);
        if (!r) {
            std::fprintf(stderr, "send failed: %s\n", r.message().c_str());
            return 1;
        }
        {
            std::unique_lock lock(host.m);
            host.cv.wait(lock, [&] { return host.ended; });
        }
        // The last run is the export; the turn's run is the one before it.
        std::vector<pid_t> runs;
        std::ifstream in(root / "fake/opencode.runs");
        for (pid_t p; in >> p;)
            runs.push_back(p);
        auto [first_in, last_out] = stamps(root / "fake", runs[runs.size() - 2]);
        host_in.push_back(ms(first_in - sent));
        host_out.push_back(ms(host.ended_at - last_out));

        proc::Command command {
            .program = (root / "bin/opencode").string(),
            .args = { "run", "--format", "json", "--session", "ses_bench" },
            .stdin_mode = proc::Stdio::Pipe,
            .stdout_mode = proc::Stdio::Pipe,
            .stderr_mode = proc::Stdio::Null,
        };
        auto const direct_sent = Clock::now();
        auto child = proc::spawn_guarded(command);
        if (!child)
            return 1;
        util::Fd child_in = child->take_stdin();
        (void)util::sys::write_all(child_in.get(), prompt);
        child_in.reset();
        util::Fd out = child->take_stdout();
        std::string text;
        (void)util::sys::read_to_end(out.get(), text);
        (void)child->wait();
        auto const done = Clock::now();
        auto [direct_first_in, direct_last_out] = stamps(root / "fake", child->pid());
        direct_in.push_back(ms(direct_first_in - direct_sent));
        direct_out.push_back(ms(done - direct_last_out));
    }

    double const hi = median(host_in), ho = median(host_out), di = median(direct_in), dout = median(direct_out);
    std::printf("opencode turn overhead, median of %d turns (ms)\n", turns);
    std::printf("  %-34s %10s %10s %8s\n", "", "host", "direct", "ratio");
    std::printf("  %-34s %10.2f %10.2f %8.1f\n", "send -> prompt read by the child", hi, di, di > 0 ? hi / di : 0);
    std::printf("  %-34s %10.2f %10.2f %8.1f\n", "last line -> final event / exit", ho, dout, dout > 0 ? ho / dout : 0);
    std::printf("  (the host's second figure includes the session export, one more run of the CLI)\n");

    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
