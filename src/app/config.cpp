/*
 * Builds the two process-wide values that describe the app: a fixed Config, and Settings that lay
 * environment variables over built-in defaults. Both are built on first use and stay unchanged
 * afterwards, so allow_update_overrides_for_tests() has to run before the first call of
 * settings(). A malformed origin or size limit is reported on stderr and replaced by its default,
 * so loading goes on. The version functions split a semantic version into parts and order two of
 * them; make_config uses the parser on the app's own version.
 */
#include "app/config.h"

#include "vz_version.h"
#include "util/text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

// Read once, while settings() builds its static value; setting it later changes nothing.
std::atomic<bool> test_overrides { false };

// The update key's public half: the base64 text of the minisign public key
// file ("untrusted comment: ..." line and key line). Releases are signed
// with its secret half, which never enters the repository. Only the test
// executables may replace it (and the endpoints) through the environment.
constexpr std::string_view default_update_pubkey
    = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjVFRjRGOTQ5MkM4QjFDOQpS"
      "V1RKc2NpU2xFL3ZKU3dnRmlUZUh0RUhIUytqZWFaajI1Mm5wVlYvT3J3ZGU4YlpITmFsQm12MAo=";

WindowConfig make_main_window(std::string const& title)
{
    WindowConfig w;
    w.label = "main";
    // main_window_config finds this window by the label "main", so the two strings must stay the
    // same.
    w.create = false;
    w.url = "index.html";
    w.title = title;
    w.width = 1360;
    w.height = 860;
    w.min_width = 1100;
    w.min_height = 640;
    w.center = false;
    w.title_bar_style = TitleBarStyle::Overlay;
    w.hidden_title = true;
    w.drag_drop_enabled = false;
    w.allow_link_preview = true;
    w.general_autofill_enabled = true;
    w.devtools = false;
    return w;
}

Config make_config()
{
    Config c;
    c.product_name = "velorin";
    c.identifier = "ai.velorin.zelt";
    c.version = VZ_VERSION;
    // A version that does not parse is only logged: c.version keeps the raw text and c.semver
    // stays at its default value.
    auto v = parse_semver(c.version);
    if (v.ok())
        c.semver = v.value();
    else
        std::fprintf(stderr, "[config] version %s: %s\n", VZ_VERSION, v.message().c_str());
    c.package_name = "velorin-zelt";
    c.windows.push_back(make_main_window(c.product_name));
    c.freeze_prototype = false;
    c.dev_url = "http://localhost:1420";
    return c;
}

// Accepts a whole decimal number without leading zeros: "0" and "10" pass, "01" and "" do not.
// from_chars reports a value too large for unsigned as an error, and the end check refuses
// trailing characters such as the ".4" in "3.4".
bool parse_number(std::string_view s, unsigned& out)
{
    if (s.empty() || (s.size() > 1 && s[0] == '0'))
        return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool is_identifier_list(std::string_view s)
{
    if (s.empty())
        return false;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed by the same test as those before
    // a dot. An empty part fails: in "a..b" the second dot is at index 2, equal to start.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.') {
            if (i == start)
                return false;
            start = i + 1;
            continue;
        }
        char c = s[i];
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// An origin setting: "http(s)://host[:port]", trailing slashes dropped. A
// value of another form is refused in favour of the default, loudly, since
// the permission scopes are built from it.
std::string origin_setting(EnvLookup const& env, char const* name, std::string_view fallback)
{
    auto v = env(name);
    if (!v)
        return std::string(fallback);
    std::string s(util::text::trim_ascii(*v, " \t\r\n"));
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    bool scheme_ok = s.starts_with("https://") || s.starts_with("http://");
    auto rest = std::string_view(s).substr(s.find("://") == std::string::npos ? 0 : s.find("://") + 3);
    if (!scheme_ok || rest.empty() || rest.find_first_of("/?#@\\ ") != std::string_view::npos) {
        std::fprintf(stderr, "[config] %s is not an origin; using %.*s\n", name, int(fallback.size()), fallback.data());
        return std::string(fallback);
    }
    return s;
}

} // namespace

util::Result<SemVer> parse_semver(std::string_view text)
{
    auto fail = [&] { return util::Error { "not a semantic version: " + std::string(text) }; };
    SemVer v;
    std::string_view core = text;
    // The plus must be handled before the dash, because a build part may itself contain dashes.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!is_identifier_list(v.build))
            return fail();
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        if (!is_identifier_list(v.pre))
            return fail();
        core = core.substr(0, dash);
    }
    auto d1 = core.find('.');
    auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
    if (d2 == std::string_view::npos)
        return fail();
    if (!parse_number(core.substr(0, d1), v.major) || !parse_number(core.substr(d1 + 1, d2 - d1 - 1), v.minor)
        || !parse_number(core.substr(d2 + 1), v.patch))
        return fail();
    return v;
}

// Returns -1, 0 or 1. The build part is ignored, so versions differing only there compare equal.
int compare_semver(SemVer const& a, SemVer const& b)
{
    for (auto [x, y] : { std::pair { a.major, b.major }, { a.minor, b.minor }, { a.patch, b.patch } })
        if (x != y)
            return x < y ? -1 : 1;
    // With equal numbers, a release ranks above its pre-releases: 1.0.0 is greater than
    // 1.0.0-rc.1.
    if (a.pre.empty() || b.pre.empty())
        return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    auto split = [](std::string_view s) {
        std::vector<std::string_view> parts;
        for (;;) {
            auto dot = s.find('.');
            parts.push_back(s.substr(0, dot));
            if (dot == std::string_view::npos)
                return parts;
            s.remove_prefix(dot + 1);
        }
    };
    auto numeric = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; };
    auto pa = split(a.pre), pb = split(b.pre);
    for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        std::string_view x = pa[i], y = pb[i];
        bool nx = numeric(x), ny = numeric(y);
        // A numeric part ranks below one with letters, so "1" comes before "alpha".
        if (nx != ny)
            return nx ? -1 : 1;
        if (nx) {
            // Compared as digit strings: a number of any length never
            // overflows (the manifest's version comes from the network).
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            // Without leading zeros the longer digit string is the larger number, so "9" is below
            // "10"; at equal length the text comparison below gives the numeric order.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    // All shared parts are equal, so the longer list wins: "rc" is below "rc.1".
    return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

Config const& config()
{
    static Config const c = make_config();
    return c;
}

util::Result<WindowConfig> main_window_config(std::vector<WindowConfig> const& windows)
{
    for (auto const& w : windows)
        if (w.label == "main")
            return w;
    return util::Error { "main window config missing" };
}

nlohmann::ordered_json UpdaterConfig::to_json() const
{
    nlohmann::ordered_json j;
    j["endpoints"] = endpoints;
    j["pubkey"] = pubkey;
    return j;
}

// Takes the lookup as a parameter, so a caller can supply values without touching the real
// environment. The website, API and size settings are read in either case; update_overrides
// governs only the endpoints and the key.
Settings load_settings(EnvLookup const& env, bool update_overrides)
{
    Settings s;
    s.website_url = origin_setting(env, "VELORIN_ZELT_WEBSITE_URL", default_website_url);
    s.api_url = origin_setting(env, "VELORIN_ZELT_API_URL", default_api_url);

    // Uses the default website, not s.website_url, so changing the website alone does not move the
    // update source.
    s.updater.endpoints = { std::string(default_website_url) + std::string(update_manifest_path), std::string(default_release_manifest_url) };
    s.updater.pubkey = std::string(default_update_pubkey);
    if (auto n = env("VELORIN_ZELT_UPDATE_MAX_BYTES")) {
        std::uint64_t v = 0;
        auto t = util::text::trim_ascii(*n, " \t\r\n");
        // Parsed into a separate variable, so a bad value, zero or an overflow leaves the default
        // limit in place.
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec == std::errc() && p == t.data() + t.size() && v > 0)
            s.updater.max_package_bytes = v;
        else
            std::fprintf(stderr, "[config] VELORIN_ZELT_UPDATE_MAX_BYTES is not a positive number; using %llu\n",
                static_cast<unsigned long long>(s.updater.max_package_bytes));
    }
    if (!update_overrides)
        return s;

    // Only the first endpoint follows the website setting; a list below with at least one
    // non-blank item replaces both.
    s.updater.endpoints.front() = s.website_url + std::string(update_manifest_path);
    if (auto list = env("VELORIN_ZELT_UPDATE_ENDPOINTS")) {
        // Comma-separated, in the order they are tried.
        std::vector<std::string> endpoints;
        std::string_view rest = *list;
        // Blank items are skipped: "a, ,b" gives a and b, and "," keeps the endpoints already set.
        while (!rest.empty()) {
            auto comma = rest.find(',');
            auto item = std::string(util::text::trim_ascii(rest.substr(0, comma), " \t\r\n"));
            if (!item.empty())
                endpoints.push_back(item);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        if (!endpoints.empty())
            s.updater.endpoints = std::move(endpoints);
    }
    if (auto key = env("VELORIN_ZELT_UPDATE_PUBKEY")) {
        auto k = util::text::trim_ascii(*key, " \t\r\n");
        if (!k.empty())
            s.updater.pubkey = std::string(k);
    }
    return s;
}

void allow_update_overrides_for_tests() { test_overrides = true; }

Settings const& settings()
{
    static Settings const s = load_settings(
        [](char const* name) -> std::optional<std::string> {
            char const* v = std::getenv(name);
            // A variable set to nothing counts as unset, so it takes the default without a
            // message.
            if (!v || !*v)
                return std::nullopt;
            return std::string(v);
        },
        test_overrides.load());
    return s;
}

} // namespace app
