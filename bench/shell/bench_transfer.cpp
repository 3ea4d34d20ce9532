// Large transfers between page and host in the real window beside a bare
// WebKitGTK window's scheme: 10 and 100 MiB host -> page (a raw answer) and
// page -> host (a raw body), in rounds that alternate the two windows.
// Prints each side's rate (median of the rounds) and the host process's
// resident memory before, at the peak of and after each transfer.

#include "support/rss.h"
#include "support/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Odd, so the median below is one round's own figure: of five sorted values it takes index 2.
constexpr int rounds = 5;

// One transfer's figures. The rate, the level before and the peak are filled when the page reports
// the transfer, the level after only at the mark that follows.
struct Figures {
    double mib_per_s = 0;
    long before_kib = 0, peak_kib = 0, after_kib = 0;
};

// Per transfer ("down 10", "up 100"), one entry per round.
using Results = std::map<std::string, std::vector<Figures>>;

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values, an empty list 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Watches one process's resident memory and keeps its highest value since
// the last reset.
class PeakWatch {
public:
    // The thread starts inside the initialiser list, so m_thread must stay the last member: m_pid,
    // m_stop and m_peak are then set before the loop reads them.
    explicit PeakWatch(int pid)
        : m_pid(pid)
        , m_thread([this] {
            while (!m_stop) {
                long now = bench_support::rss_kib(m_pid);
                long seen = m_peak.load();
                // A failed exchange reloads `seen`, so the loop ends once `now` is stored or is no
                // longer the higher value.
                while (now > seen && !m_peak.compare_exchange_weak(seen, now)) { }
                // A rise and fall between two samples goes unseen.
                std::this_thread::sleep_for(1ms);
            }
        })
    {
    }
    ~PeakWatch()
    {
        // Must come before the join, which would otherwise wait on an endless loop.
        m_stop = true;
        m_thread.join();
    }
    // Starts from the current level, not zero, so a transfer that adds no memory shows its peak at
    // that level.
    void reset(long now) { m_peak = now; }
    long peak() const { return m_peak; }

private:
    int m_pid;
    std::atomic<bool> m_stop { false };
    std::atomic<long> m_peak { 0 };
    std::thread m_thread;
};

// A file that can't be opened gives an empty string.
std::string read_text(std::string const& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs one window through the page's transfers, adding its figures to `out`.
bool run_once(testsupport::RunOptions options, Results& out, char const* side)
{
    testsupport::Running p(options);
    bool ok = true;
    {
        // Scoped to this block so the sampling thread is joined before the process is told to end.
        PeakWatch watch(p.pid());
        std::string key;
        Figures current;
        long before = 0;
        // The page sends a mark, a transfer's figures, a mark and so on, up to a mark with "end".
        // Each mark closes the transfer before it and opens the next.
        for (;;) {
            auto line = p.wait_line("VZ_TEST_REPORT ", 300s);
            if (!line) {
                std::printf("%s: no figures from the page\n%s", side, p.err_text().c_str());
                ok = false;
                break;
            }
            // 15 is the length of "VZ_TEST_REPORT ". With exceptions off, bad JSON comes back as a
            // discarded value, handled below.
            auto j = nlohmann::json::parse(line->substr(15), nullptr, false);
            if (j.is_discarded() || j.contains("error")) {
                std::printf("%s: page error: %s\n", side, line->c_str());
                ok = false;
                break;
            }
            if (j.value("mark", false)) {
                long now = bench_support::rss_kib(p.pid());
                // Empty at the first mark, when there is no transfer to close yet.
                if (!key.empty()) {
                    current.after_kib = now;
                    out[key].push_back(current);
                    key.clear();
                }
                // Checked after the block above, so the last transfer is stored before the loop
                // ends.
                if (j.value("end", false))
                    break;
                before = now;
                watch.reset(now);
                continue;
            }
            double const mib = j.value("mib", 0);
            double const bytes = j.value("bytes", 0.0);
            // Both sides are whole numbers a double holds exactly (10 MiB is 10485760), so they
            // compare exactly. A mismatch is only printed; the figures still count.
            if (bytes != mib * (1 << 20))
                std::printf("%s: %s %.0f MiB moved %.0f bytes\n", side, j.value("dir", "").c_str(), mib, bytes);
            key = j.value("dir", "") + " " + std::to_string(static_cast<int>(mib));
            // The rate comes from the bytes really moved: 104857600 bytes in 0.5 s give 200 MiB/s.
            current = { bytes / (1 << 20) / j.value("secs", 1.0), before, watch.peak(), 0 };
        }
    }
    p.signal(SIGTERM);
    p.wait(30s);
    return ok;
}

} // namespace

int main()
{
    char const* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("no DISPLAY: run under xvfb-run\n");
        return 0;
    }
    char tmpl[] = "/tmp/vz-bench-transfer-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    std::string const dir = tmpl;
    std::string const page = read_text(VZ_SOURCE_DIR "/bench/shell/transfer_page.js");
    std::string const app_script = dir + "/app.js";
    // The app's side needs report, down and up defined ahead of the shared page script; the bare
    // window puts its own versions in front, so its file holds the page alone. The bridge is
    // polled for about 10 s (400 times 25 ms). The temporary stream closes at the end of the
    // statement, so the file is complete before a window reads it.
    std::ofstream(app_script) << R"JS(
const report = (figures) => fetch('zelt://localhost/__zelt/invoke/__test_report', {
  method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: JSON.stringify(figures),
});
const bridge = async () => {
  for (let i = 0; i < 400 && !window.__zeltTestBridge; i++) await new Promise((r) => setTimeout(r, 25));
  if (!window.__zeltTestBridge) throw new Error('no bridge');
  return window.__zeltTestBridge;
};
const down = async (n) => (await (await bridge()).invoke('__test_bytes', { n })).byteLength;
const up = async (bytes) => (await (await bridge()).invokeRaw('__test_bytes', bytes)).received;
)JS" << page;
    std::string const floor_script = dir + "/floor.js";
    std::ofstream(floor_script) << page;

    Results app, bare;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        std::string const data = dir + "/data" + std::to_string(round);
        // A failure in the app's window skips the bare one and ends the rounds; the table still
        // shows what was gathered.
        ok = run_once({ .argv = { VZ_BINARY_DIR "/src/velorin-zelt-test" },
                          .env = { { "VELORIN_ZELT_DATA_DIR", data }, { "VELORIN_ZELT_TEST_SCRIPT", app_script } } },
                 app, "window")
            && run_once({ .argv = { VZ_FLOOR_WINDOW, floor_script } }, bare, "bare window");
    }
    std::filesystem::remove_all(dir);

    auto mib_of = [](double kib) { return kib / 1024.0; };
    auto med = [](std::vector<Figures> const& v, auto field) {
        std::vector<double> x;
        for (auto const& f : v)
            x.push_back(static_cast<double>(f.*field));
        return median(x);
    };
    std::printf("medians of %d rounds; memory is the host process's resident MiB before / peak / after\n", rounds);
    std::printf("%-20s %12s %12s %7s   %-21s %-21s\n", "transfer", "window", "bare window", "ratio", "window memory", "bare window memory");
    for (char const* way : { "down", "up" }) {
        for (int mib : { 10, 100 }) {
            std::string const key = std::string(way) + " " + std::to_string(mib);
            // Indexing adds an empty list for a transfer never recorded, which the check below
            // skips.
            auto const& a = app[key];
            auto const& b = bare[key];
            if (a.empty() || b.empty())
                continue;
            double const ra = med(a, &Figures::mib_per_s), rb = med(b, &Figures::mib_per_s);
            std::printf("%-12s %3d MiB %6.0f MiB/s %6.0f MiB/s %6.2fx   %5.0f / %5.0f / %5.0f   %5.0f / %5.0f / %5.0f\n",
                key[0] == 'd' ? "host -> page" : "page -> host", mib, ra, rb, rb > 0 ? ra / rb : 0.0, mib_of(med(a, &Figures::before_kib)),
                mib_of(med(a, &Figures::peak_kib)), mib_of(med(a, &Figures::after_kib)), mib_of(med(b, &Figures::before_kib)),
                mib_of(med(b, &Figures::peak_kib)), mib_of(med(b, &Figures::after_kib)));
        }
    }
    std::printf("goal: at least 0.95x the bare window; the window's memory back to its level before the transfer\n");
    // The exit code tells only whether the runs completed; the goal is printed, not enforced.
    return ok ? 0 : 1;
}
