// HTTP fetch figures: first-chunk latency and streaming throughput from a
// local server, read by curl (the floor), by the host's HTTP client alone,
// and by the page through the bridge of the real window. The ratios to
// curl are the figures that matter.

#include "http_fetch/transfer.h"
#include "support/http_server.h"
#include "support/run.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// One local server feeds three readers in turn, with curl's medians as the divisor for the other
// two. The path /first measures latency with a stream that sends one chunk and then stalls, and
// any other path sends a fixed-size body for throughput. The page's part runs last in a separate
// process, gets the server's origin through a generated script and hands its figures back as one
// JSON line.
constexpr std::size_t big = 256u << 20;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // An empty list gives 0 instead of reading past the end; 10 samples give index 5, the sixth
    // smallest.
    return v.empty() ? 0 : v[v.size() / 2];
}

void serve(testsupport::HttpRequest const& r, testsupport::HttpConn& c)
{
    if (r.target == "/first") {
        c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        c.chunk("data: 1\n\n");
        c.peer_closed(2000); // the rest never comes while the reader stays
        return;
    }
    c.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(big) + "\r\n\r\n");
    // The blocks must add up to the declared length: 268,435,456 / 65,536 is exactly 4,096 writes.
    // A size that is not a multiple would send more than Content-Length says.
    std::string block(1 << 16, 'x');
    for (std::size_t sent = 0; sent < big; sent += block.size())
        if (!c.write(block))
            return;
}

std::string read_file(std::string const& path)
{
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened yields an empty string.
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace

int main()
{
    testsupport::HttpServer server(serve);
    auto origin = server.origin();

    // curl: time to the first byte of /first, and the rate of /big.
    std::vector<double> curl_first, curl_rate;
    for (int i = 0; i < 10; ++i) {
        // The stream does not end by itself, so -m 1 makes curl give up after a second; it still
        // prints the time to first byte. That time is in seconds, counted from the start of the
        // transfer, so launching curl is not included.
        auto r = testsupport::run({ .argv = { "/usr/bin/curl", "-s", "-o", "/dev/null", "-m", "1", "-w", "%{time_starttransfer}", origin + "/first" } });
        curl_first.push_back(std::atof(r.out.c_str()) * 1000);
    }
    for (int i = 0; i < 3; ++i) {
        auto r = testsupport::run({ .argv = { "/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{speed_download}", origin + "/big" } });
        curl_rate.push_back(std::atof(r.out.c_str()));
    }

    // The host's client alone.
    auto any = [](std::string const&) -> util::Result<void> { return {}; };
    // Each job gets its own detached thread, which nothing here joins.
    auto thread = [](std::function<void()> job) {
        std::thread(std::move(job)).detach();
        return true;
    };
    std::vector<double> core_first, core_rate;
    for (int i = 0; i < 10; ++i) {
        // Started before the transfer, so connecting counts, as it does in curl's figure.
        auto t = steady_clock::now();
        auto tr = http_fetch::Transfer::start({ .url = origin + "/first" }, any, thread);
        (void)(*tr)->wait_head();
        (void)(*tr)->read();
        core_first.push_back(duration<double, std::milli>(steady_clock::now() - t).count());
    }
    for (int i = 0; i < 3; ++i) {
        auto t = steady_clock::now();
        auto tr = http_fetch::Transfer::start({ .url = origin + "/big" }, any, thread);
        (void)(*tr)->wait_head();
        std::size_t n = 0;
        for (;;) {
            auto c = (*tr)->read();
            // Either a failed read or an empty result ends the loop; only bytes really received
            // are added to n.
            if (!c.ok() || !*c)
                break;
            n += (*c)->size();
        }
        // Bytes per second, the same unit as curl's speed_download, so the two can be divided.
        core_rate.push_back(n / duration<double>(steady_clock::now() - t).count());
    }

    auto mib = [](double bps) { return bps / (1 << 20); };
    std::printf("%-34s %12s %14s\n", "reader", "first chunk", "throughput");
    std::printf("%-34s %9.2f ms %9.0f MiB/s\n", "curl (floor)", median(curl_first), mib(median(curl_rate)));
    // The two ratios read in opposite directions: below 1 is better for latency, above 1 is better
    // for throughput.
    std::printf("%-34s %9.2f ms %9.0f MiB/s  (%.2fx, %.2fx)\n", "host client (http_fetch)", median(core_first), mib(median(core_rate)),
        median(core_first) / median(curl_first), median(core_rate) / median(curl_rate));

    char const* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("no DISPLAY: the bridge figures are skipped (run under xvfb-run)\n");
        return 0;
    }
    char dir[] = "/tmp/vz-bench-http-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    std::string script = std::string(dir) + "/bench.js";
    // The origin is put in front as a global for the page code. The temporary stream closes at the
    // end of this statement, so the script is complete before the app starts.
    std::ofstream(script) << "var API = \"" << origin << "\";\n" << read_file(VZ_SOURCE_DIR "/bench/http_fetch/bench_page.js");
    testsupport::RunOptions o;
    o.argv = { VZ_BINARY_DIR "/src/velorin-zelt-test" };
    o.env = { { "VELORIN_ZELT_TEST_SCRIPT", script }, { "VELORIN_ZELT_DATA_DIR", std::string(dir) + "/data" },
        { "VELORIN_ZELT_API_URL", origin } };
    testsupport::Running app(o);
    auto line = app.wait_line("VZ_TEST_REPORT ", 180s);
    app.signal(SIGTERM);
    app.wait(30s);
    // Done once the app has been stopped and before the report is checked, so the failure returns
    // below leave no directory behind either.
    std::filesystem::remove_all(dir);
    if (!line) {
        std::printf("no figures from the page\n%s", app.err_text().c_str());
        return 1;
    }
    // 15 is the length of the marker with its trailing space; the JSON follows directly.
    auto r = nlohmann::json::parse(line->substr(15));
    if (r.contains("error")) {
        std::printf("page error: %s\n", r["error"].dump().c_str());
        return 1;
    }
    // Both keys are required, as converting a missing one to double throws. The figures read with
    // value() fall back to 0.
    double first = r["first_ms"], rate = r["bytes_per_s"];
    std::printf("mean chunk per read: %.0f bytes\n", r.value("mean_chunk", 0.0));
    std::printf("%-34s %9.2f ms %9.0f MiB/s  (%.2fx, %.2fx)\n", "page through the bridge", first, mib(rate),
        first / median(curl_first), rate / median(curl_rate));
    std::printf("%-34s %9s    %9.0f MiB/s\n", "raw answers of 1 MiB (scheme only)", "", mib(r.value("raw_bytes_per_s", 0.0)));
    return 0;
}
