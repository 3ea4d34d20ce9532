// The web view's download hook: free destinations that count downloads in
// flight, the duplicate rule and the "zelt-download" events.

#include "downloads/downloads.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace fs = std::filesystem;
using namespace downloads;

namespace {

class Host final : public app::Host {
public:
    void emit(std::string_view event, nlohmann::json payload) override
    {
        std::lock_guard lock(m);
        events.push_back({ { "event", std::string(event) }, { "payload", std::move(payload) } });
    }
    std::filesystem::path data_dir() const override { return "/nonexistent"; }
    bool has_window(std::string_view) const override { return true; }
    bool request_exit(int) override { return true; }
    std::mutex m;
    std::vector<nlohmann::json> events;
};

DownloadEvent requested(std::string url, std::string proposed)
{
    return { DownloadEvent::Kind::Requested, std::move(url), std::move(proposed), false };
}
DownloadEvent finished(std::string url, fs::path path, bool ok)
{
    return { DownloadEvent::Kind::Finished, std::move(url), std::move(path), ok };
}
nlohmann::json done(nlohmann::json path, std::string name, bool ok)
{
    return { { "event", "zelt-download" }, { "payload", { { "path", path }, { "name", name }, { "ok", ok } } } };
}

} // namespace

TEST(Hook, DuplicatesAreRefusedAndEveryDownloadReportsOnce)
{
    testsupport::TempDir tmp("vz-downloads");
    auto dir = fs::path(tmp.path()) / "dl";
    set_downloads_dir_for_tests(dir);
    Host host;

    // Two downloads of one name get two destinations while both are in
    // flight, though neither file exists yet.
    auto a = requested("https://x.example/a", "/tmp/elsewhere/rapor.pdf");
    ASSERT_TRUE(on_download(host, a));
    EXPECT_EQ(a.destination, dir / "rapor.pdf");
    auto b = requested("https://x.example/b", "rapor.pdf");
    ASSERT_TRUE(on_download(host, b));
    EXPECT_EQ(b.destination, dir / "rapor (1).pdf");
    // A save of the page takes neither name either.
    EXPECT_EQ(write_new(dir, "rapor.pdf", "x").value(), dir / "rapor (2).pdf");

    // The same address again while in flight: refused, reported at once.
    auto dup = requested("https://x.example/a", "../kötü\x01.pdf");
    EXPECT_FALSE(on_download(host, dup));
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0], done(nullptr, "kötü_.pdf", false));
    // Its own failed end says nothing more.
    auto dup_end = finished("https://x.example/a", {}, false);
    EXPECT_TRUE(on_download(host, dup_end));
    EXPECT_EQ(host.events.size(), 1u);

    // The first completes with its own event and the recorded path.
    std::ofstream(dir / "rapor.pdf") << "x";
    auto a_end = finished("https://x.example/a", {}, true);
    EXPECT_TRUE(on_download(host, a_end));
    auto b_end = finished("https://x.example/b", dir / "rapor (1).pdf", false);
    EXPECT_TRUE(on_download(host, b_end));
    ASSERT_EQ(host.events.size(), 3u);
    EXPECT_EQ(host.events[1], done((dir / "rapor.pdf").string(), "rapor.pdf", true));
    EXPECT_EQ(host.events[2], done((dir / "rapor (1).pdf").string(), "rapor (1).pdf", false));

    // Nothing is in flight any more: the address may start again.
    auto again = requested("https://x.example/a", "rapor.pdf");
    EXPECT_TRUE(on_download(host, again));
    EXPECT_EQ(again.destination, dir / "rapor (1).pdf");
    auto again_end = finished("https://x.example/a", {}, false);
    on_download(host, again_end);

    // Without a folder the download is refused silently.
    std::ofstream(fs::path(tmp.path()) / "file") << "x";
    set_downloads_dir_for_tests(fs::path(tmp.path()) / "file");
    auto c = requested("https://x.example/c", "c.pdf");
    EXPECT_FALSE(on_download(host, c));
    EXPECT_EQ(host.events.size(), 4u);
    set_downloads_dir_for_tests({});
}
