// A 200 MiB save beside the window's download hook: while save_download
// writes the file, a second thread plays the main thread and asks the hook
// for a web-view download every 16 ms (the lock both take). Prints the save's
// time and throughput beside a plain write of the same bytes (the floor),
// and the hook's slowest answer beside the 50 ms goal.
// Usage: downloads_bench [runs]   (default 3)

#include "downloads/downloads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class NullHost final : public app::Host {
public:
    void emit(std::string_view, nlohmann::json) override { }
    std::filesystem::path data_dir() const override { return "/nonexistent"; }
    bool has_window(std::string_view) const override { return true; }
    bool request_exit(int) override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    int const runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char tmpl[] = "/tmp/vz-downloads-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    std::filesystem::path dir = tmpl;
    downloads::set_downloads_dir_for_tests(dir);
    std::vector<std::uint8_t> bytes(downloads::max_bytes, 0x5a);
    NullHost host;

    std::printf("%-34s %10s %10s %14s\n", "run", "save ms", "MiB/s", "hook max ms");
    for (int run = 0; run < runs; ++run) {
        // The floor: the same bytes written to a fresh file, no lock.
        auto t0 = Clock::now();
        int fd = ::open((dir / "floor.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        for (std::size_t off = 0; fd >= 0 && off < bytes.size();) {
            ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
            if (n <= 0)
                break;
            off += static_cast<std::size_t>(n);
        }
        ::close(fd);
        double floor_ms = ms_since(t0);
        std::filesystem::remove(dir / "floor.bin");

        std::atomic<bool> saving { true };
        double worst = 0;
        int asked = 0;
        std::thread main_thread([&] {
            while (saving) {
                auto t = Clock::now();
                downloads::DownloadEvent ev { downloads::DownloadEvent::Kind::Requested, "https://x.example/" + std::to_string(asked), "a.bin", false };
                downloads::on_download(host, ev);
                downloads::DownloadEvent end { downloads::DownloadEvent::Kind::Finished, ev.url, {}, false };
                downloads::on_download(host, end);
                worst = std::max(worst, ms_since(t));
                ++asked;
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        });
        app::Request r;
        r.body = bytes;
        r.headers = { { "x-name", "buyuk.bin" } };
        auto t1 = Clock::now();
        auto saved = downloads::save_download(std::move(r));
        double save_ms = ms_since(t1);
        saving = false;
        main_thread.join();
        if (!saved) {
            std::printf("save failed: %s\n", saved.message().c_str());
            break;
        }
        std::filesystem::remove(saved.value());
        double mib = downloads::max_bytes / 1048576.0;
        std::printf("%-34s %10.0f %10.0f %14s\n", "plain write (floor)", floor_ms, mib / (floor_ms / 1000), "-");
        std::printf("%-34s %10.0f %10.0f %14.2f  (goal: under 50; %d asks)\n", "save_download + hook every 16 ms", save_ms,
            mib / (save_ms / 1000), worst, asked);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
