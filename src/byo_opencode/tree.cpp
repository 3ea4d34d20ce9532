// OpenCode's private tree: directories, generated files, the login link and
// the child's command.

#include "byo_opencode/opencode.h"

#include "auth_link/link_user_auth.h"
#include "engine_kit/env_scrub.h"
#include "engine_kit/settings.h"
#include "util/files.h"
#include "util/system.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace byo_opencode {

namespace {

// The error text a refused tool call ends with; gate_plugin() embeds it in the script.
constexpr std::string_view gate_message = "Bu ortamda yalnız velorin MCP araçları kullanılabilir.";

// Carries only the message and the code over into a failed Result.
util::Result<void> os_text(util::Error const& e) { return util::Error { e.message, e.code }; }

// Walked from the data directory (the root's parent) without following a
// link below it.
util::Result<void> make_dirs(fs::path const& data, std::initializer_list<fs::path> dirs)
{
    // Stops at the first failure and leaves the directories already made in place; the next
    // prepare() goes through the same list again.
    for (auto const& d : dirs)
        if (auto made = util::files::make_private_dir(data, d); !made)
            return os_text(made.error());
    return {};
}

// An unset variable and an empty one look the same to callers.
std::string env_text(char const* name)
{
    char const* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

} // namespace

util::Result<fs::path> root_dir(app::Host& host)
{
    fs::path const data = host.data_dir();
    if (data.empty())
        return util::Error { "uygulama veri klasörü bulunamadı" };
    return data / "opencode";
}

// These paths must agree with the XDG variables set in base_command(): the CLI appends "opencode"
// to XDG_CONFIG_HOME, so root/xdg/config there becomes this folder.
fs::path Layout::config_dir(fs::path const& root) { return root / "xdg" / "config" / "opencode"; }
fs::path Layout::xdg(fs::path const& root, std::string_view name) { return root / "xdg" / std::string(name); }
fs::path Layout::data(fs::path const& root) { return root / "xdg" / "data" / "opencode"; }

// Allows the tools of one MCP server and nothing else. The "velorin_" prefix comes from the
// server's name under "mcp", so renaming the server means changing the patterns here and the test
// in gate_plugin() as well.
nlohmann::ordered_json opencode_config(std::string const& mcp_url, std::string const& prompt)
{
    using json = nlohmann::ordered_json;
    json permission;
    // The general rule is written before the narrower one, and ordered_json keeps that order in
    // the file; a sorted or reordered object could change which rule applies.
    permission["*"] = "deny";
    permission["velorin_*"] = "allow";
    json tools;
    tools["*"] = false;
    tools["velorin_*"] = true;

    json server;
    server["type"] = "remote";
    server["url"] = mcp_url;
    // OpenCode fills the variable in itself: the token never enters the file.
    server["headers"] = json { { "Authorization", "Bearer {env:VELORIN_MCP_TOKEN}" } };
    server["oauth"] = false;
    server["enabled"] = true;

    json velorin;
    velorin["mode"] = "primary";
    velorin["description"] = "velorin hukuk araştırma asistanı (yalnız velorin MCP araçları)";
    velorin["prompt"] = prompt;
    velorin["permission"] = permission;
    velorin["tools"] = tools;

    json c;
    c["$schema"] = std::string(config_schema_url);
    c["autoupdate"] = false;
    c["share"] = "disabled";
    c["snapshot"] = false;
    c["lsp"] = false;
    c["formatter"] = false;
    c["plugin"] = json::array();
    c["instructions"] = json::array();
    // Must name the agent defined under "agent" below; opencode_send passes the same name with
    // "--agent".
    c["default_agent"] = "velorin";
    c["tool_output"] = json { { "max_lines", 100000 }, { "max_bytes", 1000000 } };
    c["mcp"] = json { { "velorin", server } };
    // The rules are given both at the top level and inside the agent, so they also hold for
    // anything that runs outside that agent.
    c["permission"] = permission;
    c["tools"] = tools;
    json agents;
    agents["velorin"] = velorin;
    // The CLI's own agents are switched off, which leaves the one defined above as the only agent
    // configured here.
    for (char const* own : { "build", "plan", "general", "explore" })
        agents[own] = json { { "disable", true } };
    c["agent"] = agents;
    return c;
}

constexpr std::string_view plugin_lock
    = R"({"lockfileVersion":3,"requires":true,"packages":{"":{"dependencies":{"@opencode-ai/plugin":"*"}}}})"
      "\n";

// A second barrier beside the configuration: the hook runs before a tool does, and its exception
// cancels the call. A tool name that is not a string is refused as well.
std::string gate_plugin()
{
    // Dumping the text as JSON yields a quoted and escaped literal that JavaScript accepts as it
    // stands, so quotes in the message could not break the script.
    std::string const message = nlohmann::json(std::string(gate_message)).dump();
    return "// velorin zelt: yalnız velorin MCP araçlarına izin verir (her çalıştırmada yeniden yazılır).\n"
           "export const VelorinGate = async () => ({\n"
           "  \"tool.execute.before\": async (input) => {\n"
           "    if (typeof input.tool !== \"string\" || !input.tool.startsWith(\"velorin_\")) {\n"
           "      throw new Error("
        + message
        + ");\n"
          "    }\n"
          "  },\n"
          "});\n";
}

util::Result<void> write_private_if_changed(fs::path const& data, fs::path const& path, std::string_view text)
{
    // O_NOFOLLOW makes the open fail on a link, even one to a file with the right text, and the
    // link is then replaced below.
    if (auto fd = util::sys::open(path.c_str(), O_RDONLY | O_NOFOLLOW)) {
        struct stat st { };
        std::string current;
        // Equal text is not enough: the file must be regular and closed to group and others. One
        // with mode 0644 is rewritten although its content matches, because 0644 & 077 is not
        // zero. A failed read also ends in a rewrite.
        if (::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0
            && util::sys::read_to_end(fd->get(), current) && current == text)
            return {};
    }
    if (auto w = util::files::write_private_replace(data, path, text); !w)
        return os_text(w.error());
    return {};
}

// Reads the application's own environment. The private XDG_DATA_HOME and HOME are set only on the
// child's command, so this still finds the user's file and not the one in the tree.
fs::path user_auth_file()
{
    std::string const xdg = env_text("XDG_DATA_HOME");
    if (!xdg.empty())
        return fs::path(xdg) / "opencode" / "auth.json";
    return fs::path(env_text("HOME")) / ".local/share/opencode" / "auth.json";
}

util::Result<void> link_auth(fs::path const& private_data)
{
    fs::path const link = private_data / "auth.json";
    fs::path const user = user_auth_file();
    std::error_code ec;
    // Follows links, so a login file the user keeps elsewhere and links to is accepted.
    if (fs::is_regular_file(user, ec)) {
        // A private copy the agent refreshed and that is newer than the
        // user's file is moved over it rather than thrown away.
        (void)auth_link::link_user_auth(link, user, "opencode");
        // The result of the linking is dropped on purpose of the cast above: a failed link does
        // not fail prepare(), and the CLI then runs with whatever login the tree holds.
        return {};
    }
    // No login of the user's: none in the private tree either (a logout
    // must reach the agent).
    struct stat st { };
    // lstat looks at the link itself. After a logout its target is gone, and stat would report
    // nothing there and leave the dangling link behind.
    if (::lstat(link.c_str(), &st) != 0)
        return {};
    if (::unlink(link.c_str()) != 0)
        return util::Error::from_errno("unlink");
    return {};
}

// The order matters: directories come before the files in them, and the login link comes last
// because it needs the data directory. Each step can be repeated, so running this before every
// turn and probe costs little when nothing has changed.
util::Result<fs::path> prepare(app::Host& host, std::optional<TurnConfig> const& turn)
{
    auto root_r = root_dir(host);
    if (!root_r)
        return root_r.error();
    fs::path const root = *root_r;
    // The walk starts at the data directory, not at the root, so the root itself is also checked
    // for being a link.
    fs::path const data = root.parent_path();
    fs::path const config = Layout::config_dir(root);
    if (auto r = make_dirs(data, { root, root / "home", root / "tmp", root / "work", root / "xdg" }); !r)
        return r.error();
    if (auto r = make_dirs(data, { config, Layout::data(root), Layout::xdg(root, "cache") / "opencode",
            Layout::xdg(root, "state") / "opencode", config / "plugin", config / "node_modules" });
        !r)
        return r.error();
    // Other configuration names the CLI would read from this folder are removed, so that only the
    // empty file written next counts. A failing unlink is ignored, as the files are normally
    // absent.
    for (char const* stray : { "config.json", "opencode.json" })
        ::unlink((config / stray).c_str());
    if (auto r = write_private_if_changed(data, config / "opencode.jsonc", "{}\n"); !r)
        return r.error();
    ::unlink((config / "AGENTS.md").c_str());
    if (auto r = write_private_if_changed(data, config / "plugin/velorin-gate.js", gate_plugin()); !r)
        return r.error();
    // The CLI installs its plugin package into every configuration folder
    // whose node_modules is missing or whose lock lacks the package; offline
    // that costs a minute or more per start. The gate imports nothing, so
    // an empty node_modules and a lock naming the package are all it needs.
    if (auto r = write_private_if_changed(data, config / "package-lock.json", plugin_lock); !r)
        return r.error();
    // Turn and status write to different files, so a probe made during a turn does not replace the
    // prompt and address that turn was given. The status variant has an empty prompt and the
    // application's current MCP address.
    util::Result<void> written = turn
        ? write_private_if_changed(data, root / turn_config_name, opencode_config(turn->mcp_url, turn->system_prompt).dump())
        : write_private_if_changed(data, root / status_config_name, opencode_config(engine_kit::mcp_endpoint(), "").dump());
    if (!written)
        return written.error();
    if (auto r = link_auth(Layout::data(root)); !r)
        return r.error();
    return root;
}

// Builds the command without arguments; callers add their own. It does not create anything, so
// prepare() must have run for `root` and for the same `kind`, or the paths set here lead nowhere.
proc::Command base_command(std::string const& executable, fs::path const& root, ConfigKind kind, engine_kit::Wait wait)
{
    proc::Command command { .program = executable };
    engine_kit::EnvScrub scrub;
    // Removal is by prefix and comes first, because OPENCODE_CONFIG, the flags and the XDG
    // variables set afterwards carry the same prefixes. An inherited VELORIN_MCP_TOKEN is dropped
    // too; opencode_send adds the turn's own token to the finished command.
    scrub.remove_prefixed({ "OPENCODE", "XDG_", "CLAUDE_CODE_", "CODEX_", "CURSOR_" })
        .remove({ "CLAUDECODE", "VELORIN_MCP_TOKEN" })
        .set("HOME", (root / "home").string())
        .set("XDG_CONFIG_HOME", Layout::xdg(root, "config").string())
        .set("XDG_DATA_HOME", Layout::xdg(root, "data").string())
        .set("XDG_CACHE_HOME", Layout::xdg(root, "cache").string())
        .set("XDG_STATE_HOME", Layout::xdg(root, "state").string())
        .set("TMPDIR", (root / "tmp").string())
        // The CLI takes its project from PWD, not from its working folder.
        .set("PWD", (root / "work").string())
        .set("OPENCODE_CONFIG", (root / (kind == ConfigKind::Turn ? turn_config_name : status_config_name)).string());
    for (char const* flag : { "OPENCODE_DISABLE_PROJECT_CONFIG", "OPENCODE_DISABLE_CLAUDE_CODE",
             "OPENCODE_DISABLE_EXTERNAL_SKILLS", "OPENCODE_DISABLE_AUTOUPDATE", "OPENCODE_DISABLE_LSP_DOWNLOAD",
             "OPENCODE_DISABLE_SHARE", "NO_COLOR" })
        scrub.set(flag, "1");
    // When the login shell's PATH is not known, PATH is not touched and the child gets the
    // inherited one.
    if (auto path = engine_kit::login_shell_path(wait))
        scrub.set("PATH", *path);
    scrub.apply(command);
    // The same folder as PWD above; the two must stay equal.
    command.cwd = (root / "work").string();
    return command;
}

} // namespace byo_opencode
