// Minisign signatures of update packages, made with a throw-away key.

#include "minisign.h"
#include "support/temp_dir.h"
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using plugintest::MinisignKey;

TEST(UpdateSignature, OnlyTheKeysOwnUntamperedSignaturePasses)
{
    testsupport::TempDir dir("vz-minisign");
    std::string content = "package bytes \x01\x02";
    auto file = dir.write("pkg.tar.gz", content, 0600);
    MinisignKey key, other;
    MinisignKey same_id = other;
    // Only the id is copied; the secret stays that of `other`. The id comparison therefore passes,
    // and the signature check itself has to refuse it.
    same_id.key_id = key.key_id; // another key claiming our id

    auto swap_line = [](std::string text, int index, std::string const& line) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        lines[index] = line;
        std::string out;
        for (auto const& l : lines)
            out += l + "\n";
        return out;
    };
    auto good = key.signature_text(content);
    struct Case {
        char const* what;
        std::string signature;
        std::string error; // "" : passes
    } const cases[] = {
        { "prehashed", updater::base64_encode(good), "" },
        { "prehashed, as text", good, "" },
        { "legacy", updater::base64_encode(key.signature_text(content, false)), "" },
        { "legacy, another file", key.signature_text(content + "x", false), "the update package's signature does not match" },
        { "legacy, another key with our id", same_id.signature_text(content, false), "the update package's signature does not match" },
        { "legacy, trusted comment changed", swap_line(key.signature_text(content, false), 2, "trusted comment: x"),
            "the signature's trusted comment does not match" },
        { "another key", other.signature_text(content), "the signature was made with another key" },
        { "another key with our id", same_id.signature_text(content), "the update package's signature does not match" },
        { "another file", key.signature_text(content + "x"), "the update package's signature does not match" },
        { "trusted comment changed", swap_line(good, 2, "trusted comment: timestamp:2 file:evil"), "the signature's trusted comment does not match" },
        { "not base64", "%%%", "the signature is not valid base64" },
        { "cut short", swap_line(good, 1, "RUQ="), "the signature is not a minisign signature" },
    };
    for (auto const& c : cases) {
        // The public key goes in as base64 of its whole file text. The signature may come either
        // in that wrapped form or as plain text, and the first two cases cover both.
        auto r = updater::verify(file, c.signature, updater::base64_encode(key.public_text()));
        EXPECT_EQ(r.ok() ? std::string() : r.message(), c.error) << c.what;
    }
}

namespace {

// Finds the line that starts with `field` and returns its number in KiB. For a line like "VmRSS:
// 1234 kB", stoull skips the blanks and stops at the unit. A field that is not there gives 0.
std::uint64_t status_kib(char const* field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

} // namespace

// A legacy signature covers the whole file, yet checking it reads the file
// in pieces: the peak resident size does not grow with the package.
TEST(UpdateSignature, ALegacySignatureIsCheckedWithoutHoldingThePackage)
{
    testsupport::TempDir dir("vz-minisign");
    std::size_t const size = 192u << 20;
    MinisignKey key;
    std::string signature;
    {
        // The block releases the content before the measurement starts, so the 192 MiB held for
        // signing do not count as memory in use by the check.
        std::string content(size, '\0');
        content[size / 3] = 'v';
        signature = key.signature_text(content, false);
        std::ofstream(dir / "big.tar.gz", std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // The temporary stream is closed at the end of this statement, so the "5" has reached the
    // kernel before the next line reads the status.
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    auto before = status_kib("VmRSS:");
    // Without a working reset the peak still includes the content from the block above, far more
    // than 16 MiB over the current size, and the test would blame verify for it.
    if (status_kib("VmHWM:") > before + (16u << 10))
        GTEST_SKIP() << "this system cannot reset the peak resident size";
    auto r = updater::verify(dir / "big.tar.gz", signature, updater::base64_encode(key.public_text()));
    EXPECT_TRUE(r.ok()) << r.message();
    auto peak = status_kib("VmHWM:");
    // A missing field reads as 0, and the comparison below would then pass without having measured
    // anything.
    ASSERT_GT(peak, 0u);
    // The min keeps the unsigned subtraction from wrapping when the peak is below `before`; the
    // growth then counts as 0. The limit of 32 MiB is a sixth of the package, so holding the whole
    // file would exceed it.
    EXPECT_LT(peak - std::min(peak, before), 32u << 10) << "peak " << peak << " KiB, before " << before << " KiB";
}

TEST(UpdateSignature, PlainHttpIsRefusedUnlessATestAllowsLoopback)
{
    struct Case {
        char const* url;
        bool product, test;
    } const cases[] = {
        { "https://velorin.ai/zelt/latest.json", true, true },
        { "http://velorin.ai/zelt/latest.json", false, false },
        { "http://127.0.0.1:8080/latest.json", false, true },
        { "http://127.0.0.1.evil.example/latest.json", false, false },
        { "file:///tmp/latest.json", false, false },
    };
    for (auto const& c : cases) {
        // The switch is global to the process, so each URL is asked about with it off and then on.
        updater::allow_loopback_http_for_tests(false);
        EXPECT_EQ(updater::transport_allowed(c.url), c.product) << c.url;
        updater::allow_loopback_http_for_tests(true);
        EXPECT_EQ(updater::transport_allowed(c.url), c.test) << c.url;
    }
    updater::allow_loopback_http_for_tests(false);
    // With loopback off, the one endpoint given is refused, and the caller sees the general "no
    // valid release" text.
    auto r = updater::fetch_manifest({ "http://127.0.0.1:9/latest.json" });
    EXPECT_EQ(r.message(), updater::no_valid_release_text);
}
