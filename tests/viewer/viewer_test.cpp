// "viewer_open": which addresses open, with which title, and what reaches
// the window shell.

#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Records what viewer_open hands to the window shell and reports success. The other overrides are
// there only because a host must have them.
class WindowHost final : public app::Host {
public:
    void emit(std::string_view, nlohmann::json) override { }
    std::filesystem::path data_dir() const override { return "/nonexistent"; }
    bool has_window(std::string_view) const override { return false; }
    bool request_exit(int) override { return true; }
    util::Result<void> open_source_window(std::string const& url, std::string const& title) override
    {
        opened.emplace_back(url, title);
        return {};
    }
    std::vector<std::pair<std::string, std::string>> opened;
};

} // namespace

// No row says which branch it expects. The result text decides: a refused address yields the bare
// message, which cannot equal an expected "url | title", and the reverse holds too.
TEST(ViewerOpen, AddressesTitlesAndRefusals)
{
    struct Case {
        std::string url;
        std::optional<std::string> title;
        std::string result; // an error text, or "url | title"
    };
    // Longer than the 60 characters that the window title keeps of a caller's title.
    std::string const hundred(100, 'k');
    std::vector<Case> cases {
        { "https://www.yargitay.gov.tr/karar?id=1", std::nullopt, "https://www.yargitay.gov.tr/karar?id=1 | yargitay.gov.tr" },
        { "HTTPS://WWW.www.Example.COM", "   ", "https://www.www.example.com/ | example.com" },
        { "https://example.com/a", hundred, "https://example.com/a | example.com \u00B7 " + std::string(60, 'k') },
        { "https://example.com/a", "  Başlık", "https://example.com/a | example.com \u00B7   Başlık" },
        { "https://example.com:443/x", std::nullopt, "https://example.com/x | example.com" },
        { "https://example.com:8443/x", std::nullopt, "https://example.com:8443/x | example.com" },
        { "https://user@örnek.com/", std::nullopt, "https://xn--rnek-4qa.com/ | xn--rnek-4qa.com" },
        { "http://example.com", std::nullopt, "yalnız https açılır" },
        { "mailto:av@example.com", std::nullopt, "yalnız https açılır" },
        { "zelt://localhost/index.html", std::nullopt, "yalnız https açılır" },
        { "javascript:alert(1)", std::nullopt, "yalnız https açılır" },
        { "/relative/path", std::nullopt, "geçersiz adres" },
        { "example.com", std::nullopt, "geçersiz adres" },
        { "https://", std::nullopt, "geçersiz adres" },
        { "https://exa mple.com", std::nullopt, "geçersiz adres" },
        { "https://example.com:99999", std::nullopt, "geçersiz adres" },
        { "", std::nullopt, "geçersiz adres" },
    };
    for (auto const& c : cases) {
        // A new host for each row, so that the count of one below is about this address alone.
        WindowHost host;
        auto r = viewer::viewer_open(host, c.url, c.title);
        if (r.ok()) {
            ASSERT_EQ(host.opened.size(), 1u) << c.url;
            EXPECT_EQ(host.opened[0].first + " | " + host.opened[0].second, c.result) << c.url;
        } else {
            EXPECT_EQ(r.message(), c.result) << c.url;
            // A refused address must not reach the shell at all.
            EXPECT_TRUE(host.opened.empty()) << c.url;
        }
    }
}

TEST(ViewerOpen, WithoutAWindowShellTheHostAnswersItsError)
{
    // Leaves open_source_window as the base class has it, so the message comes from app::Host and
    // passes through viewer_open unchanged.
    class Bare final : public app::Host {
    public:
        void emit(std::string_view, nlohmann::json) override { }
        std::filesystem::path data_dir() const override { return "/nonexistent"; }
        bool has_window(std::string_view) const override { return false; }
        bool request_exit(int) override { return true; }
    } host;
    EXPECT_EQ(viewer::viewer_open(host, "https://example.com", std::nullopt).message(), "Kaynak penceresi açılamadı.");
}
