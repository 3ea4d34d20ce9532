// Prints how fast a Claude Code child's output reaches the page as
// "byo-event" (through the engine's reader and an app::Host that counts
// events, as the window's event queue would receive them), beside the same
// fake's output read straight from a pipe fed by `cat`. Never pass/fail.

#include "byo/byo.h"
#include "engine_kit/login_shell.h"
#include "proc/signals.h"
#include "proc/spawn.h"
#include "support/counting_host.h"
#include "support/lines.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

int main()
{
    proc::init_process_signals();
    constexpr long lines = 200'000;
    constexpr char const* session = "0b9d7c52-3f4e-4a61-8d2c-5e7f90a1b2c3";
    char pattern[] = "/tmp/vz-byo-bench-XXXXXX";
    fs::path const root = ::mkdtemp(pattern);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "fake");
    fs::create_symlink(VZ_FAKE_AGENT, root / "bin/claude");
    engine_kit::set_login_shell_path((root / "bin").string() + ":/usr/bin:/bin");
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("VZ_FAKE_DIR", (root / "fake").c_str(), 1);
    ::setenv("VELORIN_ZELT_MCP_URL", "https://mcp.bench.invalid/mcp", 1);
    std::ofstream(root / "fake/claude.scenario") << "burst=" << lines << "\n";

    // 1. The fake's output through cat into a pipe, counted by lines.
    auto const c0 = Clock::now();
    auto piped = proc::spawn({ .program = "/bin/sh",
        .args = { "-c", "echo '{\"type\":\"user\"}' | \"$0\" -p --session-id " + std::string(session) + " | cat",
            (root / "bin/claude").string() },
        .stdout_mode = proc::Stdio::Pipe });
    long const cat_lines = bench_support::count_lines(piped->stdout_pipe().get());
    (void)piped->wait();
    double const cat_s = seconds(Clock::now() - c0);

    // 2. The same output through the engine to "byo-event".
    // The real CLI's result lines do not begin with "type".
    bench_support::CountingHost host([](nlohmann::json const& p) {
        auto line = p.find("line");
        return line != p.end() && line->is_string()
            && line->get_ref<std::string const&>().find("\"type\":\"result\"") != std::string::npos;
    });
    host.dir = root / "data";
    auto const b0 = Clock::now();
    auto started = byo::byo_start(host, "local-bench", session, false, "sonnet", std::nullopt, "", "https://mcp.bench.invalid/mcp",
        std::nullopt, false);
    if (!started.ok()) {
        std::fprintf(stderr, "start failed: %s\n", started.message().c_str());
        return 1;
    }
    // Like the real CLI, the fake speaks once it has a message.
    (void)byo::byo_send("local-bench", "ping");
    host.wait_until([&](long count, long) { return count >= lines + 1; }, std::chrono::seconds(60));
    double const byo_s = seconds(Clock::now() - b0);

    // 3. One line's round trip: a message in, its result line out (the
    // fake answers at once), against a line through cat and back.
    double best = 1e9;
    for (int i = 0; i < 50; ++i) {
        long const before = host.ends();
        auto const t0 = Clock::now();
        (void)byo::byo_send("local-bench", "ping");
        host.wait_until([&](long, long ends) { return ends > before; }, std::chrono::seconds(5));
        best = std::min(best, seconds(Clock::now() - t0));
    }
    auto echo = proc::spawn({ .program = "/bin/cat", .stdin_mode = proc::Stdio::Pipe, .stdout_mode = proc::Stdio::Pipe });
    double cat_best = 1e9;
    for (int i = 0; i < 50; ++i) {
        auto const t0 = Clock::now();
        (void)::write(echo->stdin_pipe().get(), "ping\n", 5);
        char c;
        while (::read(echo->stdout_pipe().get(), &c, 1) == 1 && c != '\n') {
        }
        cat_best = std::min(cat_best, seconds(Clock::now() - t0));
    }
    echo->stdin_pipe().reset();
    (void)echo->wait();
    byo::stop_all();

    std::printf("byo output: %ld lines\n", lines);
    std::printf("  cat into a pipe : %9.0f lines/s (%ld lines in %.3f s)\n", cat_lines / cat_s, cat_lines, cat_s);
    std::printf("  to byo-event    : %9.0f lines/s (%.3f s, start included)\n", lines / byo_s, byo_s);
    std::printf("  ratio           : %.2f of cat\n", (lines / byo_s) / (cat_lines / cat_s));
    std::printf("one line round trip (best of 50): byo %.3f ms (message in, result event out), cat %.3f ms\n",
        best * 1000, cat_best * 1000);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
