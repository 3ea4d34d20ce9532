// Prints two figures of the Codex engine, never pass/fail:
//  - a JSON-RPC request's round trip through the kit's channel to the fake
//    app-server and back (median and p99);
//  - notification lines per second from the fake app-server to
//    "codex-event" (through the engine's reader, rewrite and an app::Host
//    that counts events), beside the same fake's output read by `cat`.

#include "byo_codex/codex.h"
#include "engine_kit/jsonrpc.h"
#include "engine_kit/line_reader.h"
#include "engine_kit/login_shell.h"
#include "proc/probe.h"
#include "proc/signals.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "support/counting_host.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

namespace fs = std::filesystem;
namespace rpc = engine_kit::jsonrpc;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

int main()
{
    proc::init_process_signals();
    char pattern[] = "/tmp/vz-codex-bench-XXXXXX";
    // mkdtemp replaces the X's in place and returns the same buffer, so pattern has to be a
    // writable array and not a pointer to a literal.
    fs::path const root = ::mkdtemp(pattern);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "fake");
    // The link gives the fake agent the name codex, and its directory stands first in the path set
    // next, ahead of /usr/bin.
    fs::create_symlink(VZ_FAKE_AGENT, root / "bin/codex");
    engine_kit::set_login_shell_path((root / "bin").string() + ":/usr/bin:/bin");
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("VELORIN_ZELT_MCP_URL", "https://mcp.test.invalid/mcp", 1);
    std::string const codex = (root / "bin/codex").string();

    // Round trip.
    {
        proc::Command c { .program = codex, .args = { "app-server" } };
        // Both ends must be pipes, because take_stdin and take_stdout below hand them to the
        // channel and to the line reader.
        c.stdin_mode = c.stdout_mode = proc::Stdio::Pipe;
        auto child = proc::spawn_guarded(c);
        if (!child) {
            std::fprintf(stderr, "start failed: %s\n", child.message().c_str());
            return 1;
        }
        auto channel = rpc::Channel::start(child->take_stdin());
        // The reader closes the loop for the calls below: a line that parses as a response is
        // passed to resolve, other kinds are dropped, and the end of output closes the channel.
        // Both callbacks capture channel by copy, so they do not depend on this block's local
        // variable.
        engine_kit::start_line_reader(child->take_stdout(),
            engine_kit::LineReaderOptions {
                .on_line = [channel](std::string_view line) {
                    auto in = rpc::parse_incoming(line);
                    if (in.kind == rpc::Incoming::Kind::Response)
                        channel->resolve(in);
                },
                .on_end = [channel] { channel->close("closed"); },
            });
        std::vector<double> times;
        // Calls run one at a time, so each figure is a single request's latency and not
        // throughput. The first failed call ends the loop, and the figures then cover the calls
        // that succeeded before it.
        for (int i = 0; i < 3000; ++i) {
            auto t0 = Clock::now();
            auto r = channel->call("account/rateLimits/read", rpc::Json::object(), 5s);
            if (!r.ok())
                break;
            times.push_back(seconds(Clock::now() - t0) * 1e6);
        }
        std::sort(times.begin(), times.end());
        // With all 3000 calls done, the median is element 1500 and p99 element 2970 of the sorted
        // times. Both indexes stay below the size for any non-empty list.
        if (!times.empty())
            std::printf("json-rpc round trip: %zu calls, median %.1f us, p99 %.1f us\n", times.size(), times[times.size() / 2],
                times[times.size() * 99 / 100]);
        channel->close("closed");
        proc::terminate(*child, 500ms);
    }

    // Notification lines per second.
    long const burst = 200000;
    // The temporary stream is closed at the end of this statement, so the scenario is on disk
    // before codex_send is called.
    std::ofstream(root / "fake/codex.scenario") << "burst=" << burst << "\n";
    ::setenv("VZ_FAKE_DIR", (root / "fake").c_str(), 1);
    bench_support::CountingHost host(bench_support::line_starts_with("{\"type\":\"turn.completed\""));
    host.dir = root / "data";
    // The clock starts before the send, so the engine's time includes starting the child, as the
    // cat time below includes starting its shell.
    auto t0 = Clock::now();
    auto sent = byo_codex::codex_send(host, "local-bench", std::nullopt, "x", "https://mcp.test.invalid/mcp", std::nullopt,
        "hi", std::nullopt, std::nullopt);
    if (!sent) {
        std::fprintf(stderr, "send failed: %s\n", sent.message().c_str());
        return 1;
    }
    host.wait_until([](long, long ends) { return ends > 0; }, 120s);
    double const engine_s = seconds(Clock::now() - t0);
    // The count is read before stop_all, so events caused by stopping are not in it.
    long const events = host.count();
    byo_codex::stop_all();

    // The raw literals hold the JSON, while each "\\n" is an ordinary literal that yields a
    // backslash and an n. The shell's printf turns these into newlines, one request a line. The
    // text sits in single quotes and is printf's format, so it must contain neither a single quote
    // nor a percent sign.
    std::string const input = R"({"id":1,"method":"initialize","params":{}})" "\\n"
                              R"({"id":2,"method":"thread/start","params":{}})" "\\n"
                              R"({"id":3,"method":"turn/start","params":{}})" "\\n";
    auto t1 = Clock::now();
    auto r = proc::run_with_timeout(proc::Command { .program = "/bin/sh",
                                        .args = { "-c", "printf '" + input + "' | '" + codex + "' app-server | cat > /dev/null" } },
        std::nullopt, 120s);
    double const cat_s = seconds(Clock::now() - t1);
    (void)r;
    std::printf("notifications to codex-event: %ld lines in %.3f s (%.0f lines/s)\n", events, engine_s, events / engine_s);
    // This rate uses the configured burst, since nothing counts the lines cat reads; the engine's
    // rate above uses the events the host counted.
    std::printf("same fake read by cat:        %ld lines in %.3f s (%.0f lines/s)\n", burst, cat_s, burst / cat_s);
    // This compares times, not rates: 1.0 s for the engine against 0.5 s for cat prints 2.00, so
    // lower is better for the engine.
    std::printf("ratio engine/cat time:        %.2f\n", engine_s / cat_s);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
