// The compiled-in configuration and its settings.

#include "app/config.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <map>

using namespace app;

namespace {

// Checks the built-in identity, window and update settings, the version parser and its ordering,
// and which environment values may change them. env_of() stands in for the process environment, so
// load_settings() sees exactly the variables a test lists. Tests that pass true as its second
// argument show the update overrides taking effect; those that leave it out show the compiled
// endpoints and key staying in force. base64_decode() serves the key test, which unpacks the
// update key layer by layer.
EnvLookup env_of(std::map<std::string, std::string> vars)
{
    // The map is captured by copy, so the lookup stays valid after env_of() has returned. A
    // variable set to an empty text is reported as not set.
    return [vars](char const* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end() || it->second.empty())
            return std::nullopt;
        return it->second;
    };
}

// Strict: the whole text must be base64 of the standard alphabet with padding, and no blanks or
// line ends are skipped. Failure gives an empty string, which the callers notice through their
// next check. The buffer is as long as the text, which is always enough because four characters
// carry at most three bytes.
std::string base64_decode(std::string const& text)
{
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.c_str(), text.size(), nullptr,
            &len, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return {};
    out.resize(len);
    return out;
}

} // namespace

TEST(Config, Identity)
{
    auto const& c = config();
    EXPECT_EQ(c.product_name, "velorin");
    EXPECT_EQ(c.identifier, "ai.velorin.zelt");
    // The text and the parsed numbers below are checked separately, so a version bump has to
    // change both here.
    EXPECT_EQ(c.version, "0.1.58");
    EXPECT_EQ(c.semver.major, 0u);
    EXPECT_EQ(c.semver.minor, 1u);
    EXPECT_EQ(c.semver.patch, 58u);
    EXPECT_TRUE(c.semver.pre.empty());
    EXPECT_EQ(c.package_name, "velorin-zelt");
    EXPECT_FALSE(c.freeze_prototype);
}

TEST(Config, TheOneMainWindow)
{
    auto const& c = config();
    ASSERT_EQ(c.windows.size(), 1u);
    auto w = main_window_config(c.windows);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->label, "main");
    EXPECT_FALSE(w->create);
    EXPECT_EQ(w->url, "index.html");
    EXPECT_EQ(w->title, "velorin");
    EXPECT_EQ(w->width, 1360.0);
    EXPECT_EQ(w->height, 860.0);
    EXPECT_EQ(w->min_width, 1100.0);
    EXPECT_EQ(w->min_height, 640.0);
    EXPECT_FALSE(w->max_width || w->max_height || w->x || w->y || w->theme);
    EXPECT_EQ(w->title_bar_style, TitleBarStyle::Overlay);
    EXPECT_TRUE(w->hidden_title);
    EXPECT_FALSE(w->drag_drop_enabled);
    EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable);
    EXPECT_TRUE(w->focus && w->visible && w->decorations && w->shadow);
    EXPECT_FALSE(w->fullscreen || w->maximized || w->center || w->transparent || w->always_on_top);
    EXPECT_FALSE(w->devtools || w->incognito || w->zoom_hotkeys_enabled);
}

TEST(Config, MainWindowLookup)
{
    auto missing = main_window_config({});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "main window config missing");

    // The label is matched with its letter case, so "Main" does not count as the main window.
    WindowConfig other;
    other.label = "Main";
    EXPECT_EQ(main_window_config({ other }).message(), "main window config missing");

    WindowConfig first, second;
    first.label = second.label = "main";
    first.title = "first";
    second.title = "second";
    // With two windows of the same label the earlier one wins, and the "Main" entry before them is
    // passed over.
    EXPECT_EQ(main_window_config({ other, first, second })->title, "first");
}

TEST(Config, SemanticVersions)
{
    // The suffixes are stored without their `-` and `+`, and a dot inside them stays part of the
    // text.
    auto v = parse_semver("1.2.3-rc.1+build.5");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->pre, "rc.1");
    EXPECT_EQ(v->build, "build.5");
    // Exactly three numbers are required, without leading zeros or a `v` in front, and a `-` or
    // `+` must be followed by something.
    for (char const* bad : { "", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "v1.2.3", "1..3" })
        EXPECT_FALSE(parse_semver(bad).ok()) << bad;
}

TEST(Config, VersionPrecedence)
{
    struct Case {
        char const* lower;
        char const* higher;
    };
    // Numbers compare by value and not as text, so 9 comes before 10 and beta.2 before beta.11. A
    // pre-release comes before its release, a shorter list of identifiers before a longer one with
    // the same start, and a number before a word. The last two rows hold numbers too large for a
    // 64-bit integer.
    Case const cases[] = {
        { "1.2.3", "1.2.4" },
        { "1.9.0", "1.10.0" },
        { "2.0.0-rc.1", "2.0.0" },
        { "1.0.0-alpha", "1.0.0-alpha.1" },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta" },
        { "1.0.0-beta.2", "1.0.0-beta.11" },
        { "1.0.0-rc.1", "1.0.0-rc.99999999999999999999999999" }, // beyond 64 bits
        { "1.0.0-rc.99999999999999999999998", "1.0.0-rc.99999999999999999999999" },
    };
    // A text that does not parse is reported here and replaced by an empty version, so value() is
    // never called on an error.
    auto v = [](char const* text) {
        auto r = parse_semver(text);
        EXPECT_TRUE(r.ok()) << text;
        return r.ok() ? r.value() : SemVer {};
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        EXPECT_EQ(compare_semver(v(c.lower), v(c.higher)), -1);
        // Both directions and equality are checked, so a comparison that always answered -1 could
        // not pass.
        EXPECT_EQ(compare_semver(v(c.higher), v(c.lower)), 1);
        EXPECT_EQ(compare_semver(v(c.higher), v(c.higher)), 0);
    }
    // Build metadata takes no part in the ordering: versions that differ only after the `+` are
    // equal.
    EXPECT_EQ(compare_semver(v("1.0.0+a"), v("1.0.0+b")), 0);
}

TEST(Settings, BuiltInDefaults)
{
    Settings s = load_settings(env_of({}));
    EXPECT_EQ(s.website_url, "https://velorin.ai");
    EXPECT_EQ(s.api_url, "https://api.velorin.ai");
    std::vector<std::string> endpoints = { "https://velorin.ai/zelt/latest.json",
        "https://storage.googleapis.com/velorin-zelt-releases/latest.json" };
    EXPECT_EQ(s.updater.endpoints, endpoints);
    // Comparing the dumped text of an ordered object also fixes the key order, endpoints before
    // pubkey, and shows that these two are the only keys written.
    EXPECT_EQ(s.updater.to_json().dump(), nlohmann::ordered_json({ { "endpoints", endpoints }, { "pubkey", s.updater.pubkey } }).dump());
}

TEST(Settings, TheUpdateKeyIsAMinisignPublicKey)
{
    // sodium_init() answers 1 when the library is already set up and -1 on failure, so anything
    // from 0 up is fine.
    ASSERT_GE(sodium_init(), 0);
    std::string key = load_settings(env_of({})).updater.pubkey;
    ASSERT_EQ(key.size(), 152u);
    // The setting is base64 around a two-line text: a comment line, then a second base64 line with
    // the key itself.
    std::string text = base64_decode(key);
    auto nl = text.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string comment = text.substr(0, nl);
    std::string line = text.substr(nl + 1);
    ASSERT_TRUE(line.ends_with('\n'));
    // base64_decode() accepts no line end, so it has to go before the second decoding.
    line.pop_back();
    ASSERT_TRUE(comment.starts_with("untrusted comment: minisign public key "));

    std::string raw = base64_decode(line);
    ASSERT_EQ(raw.size(), 42u); // "Ed", key id, Ed25519 public key
    EXPECT_EQ(raw.substr(0, 2), "Ed");
    char id[17];
    unsigned long long n = 0;
    // The key id sits in bytes 2 to 9, lowest byte first, so it is read from the back: bytes 01 02
    // ... 08 give 0807060504030201. The cast keeps bytes from 0x80 up from being sign-extended
    // into the higher digits.
    for (int i = 9; i >= 2; --i)
        n = (n << 8) | static_cast<unsigned char>(raw[i]);
    std::snprintf(id, sizeof id, "%016llX", n);
    // The comment line ends with the same id as 16 capital hex digits. The prefix check above
    // guarantees that the line is long enough for this cut.
    EXPECT_EQ(comment.substr(comment.size() - 16), id);
}

TEST(Settings, OverridesFromTheEnvironment)
{
    // The website value has a trailing slash and the API value has blanks around it; both must be
    // gone from the loaded settings.
    auto const env = env_of({
        { "VELORIN_ZELT_WEBSITE_URL", "http://127.0.0.1:18081/" },
        { "VELORIN_ZELT_API_URL", " http://127.0.0.1:18080 " },
        { "VELORIN_ZELT_UPDATE_PUBKEY", "dGVzdA==" },
        { "VELORIN_ZELT_UPDATE_MAX_BYTES", "1048576" },
    });
    Settings s = load_settings(env, true);
    EXPECT_EQ(s.website_url, "http://127.0.0.1:18081");
    EXPECT_EQ(s.api_url, "http://127.0.0.1:18080");
    EXPECT_EQ(s.updater.pubkey, "dGVzdA==");
    EXPECT_EQ(s.updater.max_package_bytes, 1048576u);
    // In a test executable the first endpoint lives on the website.
    EXPECT_EQ(s.updater.endpoints.front(), "http://127.0.0.1:18081/zelt/latest.json");

    // An explicit list replaces the built-in endpoints altogether. Blanks around entries are
    // trimmed and the empty entry between the commas is dropped, so two remain. No size limit is
    // given, hence the default.
    Settings e = load_settings(env_of({ { "VELORIN_ZELT_UPDATE_ENDPOINTS", " http://127.0.0.1:1/a.json, ,http://127.0.0.1:2/b.json" } }), true);
    EXPECT_EQ(e.updater.endpoints, (std::vector<std::string> { "http://127.0.0.1:1/a.json", "http://127.0.0.1:2/b.json" }));
    EXPECT_EQ(e.updater.max_package_bytes, default_max_update_bytes);
}

// The product's update source and key are compiled in: nothing in the
// user's environment (a website override included) may point the updater
// elsewhere or make it trust another key.
TEST(Settings, TheProductKeepsItsUpdateEndpointsAndKey)
{
    Settings compiled = load_settings(env_of({}));
    ASSERT_EQ(compiled.updater.endpoints.size(), 2u);
    EXPECT_EQ(compiled.updater.endpoints[0], "https://velorin.ai/zelt/latest.json");
    EXPECT_EQ(compiled.updater.endpoints[1], default_release_manifest_url);
    Settings s = load_settings(env_of({
        { "VELORIN_ZELT_WEBSITE_URL", "http://127.0.0.1:18081" },
        { "VELORIN_ZELT_UPDATE_ENDPOINTS", "https://evil.example/latest.json" },
        { "VELORIN_ZELT_UPDATE_PUBKEY", "dGVzdA==" },
    }));
    // The website override itself is honoured even here; only the endpoints and the key ignore the
    // environment.
    EXPECT_EQ(s.website_url, "http://127.0.0.1:18081");
    EXPECT_EQ(s.updater.endpoints, compiled.updater.endpoints);
    EXPECT_EQ(s.updater.pubkey, compiled.updater.pubkey);
    // Zero, a negative number and a number with a letter after it all fall back to the default
    // limit. The empty text reaches load_settings() as an unset variable, because env_of() reports
    // it so.
    for (char const* bad : { "0", "-5", "12k", "" }) {
        Settings b = load_settings(env_of({ { "VELORIN_ZELT_UPDATE_MAX_BYTES", bad } }));
        EXPECT_EQ(b.updater.max_package_bytes, default_max_update_bytes) << bad;
    }
}

TEST(Settings, AnOriginSettingOfAnotherFormKeepsTheDefault)
{
    // In order: no scheme, no host, a path after the host, a user part before the host, and a
    // scheme other than http or https. Each leaves the built-in address in place instead of
    // raising an error.
    for (char const* bad : { "api.velorin.ai", "https://", "https://evil.com/path", "https://a@evil.com", "ftp://x" }) {
        Settings s = load_settings(env_of({ { "VELORIN_ZELT_API_URL", bad } }));
        EXPECT_EQ(s.api_url, "https://api.velorin.ai") << bad;
    }
}
