/*
 * Builds ordered lists of paths where a command-line tool may sit and picks the first that is a
 * regular file. The list building in candidates takes PATH and home through a Context; the outer
 * functions fill that Context from the process and then test the list. Order is the whole policy:
 * nothing is ranked after a list is built, so moving a line can change which installed copy wins.
 * Duplicates may stay, since the earliest position decides.
 */
#include "engine_kit/discovery.h"

#include "engine_kit/login_shell.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <dirent.h>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace engine_kit {

namespace candidates {

namespace {

// Joins like a path: an empty base leaves the relative part alone.
std::string join(std::string_view base, std::string_view rel)
{
    if (base.empty())
        return std::string(rel);
    std::string out(base);
    if (out.back() != '/')
        out.push_back('/');
    out.append(rel);
    return out;
}

// Each element of the PATH joined with `name`, in order. Empty elements
// stay: they yield the bare name.
void add_path_elements(std::vector<std::string>& out, std::optional<std::string> const& path, std::string_view name)
{
    // An unknown PATH adds nothing, unlike a known but empty one: the loop below runs at least
    // once, so "" yields the bare name.
    if (!path)
        return;
    std::string_view rest = *path;
    while (true) {
        std::size_t const colon = rest.find(':');
        // With the name "codex", "/usr/bin::/opt/x/" yields "/usr/bin/codex", "codex" and
        // "/opt/x/codex". On the last element colon is npos, and substr then takes all that is
        // left.
        out.push_back(join(rest.substr(0, colon), name));
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
}

void add_dirs(std::vector<std::string>& out, std::vector<std::string> const& dirs, std::string_view name)
{
    for (auto const& d : dirs)
        out.push_back(join(d, name));
}

// Relative to the home directory, in the order they are tried. The size must follow the entries:
// one removed without lowering it leaves an empty element, which joins to the home directory
// itself.
constexpr std::array<std::string_view, 11> fixed_dirs {
    ".volta/bin",
    ".asdf/shims",
    ".local/share/mise/shims",
    ".local/share/fnm/aliases/default/bin",
    "Library/Application Support/fnm/aliases/default/bin",
    "Library/pnpm",
    ".local/share/pnpm",
    ".yarn/bin",
    ".config/yarn/global/node_modules/.bin",
    ".bun/bin",
    ".npm-global/bin",
};

// An unsigned decimal with an optional leading '+', or 0 when it is not one
// or does not fit.
unsigned long long parse_part(std::string_view part)
{
    if (part.starts_with('+'))
        part.remove_prefix(1);
    if (part.empty())
        return 0;
    unsigned long long value = 0;
    for (char const c : part) {
        if (c < '0' || c > '9')
            return 0;
        unsigned const digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, as unsigned arithmetic would wrap silently. The maximum is
        // 18446744073709551615: after 1844674407370955161 a digit 5 still fits, while for a 6 the
        // bound drops to 1844674407370955160 and the part becomes 0.
        if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::string home()
{
    char const* home = std::getenv("HOME");
    if (home == nullptr || !util::text::is_valid_utf8(home))
        return {};
    return home;
}

Context current(Wait wait) { return Context { login_shell_path(wait), home() }; }

// "v20.11.1" gives {20, 11, 1}; "v20.11.1-rc" gives {20, 11, 0}, as its last part is not all
// digits. The key is never empty: a name without a dot still adds one part, so "system" becomes
// {0}, the lowest key there is, and sorts last.
std::vector<unsigned long long> version_key(std::string_view name)
{
    while (name.starts_with('v'))
        name.remove_prefix(1);
    std::vector<unsigned long long> key;
    while (true) {
        std::size_t const dot = name.find('.');
        key.push_back(parse_part(name.substr(0, dot)));
        if (dot == std::string_view::npos)
            break;
        name.remove_prefix(dot + 1);
    }
    return key;
}

std::vector<std::string> version_manager_dirs(std::string const& home)
{
    std::vector<std::string> dirs;
    for (auto rel : fixed_dirs)
        dirs.push_back(join(home, rel));

    std::string const nvm = join(home, ".nvm/versions/node");
    DIR* dir = ::opendir(nvm.c_str());
    if (dir == nullptr)
        return dirs;
    // Entries are not filtered by kind: a stray file costs one failed test.
    std::vector<std::pair<std::vector<unsigned long long>, std::string>> versions;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Key and path are both built as copies before the next readdir, which may overwrite the
        // entry that name points into.
        versions.emplace_back(version_key(name), join(join(nvm, name), "bin"));
    }
    ::closedir(dir);

    // Newest first; a longer key beats its own prefix. Stable, so equal
    // keys keep the listing's order.
    std::stable_sort(versions.begin(), versions.end(), [](auto const& a, auto const& b) { return b.first < a.first; });
    for (auto& v : versions)
        dirs.push_back(std::move(v.second));
    return dirs;
}

std::vector<std::string> find_bin(Context const& ctx, std::string_view name, std::vector<std::string> const& extras)
{
    std::vector<std::string> out;
    add_path_elements(out, ctx.path, name);
    out.insert(out.end(), extras.begin(), extras.end());
    add_dirs(out, version_manager_dirs(ctx.home), name);
    out.push_back(join("/opt/homebrew/bin", name));
    out.push_back(join("/usr/local/bin", name));
    return out;
}

// Cases that follow the common order take their list from find_bin; the ones written out by hand
// depart from it. There is no default, so a Tool without a case would give an empty list and look
// like one that is not installed.
std::vector<std::string> tool(Context const& ctx, Tool which)
{
    std::string const& home = ctx.home;
    std::vector<std::string> out;
    switch (which) {
    case Tool::Claude:
        // The installers' own folders come before the version managers.
        add_path_elements(out, ctx.path, "claude");
        out.push_back(join(home, ".local/bin/claude"));
        out.push_back(join(home, ".claude/local/claude"));
        // This folder and the next are also among the fixed version-manager directories; naming
        // them here lifts them ahead of the others there, such as .volta/bin.
        out.push_back(join(home, ".npm-global/bin/claude"));
        out.push_back(join(home, ".bun/bin/claude"));
        add_dirs(out, version_manager_dirs(home), "claude");
        out.push_back("/opt/homebrew/bin/claude");
        out.push_back("/usr/local/bin/claude");
        break;
    case Tool::Codex:
        add_path_elements(out, ctx.path, "codex");
        out.push_back(join(home, ".local/bin/codex"));
        add_dirs(out, version_manager_dirs(home), "codex");
        out.push_back("/opt/homebrew/bin/codex");
        out.push_back("/usr/local/bin/codex");
        // The copy inside the ChatGPT desktop application, last.
        out.push_back("/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex");
        break;
    case Tool::CursorAgent:
        out = find_bin(ctx, "cursor-agent", { join(home, ".local/bin/cursor-agent") });
        break;
    case Tool::Agy:
        out = find_bin(ctx, "agy", { join(home, ".local/bin/agy") });
        break;
    case Tool::Grok:
        // The installer's copy wins over the PATH; no version managers.
        out.push_back(join(home, ".grok/bin/grok"));
        add_path_elements(out, ctx.path, "grok");
        out.push_back("/opt/homebrew/bin/grok");
        out.push_back("/usr/local/bin/grok");
        break;
    case Tool::Opencode:
        out = find_bin(ctx, "opencode", { join(home, ".opencode/bin/opencode"), join(home, ".local/bin/opencode") });
        break;
    }
    return out;
}

// A path that stat cannot reach, such as a dangling link, is passed over just like a directory of
// that name, and the search goes on.
std::optional<std::string> first_regular_file(std::vector<std::string> const& list)
{
    for (auto const& candidate : list) {
        struct stat st { };
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return candidate;
    }
    return std::nullopt;
}

} // namespace candidates

using candidates::Tool;

std::optional<std::string> find_bin(std::string_view name, std::vector<std::string> const& extras, Wait wait)
{
    return candidates::first_regular_file(candidates::find_bin(candidates::current(wait), name, extras));
}

// Needs only the home directory, so unlike the locators it takes no Wait and does not ask for the
// login-shell PATH.
std::vector<std::string> version_manager_dirs() { return candidates::version_manager_dirs(candidates::home()); }

namespace {
std::optional<std::string> locate_tool(Tool which, Wait wait)
{
    return candidates::first_regular_file(candidates::tool(candidates::current(wait), which));
}
} // namespace

std::optional<std::string> locate(Wait wait) { return locate_tool(Tool::Claude, wait); }
std::optional<std::string> locate_codex(Wait wait) { return locate_tool(Tool::Codex, wait); }
std::optional<std::string> locate_cursor_agent(Wait wait) { return locate_tool(Tool::CursorAgent, wait); }
std::optional<std::string> locate_agy(Wait wait) { return locate_tool(Tool::Agy, wait); }
std::optional<std::string> locate_grok(Wait wait) { return locate_tool(Tool::Grok, wait); }
std::optional<std::string> locate_opencode(Wait wait) { return locate_tool(Tool::Opencode, wait); }

} // namespace engine_kit
