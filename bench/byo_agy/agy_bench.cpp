// Prints how fast an Antigravity turn's output reaches the page as
// "agy-event" (through the engine's reader and an app::Host that counts
// events), beside the same fake's output read from a pipe fed by `cat`;
// and a whole short turn (home files, start, one input line, final event)
// beside a bare start and end of the same program. Never pass/fail.

#include "byo_agy/agy.h"
#include "engine_kit/login_shell.h"
#include "proc/signals.h"
#include "proc/spawn.h"
#include "support/counting_host.h"
#include "support/lines.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double at(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

} // namespace

int main()
{
    proc::init_process_signals();
    constexpr long lines = 200'000;
    constexpr int turns = 40;
    char pattern[] = "/tmp/vz-agy-bench-XXXXXX";
    fs::path const root = ::mkdtemp(pattern);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "fake");
    fs::create_directories(root / "user");
    fs::path const agy = root / "bin/agy";
    fs::create_symlink(VZ_FAKE_AGENT, agy);
    engine_kit::set_login_shell_path((root / "bin").string() + ":/usr/bin:/bin");
    ::setenv("HOME", (root / "user").c_str(), 1);
    ::setenv("VZ_FAKE_DIR", (root / "fake").c_str(), 1);
    ::setenv("VELORIN_ZELT_MCP_URL", "https://mcp.bench.invalid/mcp", 1);
    std::string const url = "https://mcp.bench.invalid/mcp";
    std::ofstream(root / "fake/agy.scenario") << "lines=" << lines << "\n";

    // 1. The fake's output through cat into a pipe, counted by lines.
    auto const c0 = Clock::now();
    auto piped = proc::spawn({ .program = "/bin/sh",
        .args = { "-c", "\"$0\" --input-format stream-json </dev/null | cat", agy.string() },
        .stdout_mode = proc::Stdio::Pipe });
    long const cat_lines = bench_support::count_lines(piped->stdout_pipe().get());
    (void)piped->wait();
    double const cat_s = seconds(Clock::now() - c0);

    // 2. The same output through a turn to "agy-event".
    bench_support::CountingHost host(bench_support::exited);
    host.dir = root / "data";
    auto const b0 = Clock::now();
    auto sent = byo_agy::agy_send(host, "local-bench", std::nullopt, "gemini-3-pro", "", url, "tok", "ping");
    if (!sent.ok()) {
        std::fprintf(stderr, "send failed: %s\n", sent.message().c_str());
        return 1;
    }
    host.wait_until([](long, long ends) { return ends >= 1; }, std::chrono::seconds(60));
    double const agy_s = seconds(Clock::now() - b0);

    // 3. Whole short turns, against a bare start and end of the fake.
    std::ofstream(root / "fake/agy.scenario") << "";
    std::vector<double> turn_s, bare_s;
    for (int i = 0; i < turns; ++i) {
        auto const t0 = Clock::now();
        (void)byo_agy::agy_send(host, "local-bench", std::nullopt, "gemini-3-pro", "", url, "tok", "ping");
        host.wait_until([&](long, long ends) { return ends >= 2 + i; }, std::chrono::seconds(60));
        turn_s.push_back(seconds(Clock::now() - t0));
        auto const s0 = Clock::now();
        auto bare = proc::spawn({ .program = agy.string(), .args = { "--version" }, .stdout_mode = proc::Stdio::Null });
        (void)bare->wait();
        bare_s.push_back(seconds(Clock::now() - s0));
    }
    byo_agy::stop_all();

    std::printf("agy output: %ld lines\n", lines);
    std::printf("  cat into a pipe : %9.0f lines/s (%ld lines in %.3f s)\n", cat_lines / cat_s, cat_lines, cat_s);
    std::printf("  to agy-event    : %9.0f lines/s (%.3f s, start included)\n", lines / agy_s, agy_s);
    std::printf("  ratio           : %.2f of cat\n", (lines / agy_s) / (cat_lines / cat_s));
    std::printf("short turn, send to final event (%d turns): median %.2f ms, p99 %.2f ms; bare start and exit: median %.2f ms\n",
        turns, at(turn_s, 0.5) * 1000, at(turn_s, 0.99) * 1000, at(bare_s, 0.5) * 1000);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
