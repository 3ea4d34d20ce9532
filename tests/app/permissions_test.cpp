// Plugin command permissions and the URL scopes granted commands are held to.

#include "app/config.h"
#include "app/dispatcher.h"
#include "app/permissions.h"
#include "app/plugins.h"
#include "app/scope.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <set>

using namespace app;
using namespace app::permissions;
using apptest::error_of;
using nlohmann::json;

namespace {

// Shared by the plugin calls below. It has static lifetime, so it outlives any work a call may
// still have running when its test returns.
apptest::FakeHost host;

// The caller that the tables are expected to grant: the program's own page in the window "main",
// with no remote URL.
Caller main_page() { return Caller { Origin::Own, "main", "main", {} }; }

// Sends one call with an empty JSON object through the whole dispatcher and blocks for the answer.
// The reply function holds a pointer to the local box, so the wait must come before the return.
// With no reply within 30 seconds the expectation fails and the caller gets the text "<no reply>"
// instead of an empty optional.
Answer plugin_call(std::string name, Origin origin = Origin::Own, std::string window = "main")
{
    apptest::ReplyBox box;
    Call c = apptest::make_call(std::move(name), json::object(), box);
    c.origin = origin;
    c.window_label = std::move(window);
    handle_call(host, std::move(c));
    auto a = box.wait();
    EXPECT_TRUE(a.has_value());
    return a.value_or(Answer::fail("<no reply>"));
}

// The grant the main window's page gets for `command` under test tables.
Grant grant_for(Tables const& t, std::string_view command)
{
    // A refusal is reported here with the command's name; the empty Grant lets the test go on
    // without reading an empty optional.
    auto g = check_plugin_command(t, command, main_page());
    EXPECT_TRUE(g.has_value()) << command;
    return g.value_or(Grant {});
}

} // namespace

TEST(PermissionTables, GrantOneHundredTwentyTwoCommandsInFourteenFamilies)
{
    Tables t = build_tables("https://api.velorin.ai", "https://velorin.ai");
    std::set<std::string> families;
    // A command can have several entries, so each one is checked for its origin and window, while
    // its family is gathered once in the set.
    for (auto const& [name, entries] : t.allowed) {
        auto f = plugin_family(name);
        ASSERT_TRUE(f) << name;
        families.insert(std::string(*f));
        for (auto const& e : entries) {
            EXPECT_TRUE(e.context.own);
            EXPECT_EQ(e.windows, std::vector<std::string> { "main" });
        }
    }
    // These totals pin the whole permission surface: adding or dropping a command breaks the test
    // until the number is changed on purpose.
    EXPECT_EQ(t.allowed.size(), 122u);
    EXPECT_EQ(families.size(), 14u);
    EXPECT_TRUE(t.denied.empty());
    // open_url is granted by two entries, which the check later merges into one Grant.
    EXPECT_EQ(t.allowed.at("plugin:opener|open_url").size(), 2u);
}

TEST(PermissionTables, RefuseWhatIsNotGranted)
{
    Tables t = build_tables("https://api.velorin.ai", "https://velorin.ai");
    // The list mixes well-formed names without a grant with two malformed ones: "plugin:http" has
    // no command part and "plugin:|fetch" has an empty family.
    for (char const* name : { "plugin:process|exit", "plugin:window|close", "plugin:window|destroy", "plugin:fs|read_file",
             "plugin:http", "plugin:|fetch", "plugin:shell|execute" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(check_plugin_command(t, name, main_page()));
    }
    // Neighbours of refused names: process|restart passes where process|exit does not, so a grant
    // covers a command and not its whole family.
    EXPECT_TRUE(check_plugin_command(t, "plugin:process|restart", main_page()));
    EXPECT_TRUE(check_plugin_command(t, "plugin:window|start_dragging", main_page()));
    // The command is the one granted above and just the caller changes. First the origin is remote
    // although the window is "main", then the origin is own but the window is "kaynak"; either
    // difference is enough for a refusal.
    EXPECT_FALSE(check_plugin_command(t, "plugin:process|restart", Caller { Origin::Remote, "main", "main", "https://x" }));
    EXPECT_FALSE(check_plugin_command(t, "plugin:process|restart", Caller { Origin::Own, "kaynak", "kaynak", {} }));
}

TEST(PluginCalls, AnswerThroughTheRegistryOrTheAclText)
{
    // Two refusal texts keep the cases apart: "not allowed by ACL" comes from the permission
    // check, "not found" from a call that passed it but met no implementation.
    EXPECT_EQ(error_of(plugin_call("plugin:process|exit")), "Command plugin:process|exit not allowed by ACL");
    EXPECT_EQ(error_of(plugin_call("plugin:window|close")), "Command plugin:window|close not allowed by ACL");
    // The same command answers the main window just below, so the window label alone causes this
    // refusal.
    EXPECT_EQ(error_of(plugin_call("plugin:app|version", Origin::Own, "kaynak")),
        "Command plugin:app|version not allowed by ACL");

    EXPECT_EQ(plugin_call("plugin:app|version").json, "0.1.58");
    EXPECT_EQ(plugin_call("plugin:app|name").json, "velorin");
    // Granted, but the plugin is not built yet.
    EXPECT_EQ(error_of(plugin_call("plugin:event|listen")), "Command plugin:event|listen not found");
    // The app plugin does answer other commands, so "not found" is decided per command and not
    // just per family.
    EXPECT_EQ(error_of(plugin_call("plugin:app|identifier")), "Command plugin:app|identifier not found");
}

TEST(PluginCalls, RegistryKeepsTheRegistrationOrder)
{
    // Compared as a sequence and not as a set: moving a plugin in the registry fails here even
    // when all fourteen are still present.
    std::vector<std::string_view> order;
    for (auto const& p : plugins::registry())
        order.push_back(p.family);
    std::vector<std::string_view> expected = { "http", "opener", "updater", "process", "notification", "app", "event",
        "image", "menu", "path", "resources", "tray", "webview", "window" };
    EXPECT_EQ(order, expected);
}

TEST(HttpScope, OnlyTheBackendOriginPasses)
{
    Tables t = build_tables("https://api.velorin.ai", "https://velorin.ai");
    Grant g = grant_for(t, "plugin:http|fetch");
    // Exactly one scope, so the results below cannot come from a second, wider pattern.
    ASSERT_EQ(g.scopes.size(), 1u);
    // Spellings of one origin: a missing path, a query and fragment, a host in mixed case, and the
    // port 443 that https implies anyway.
    for (char const* url : { "https://api.velorin.ai/", "https://api.velorin.ai", "https://api.velorin.ai/chat/x?q=1#f",
             "https://API.Velorin.AI/v1", "https://api.velorin.ai:443/v1" }) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(check_fetch_url(g, url).ok());
    }
    for (char const* url : { "https://velorin.ai/", "http://api.velorin.ai/", "https://api.velorin.ai:8443/",
             "https://api.velorin.ai.evil.com/", "https://evil.com/https://api.velorin.ai/",
             "https://api.velorin.ai@evil.com/", "https://user:pw@api.velorin.ai/", "https://evil.com\\@api.velorin.ai/",
             "https://api.velorin.ai\\@evil.com/", "https:api.velorin.ai/", " https://api.velorin.ai/", "", "not a url" }) {
        SCOPED_TRACE(url);
        auto r = check_fetch_url(g, url);
        ASSERT_FALSE(r.ok());
        // The message repeats the URL exactly as given, without normalising it; for the empty URL
        // it ends right after the colon and space.
        EXPECT_EQ(r.message(), "url not allowed on the configured scope: " + std::string(url));
    }
    // Each of the five fetch commands carries the same scope.
    for (char const* c : { "plugin:http|fetch_cancel", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
             "plugin:http|fetch_cancel_body" })
        EXPECT_TRUE(check_fetch_url(grant_for(t, c), "https://api.velorin.ai/x").ok()) << c;
}

TEST(HttpScope, FollowsTheApiSetting)
{
    // Both addresses share the host and differ by port, so the checks show that the scope comes
    // from the first argument and compares ports.
    Tables t = build_tables("http://127.0.0.1:18080", "http://127.0.0.1:18081");
    Grant g = grant_for(t, "plugin:http|fetch");
    EXPECT_TRUE(check_fetch_url(g, "http://127.0.0.1:18080/chat").ok());
    EXPECT_FALSE(check_fetch_url(g, "http://127.0.0.1:18081/chat").ok());
    // The default backend gets no standing exception once another address is configured.
    EXPECT_FALSE(check_fetch_url(g, "https://api.velorin.ai/chat").ok());
}

TEST(OpenerScope, PassesWebMailPhoneAndEditorLinksOnly)
{
    Tables t = build_tables("https://api.velorin.ai", "https://velorin.ai");
    Grant g = grant_for(t, "plugin:opener|open_url");
    // Of the two entries for open_url just one brings a scope of its own; the plugin-wide scope
    // arrives through a separate pointer.
    EXPECT_EQ(g.scopes.size(), 1u);
    ASSERT_NE(g.plugin_scope, nullptr);
    for (char const* url : { "https://velorin.ai/fiyat", "https://example.com/a/b", "http://example.com", "mailto:a@b.c",
             "tel:+90555", "vscode:extension/x", "cursor://anysphere.cursor-deeplink/mcp/install?x=1" }) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(check_open_url(g, url).ok());
    }
    // Schemes outside the lists are refused by default, and so is the empty string, which has no
    // scheme at all.
    for (char const* url : { "file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "ftp://x", "" }) {
        SCOPED_TRACE(url);
        auto r = check_open_url(g, url);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "Not allowed to open url " + std::string(url));
    }
    // reveal_item_in_dir has neither scope entry nor a URL to check.
    EXPECT_TRUE(grant_for(t, "plugin:opener|reveal_item_in_dir").scopes.empty());
}

TEST(ScopeMatching, DenyWinsOverAllow)
{
    UrlScope scope { { "https://*" }, { "https://bad.example/*" } };
    // The grant stores a pointer to the scope, so the local scope has to outlive it.
    Grant g { { &scope }, nullptr };
    EXPECT_TRUE(check_open_url(g, "https://good.example/").ok());
    EXPECT_FALSE(check_open_url(g, "https://bad.example/x").ok());
}

TEST(ScopeMatching, GlobsAndUrlPatterns)
{
    struct Case {
        char const* pattern;
        char const* text;
        bool match;
    };
    // Points that are easy to break: "*" matches nothing at all ("vscode:") and also crosses
    // slashes ("dir/x.pdf"); "?" takes one character and not one byte, since "ü" is two bytes in
    // UTF-8; an unclosed "[" stands for itself; letter case counts.
    for (auto c : std::vector<Case> {
             { "https://*", "https://a/b/c", true },
             { "https://*", "http://a", false },
             { "vscode:*", "vscode:", true },
             { "a?c", "abc", true },
             { "a?c", "aüc", true },
             { "a?c", "ac", false },
             { "[ab]x", "bx", true },
             { "[!ab]x", "bx", false },
             { "[a-c]x", "cx", true },
             { "[x", "[x", true },
             { "*.pdf", "dir/x.pdf", true },
             { "HTTPS://*", "https://a", false },
         }) {
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    }
    // URL patterns compare parsed parts. "*.velorin.ai" needs a label before the dot, so the bare
    // domain fails; a pattern without a port accepts the scheme's default 80; 99999 is above the
    // largest port, 65535, and matches nothing.
    for (auto c : std::vector<Case> {
             { "https://*.velorin.ai/*", "https://api.velorin.ai/x", true },
             { "https://*.velorin.ai/*", "https://velorin.ai/x", false },
             { "https://api.velorin.ai/v1/*", "https://api.velorin.ai/v2/x", false },
             { "http://[::1]:8080/*", "http://[::1]:8080/x", true },
             { "http://127.0.0.1/*", "http://127.0.0.1:80/x", true },
             { "http://127.0.0.1/*", "http://127.0.0.1:99999/x", false },
         }) {
        EXPECT_EQ(url_pattern_matches(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    }
}
