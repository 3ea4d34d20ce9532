// Prints what the Cursor engine adds to one turn: the time from
// cursor_send to the final "cursor-event" (home rewritten, AGENTS.md,
// child started, prompt written, every line forwarded, child reaped, idle
// workers looked for), beside the same fake started directly in the same
// home with the same prompt and read to its end. Both runs include the
// fake's four hook calls to the gate. Medians of 20 turns. Never pass/fail.

#include "byo_cursor/cursor.h"
#include "byo_cursor/home_files.h"
#include "engine_kit/login_shell.h"
#include "proc/signals.h"
#include "proc/spawn.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs turns through the engine first, then starts the same fake by hand in the home those turns
// left behind. The host is the meeting point: emit stamps arriving events under a mutex and wakes
// main, which waits for the count of final events to rise. Main then derives its intervals from
// those stamps while still holding the lock. The direct loop has no host and times spawn, prompt,
// output and reaping itself.
class FinalHost final : public app::Host {
public:
    void emit(std::string_view, nlohmann::json payload) override
    {
        std::lock_guard lock(m);
        auto const now = Clock::now();
        // The payload is a by-value copy, so indexing a missing key only adds a null to it. Null
        // does not equal true, so such an event counts as an output line.
        if (payload["exited"] == true) {
            ++finals;
            final_at = now;
        } else {
            if (!seen_first)
                first_at = now;
            seen_first = true;
            last_at = now;
        }
        cv.notify_all();
    }
    fs::path data_dir() const override { return dir; }
    bool has_window(std::string_view) const override { return true; }
    bool request_exit(int) override { return true; }

    std::mutex m;
    std::condition_variable cv;
    // Only ever grows; a waiter compares it with the value it noted before sending.
    long finals = 0;
    bool seen_first = false;
    Clock::time_point first_at, last_at, final_at;
    fs::path dir;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // The vector must not be empty. With 20 samples this is index 10, the eleventh smallest.
    return v[v.size() / 2];
}

} // namespace

int main()
{
    proc::init_process_signals();
    constexpr int turns = 20;
    std::string const url = "https://mcp.bench.invalid/mcp";
    // mkdtemp writes the chosen name into this buffer, so it must be a writable array.
    char pattern[] = "/tmp/vz-cursor-bench-XXXXXX";
    fs::path const root = ::mkdtemp(pattern);
    fs::create_directories(root / "bin");
    fs::create_symlink(VZ_FAKE_AGENT, root / "bin/cursor-agent");
    // The bench directory comes first, so the link to the fake is found before an installed
    // cursor-agent in the system directories.
    engine_kit::set_login_shell_path((root / "bin").string() + ":/usr/bin:/bin");
    ::setenv("HOME", root.c_str(), 1);
    ::unsetenv("VZ_FAKE_DIR");
    ::setenv("VELORIN_ZELT_MCP_URL", url.c_str(), 1);
    byo_cursor::configure({ .gate_executable = VZ_GATE_EXECUTABLE });
    std::string const prompt(16 * 1024, 'p');

    FinalHost host;
    host.dir = root / "data";
    std::vector<double> engine, send_call, direct, to_first, last_to_final;
    for (int i = 0; i < turns; ++i) {
        // Noted before the send because the final event may arrive before main takes the lock. If
        // the count goes from 3 to 4 by then, the wait returns at once.
        long const before = host.finals;
        auto const t0 = Clock::now();
        auto sent = byo_cursor::cursor_send(host, "local-bench", std::nullopt, std::nullopt, "Sistem.", url, "tok", prompt);
        auto const t1 = Clock::now();
        if (!sent.ok()) {
            std::fprintf(stderr, "send failed: %s\n", sent.message().c_str());
            return 1;
        }
        std::unique_lock lock(host.m);
        host.cv.wait_for(lock, std::chrono::seconds(30), [&] { return host.finals > before; });
        engine.push_back(ms(Clock::now() - t0));
        to_first.push_back(ms(host.first_at - t0));
        last_to_final.push_back(ms(host.final_at - host.last_at));
        // Reset under the lock, so the next turn's first line sets first_at again.
        host.seen_first = false;
        // t1 was taken before the wait, so this holds the call alone.
        send_call.push_back(ms(t1 - t0));
    }

    // The engine loop must run first, since it is what fills this home.
    fs::path const home = root / "data/cursor/home";
    for (int i = 0; i < turns; ++i) {
        proc::Command c = byo_cursor::base_command((root / "bin/cursor-agent").string(), home);
        c.args = byo_cursor::turn_args(std::nullopt, std::nullopt);
        c.stdin_mode = proc::Stdio::Pipe;
        c.stdout_mode = proc::Stdio::Pipe;
        c.stderr_mode = proc::Stdio::Null;
        auto const t0 = Clock::now();
        auto child = proc::spawn_guarded(c);
        if (!child)
            return 1;
        (void)::write(child->stdin_pipe().get(), prompt.data(), prompt.size());
        // Closes the write end; a child reading its input to the end would otherwise never finish.
        child->stdin_pipe().reset();
        char buf[65536];
        // Output is drained before the wait, so the child cannot block on a full pipe.
        while (::read(child->stdout_pipe().get(), buf, sizeof buf) > 0) {
        }
        (void)child->wait();
        direct.push_back(ms(Clock::now() - t0));
    }
    // Comes before the directory is removed and while the host still exists.
    byo_cursor::stop_all(host);

    double const e = median(engine), d = median(direct);
    std::printf("cursor turn, 16 KiB prompt, 4 gate calls (median of %d):\n", turns);
    std::printf("  through the engine : %8.2f ms (send to final event)\n", e);
    std::printf("  fake run directly  : %8.2f ms (spawn to reaped)\n", d);
    std::printf("  ratio              : %.2f\n", e / d);
    std::printf("  cursor_send call   : %8.2f ms (main-thread time)\n", median(send_call));
    std::printf("  send to first line : %8.2f ms\n", median(to_first));
    std::printf("  last line to final : %8.2f ms\n", median(last_to_final));
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing after the figures are printed.
    fs::remove_all(root, ec);
    return 0;
}
