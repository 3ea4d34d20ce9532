// Prints how fast the Grok engine talks to its agent: one protocol
// request's round trip against the fake `grok` (median and p99), and how
// many session updates per second reach the page as "grok-event" (through
// the engine's worker and an app::Host that counts events), beside the same
// fake's output read straight from a pipe fed by `cat`. Never pass/fail.

#include "byo_grok/acp.h"
#include "byo_grok/engine.h"
#include "engine_kit/login_shell.h"
#include "proc/signals.h"
#include "proc/spawn.h"
#include "proc/stop.h"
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
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system CPU time of this process's threads so far.
double own_cpu_seconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto secs = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    proc::init_process_signals();
    constexpr long lines = 200'000;
    constexpr int trips = 2000;
    char pattern[] = "/tmp/vz-grok-bench-XXXXXX";
    fs::path const root = ::mkdtemp(pattern);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "fake");
    fs::create_symlink(VZ_FAKE_AGENT, root / "bin/grok");
    engine_kit::set_login_shell_path((root / "bin").string() + ":/usr/bin:/bin");
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("VZ_FAKE_DIR", (root / "fake").c_str(), 1);
    ::setenv("VELORIN_ZELT_MCP_URL", "https://mcp.bench.invalid/mcp", 1);
    std::ofstream(root / "fake/grok.scenario") << "burst=" << lines << "\n";
    std::string const grok = (root / "bin/grok").string();

    // 1. The fake's turn through cat into a pipe, counted by lines, and
    // 2. the same turn through the engine to "grok-event", taken in turn
    // (three rounds each) so both see the same load; the medians compare.
    std::string const requests = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}\n)"
                                 R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{}}\n)"
                                 R"({"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{}}\n)";
    bench_support::CountingHost host(bench_support::exited);
    host.dir = root / "data";
    constexpr int rounds = 3;
    std::vector<double> cat_rates, grok_rates, cpu_per_line;
    long cat_lines = 0, forwarded = 0;
    for (int round = 0; round < rounds; ++round) {
        auto const c0 = Clock::now();
        auto piped = proc::spawn({ .program = "/bin/sh",
            .args = { "-c", "printf '" + requests + "' | \"$0\" agent stdio | cat", grok },
            .stdout_mode = proc::Stdio::Pipe });
        cat_lines = bench_support::count_lines(piped->stdout_pipe().get());
        (void)piped->wait();
        cat_rates.push_back(cat_lines / seconds(Clock::now() - c0));

        host.reset();
        double const cpu0 = own_cpu_seconds();
        auto const g0 = Clock::now();
        auto sent = byo_grok::grok_send(host, "local-bench", std::nullopt, std::nullopt, std::nullopt, "",
            "https://mcp.bench.invalid/mcp", std::nullopt, "ping");
        if (!sent.ok()) {
            std::fprintf(stderr, "send failed: %s\n", sent.message().c_str());
            return 1;
        }
        host.wait_until([](long, long ends) { return ends > 0; }, std::chrono::seconds(120));
        forwarded = host.count();
        grok_rates.push_back(forwarded / seconds(Clock::now() - g0));
        cpu_per_line.push_back((own_cpu_seconds() - cpu0) * 1e6 / static_cast<double>(forwarded));
        // The next round's send needs the key free again.
        for (auto const limit = Clock::now() + std::chrono::seconds(30); byo_grok::any_turn() && Clock::now() < limit;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double const cat_rate = median(cat_rates), grok_rate = median(grok_rates);

    // 3. One request's round trip over the protocol client.
    std::ofstream(root / "fake/grok.scenario") << "\n";
    auto agent = proc::spawn_guarded({ .program = grok, .args = { "agent", "stdio" }, .stdin_mode = proc::Stdio::Pipe,
        .stdout_mode = proc::Stdio::Pipe, .stderr_mode = proc::Stdio::Null });
    std::vector<double> ms;
    {
        auto in = std::make_shared<byo_grok::StdinHandle>(agent->take_stdin());
        byo_grok::Acp acp(in, agent->take_stdout());
        for (int i = 0; i < trips; ++i) {
            auto const t0 = Clock::now();
            auto r = acp.request("session/set_model", byo_grok::Json { { "sessionId", "s" }, { "modelId", "m" } }, std::chrono::seconds(5));
            ms.push_back(seconds(Clock::now() - t0) * 1000);
            if (byo_grok::failed(r)) {
                std::fprintf(stderr, "request failed: %s\n", std::get<byo_grok::AcpErr>(r).message().c_str());
                break;
            }
        }
        in->close();
    }
    proc::terminate(*agent, std::chrono::seconds(1));
    byo_grok::stop_all();
    std::sort(ms.begin(), ms.end());

    std::printf("grok session updates: %ld lines, median of %d interleaved rounds\n", lines, rounds);
    std::printf("  cat into a pipe : %9.0f lines/s (%ld lines a round)\n", cat_rate, cat_lines);
    std::printf("  to grok-event   : %9.0f lines/s (%ld events a round, start included)\n", grok_rate, forwarded);
    std::printf("  ratio           : %.2f of cat\n", grok_rate / cat_rate);
    // Less sensitive to the machine's load than the rates: the host's own
    // threads' CPU time for each forwarded line.
    std::printf("  host CPU        : %9.2f us a line (the engine's threads and the counting host)\n", median(cpu_per_line));
    if (!ms.empty())
        std::printf("request round trip (%zu requests): median %.3f ms, p99 %.3f ms\n", ms.size(), ms[ms.size() / 2],
            ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
