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

    // 1. The fake's turn through cat into a pipe, counted by lines.
    std::string const requests = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}\n)"
                                 R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{}}\n)"
                                 R"({"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{}}\n)";
    auto const c0 = Clock::now();
    auto piped = proc::spawn({ .program = "/bin/sh",
        .args = { "-c", "printf '" + requests + "' | \"$0\" agent stdio | cat", grok },
        .stdout_mode = proc::Stdio::Pipe });
    long const cat_lines = bench_support::count_lines(piped->stdout_pipe().get());
    (void)piped->wait();
    double const cat_s = seconds(Clock::now() - c0);

    // 2. The same turn through the engine to "grok-event".
    bench_support::CountingHost host(bench_support::exited);
    host.dir = root / "data";
    auto const g0 = Clock::now();
    auto sent = byo_grok::grok_send(host, "local-bench", std::nullopt, std::nullopt, std::nullopt, "", "https://mcp.bench.invalid/mcp",
        std::nullopt, "ping");
    if (!sent.ok()) {
        std::fprintf(stderr, "send failed: %s\n", sent.message().c_str());
        return 1;
    }
    host.wait_until([](long, long ends) { return ends > 0; }, std::chrono::seconds(120));
    double const grok_s = seconds(Clock::now() - g0);
    long const forwarded = host.count();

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

    std::printf("grok session updates: %ld lines\n", lines);
    std::printf("  cat into a pipe : %9.0f lines/s (%ld lines in %.3f s)\n", cat_lines / cat_s, cat_lines, cat_s);
    std::printf("  to grok-event   : %9.0f lines/s (%ld events in %.3f s, start included)\n", forwarded / grok_s, forwarded, grok_s);
    std::printf("  ratio           : %.2f of cat\n", (forwarded / grok_s) / (cat_lines / cat_s));
    if (!ms.empty())
        std::printf("request round trip (%zu requests): median %.3f ms, p99 %.3f ms\n", ms.size(), ms[ms.size() / 2],
            ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
