// Which paths under D and C/projects belong to which engine, and the file
// part of a delete and of a wipe.

#include "local_data_ops/local_data.h"

#include "byo/byo.h"
#include "util/text.h"

#include <algorithm>
#include <set>

namespace local_data {

namespace {

// Plain ASCII ranges, independent of the locale, so every byte of a multi-byte character fails.
bool id_char(char c, bool underscore)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
        || (underscore && c == '_');
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view e)
{
    // The size test comes first: with a shorter `s` the subtraction would wrap and substr would
    // throw.
    return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

// The entry's name when it is valid UTF-8.
std::optional<std::string> utf8_name(fs::path const& p)
{
    std::string name = p.filename().string();
    // Both callers pass over an entry without a name here, so it is never picked by a name match.
    if (!util::text::is_valid_utf8(name))
        return std::nullopt;
    return name;
}

bool exists_nofollow(fs::path const& p)
{
    // The link itself is examined, so a dangling link still counts as existing.
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Characters of UTF-8 text (bytes that do not continue a character).
std::size_t char_count(std::string_view s)
{
    // "é" is the bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, which makes
    // one character.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

fs::path agy_root(fs::path const& data) { return data / "agy" / "home" / ".gemini" / "antigravity-cli"; }
fs::path opencode_data(fs::path const& data) { return data / "opencode" / "xdg" / "data" / "opencode"; }

// The entries of `dir` whose (UTF-8) name passes `keep`.
void add_matching(std::vector<fs::path>& out, fs::path const& dir, auto keep)
{
    for (auto& e : entries(dir))
        if (auto name = utf8_name(e); name && keep(*name))
            out.push_back(std::move(e));
}

} // namespace

nlohmann::ordered_json to_json(Report const& r)
{
    // Both keys are present even when nothing happened, as empty arrays.
    nlohmann::ordered_json j;
    j["removed"] = r.removed;
    j["skipped"] = r.skipped;
    return j;
}

bool valid_conv_id(std::string_view id)
{
    // Seven bytes are the six of the prefix and at least one more, so "local-a" passes and
    // "local-" does not; the iterator offset below relies on this. With no '/' or '.' allowed, a
    // valid id is one plain path component.
    if (id.size() < 7 || id.size() > 80 || !starts_with(id, "local-"))
        return false;
    return std::all_of(id.begin() + 6, id.end(), [](char c) { return id_char(c, false); });
}

bool valid_session_id(std::string_view id)
{
    // An empty id passes, since all_of holds for an empty range; delete_conversation tests for
    // empty itself.
    return id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char c) { return id_char(c, true); });
}

Engine engine_of(std::string_view model)
{
    if (model == "codex")
        return Engine::Codex;
    if (model == "agy")
        return Engine::Agy;
    if (model == "cursor")
        return Engine::Cursor;
    if (model == "grok")
        return Engine::Grok;
    if (model == "opencode")
        return Engine::Opencode;
    return Engine::Claude;
}

// The fixed paths are listed whether or not they exist, as remove_under ignores missing ones; the
// database files are found by reading the directories at the time of the call. Only named items
// inside the engines' homes are listed, so other files there survive a wipe.
std::vector<fs::path> wipe_targets(fs::path const& data)
{
    std::vector<fs::path> t { data / "byo", data / "codex" };
    fs::path const claude = data / "claude-home";
    for (char const* n : { "projects", "file-history", "session-env", "todos", "debug", "shell-snapshots", "sessions",
             "paste-cache", "history.jsonl" })
        t.push_back(claude / n);
    fs::path const codex = data / "codex-home";
    for (char const* n : { "sessions", "archived_sessions", "history.jsonl", "log" })
        t.push_back(codex / n);
    add_matching(t, codex, [](std::string const& n) {
        // ".sqlite" may stand anywhere in the name, so SQLite's side files go too:
        // "state_1.sqlite-wal" matches, "state_1.txt" does not.
        return (starts_with(n, "state_") || starts_with(n, "logs_")) && n.find(".sqlite") != std::string::npos;
    });
    fs::path const a = agy_root(data);
    for (char const* n : { "brain", "conversations", "annotations", "implicit", "jetbox_summaries_proto.pb" })
        t.push_back(a / n);
    t.push_back(a / "cache" / "last_conversations.json");
    add_matching(t, a, [](std::string const& n) { return starts_with(n, "conversation_summaries.db"); });
    fs::path const cursor = data / "cursor" / "home" / ".cursor";
    t.push_back(cursor / "chats");
    t.push_back(cursor / "projects");
    fs::path const grok = data / "grok" / "home" / ".grok";
    t.push_back(grok / "sessions");
    t.push_back(grok / "logs");
    fs::path const o = opencode_data(data);
    for (char const* n : { "storage", "snapshot", "log" })
        t.push_back(o / n);
    add_matching(t, o, [](std::string const& n) { return starts_with(n, "opencode.db"); });
    t.push_back(data / "opencode" / "xdg" / "state" / "opencode" / "prompt-history.jsonl");
    return t;
}

bool has_wipeable(fs::path const& data)
{
    // Uses the wipe's own list, so the two cannot drift apart; an empty directory on it also
    // counts.
    auto const t = wipe_targets(data);
    return std::any_of(t.begin(), t.end(), exists_nofollow);
}

// Appends to `out`. `depth` is the number of directory levels still allowed: with 1, files in
// `dir` and in its direct subdirectories are tested, but nothing deeper. A link to a directory is
// not entered, since its own kind is read; it goes through the name test like a file.
void find_rollouts(fs::path const& dir, std::string_view sid, int depth, std::vector<fs::path>& out)
{
    std::string const tail = "-" + std::string(sid) + ".jsonl";
    for (auto& e : entries(dir)) {
        std::error_code ec;
        auto const st = fs::symlink_status(e, ec);
        if (ec)
            continue;
        if (fs::is_directory(st)) {
            if (depth > 0)
                find_rollouts(e, sid, depth - 1, out);
            continue;
        }
        auto name = utf8_name(e);
        if (name && name->size() >= 8 && starts_with(*name, "rollout-") && ends_with(*name, tail))
            out.push_back(std::move(e));
    }
}

std::string claude_project_name(fs::path const& path)
{
    return byo::claude_project_chars(util::text::to_valid_utf8(path.string()));
}

// Gives up to two names: one for the path as written and one for the path with links resolved,
// when they differ. The second needs the work folder to exist, so callers must ask before they
// remove D/byo/{conv}.
std::vector<std::string> claude_project_names(fs::path const& data, std::string_view conv)
{
    fs::path const work = data / "byo" / std::string(conv) / "work";
    std::vector<std::string> names { claude_project_name(work) };
    std::error_code ec;
    if (auto canonical = fs::canonical(work, ec); !ec)
        if (auto n = claude_project_name(canonical); n != names.back())
            names.push_back(n);
    // If the work folder is a link to somewhere else, the resolved path names another project's
    // folder. Requiring the ending, "-local-a-work" for conversation "local-a", drops such a name
    // so that project is not deleted.
    std::string const end = "-" + std::string(conv) + "-work";
    std::erase_if(names, [&](std::string const& n) { return !ends_with(n, end); });
    return names;
}

std::vector<fs::path> claude_user_targets(fs::path const& data, std::string_view conv,
    std::optional<fs::path> const& claude_dir)
{
    std::vector<fs::path> out;
    if (!claude_dir || !valid_conv_id(conv))
        return out;
    for (auto const& n : claude_project_names(data, conv))
        out.push_back(*claude_dir / "projects" / n);
    return out;
}

// Collects all paths under D first and removes afterwards, because some are worked out from
// folders that the removal takes away. Only a bad conversation id is an error; other trouble ends
// up in `skipped` and the rest still goes.
util::Result<Report> delete_conversation(fs::path const& data, std::string_view conv, Engine engine,
    std::string_view session_id, std::optional<fs::path> const& claude_dir)
{
    if (!valid_conv_id(conv))
        return util::Error { std::string(invalid_id_text) };
    Report report;
    std::optional<std::string> sid;
    if (!session_id.empty()) {
        // A malformed id leaves `sid` unset, which turns off the lookups by session but not the
        // removal of the conversation's own folders. The note gives the length, not the id.
        if (valid_session_id(session_id))
            sid = std::string(session_id);
        else
            report.skipped.push_back("invalid engine session id (" + std::to_string(char_count(session_id))
                + " chars): engine transcript not removed");
    }
    std::string const id(conv);
    std::vector<fs::path> t { data / "byo" / id, data / "codex" / id };
    switch (engine) {
    case Engine::Claude: {
        fs::path const claude = data / "claude-home";
        for (auto const& n : claude_project_names(data, conv))
            t.push_back(claude / "projects" / n);
        if (sid) {
            t.push_back(claude / "file-history" / *sid);
            t.push_back(claude / "session-env" / *sid);
            t.push_back(claude / "debug" / (*sid + ".txt"));
            // The '-' and the exact ".json" form keep other sessions out: for "abc", "abc.json"
            // and "abc-1.json" match, "abcd.json" does not.
            add_matching(t, claude / "todos", [&](std::string const& n) {
                return ends_with(n, ".json") && (n == *sid + ".json" || starts_with(n, *sid + "-"));
            });
        }
        break;
    }
    case Engine::Codex:
        if (sid) {
            find_rollouts(data / "codex-home" / "sessions", *sid, 4, t);
            find_rollouts(data / "codex-home" / "archived_sessions", *sid, 4, t);
        }
        break;
    case Engine::Agy:
        if (sid) {
            fs::path const a = agy_root(data);
            t.push_back(a / "brain" / *sid);
            for (char const* ext : { ".db", ".db-shm", ".db-wal" })
                t.push_back(a / "conversations" / (*sid + ext));
            t.push_back(a / "annotations" / (*sid + ".pbtxt"));
        }
        break;
    case Engine::Cursor:
        if (sid) {
            fs::path const cursor = data / "cursor" / "home" / ".cursor";
            // The parent folder is not known from the ids, so the session is tried under each one;
            // where it is missing, nothing is recorded.
            for (auto const& x : subdirs(cursor / "chats"))
                t.push_back(x / *sid);
            for (auto const& y : subdirs(cursor / "projects"))
                add_matching(t, y / "agent-transcripts",
                    [&](std::string const& n) { return n == *sid || starts_with(n, *sid + "."); });
        }
        break;
    case Engine::Grok:
        if (sid)
            for (auto const& z : subdirs(data / "grok" / "home" / ".grok" / "sessions"))
                t.push_back(z / *sid);
        break;
    case Engine::Opencode:
        break; // its sessions are rows of the shared database
    }

    // Must run before the loop over D, which removes the work folder that the resolved project
    // name depends on.
    if (engine == Engine::Claude && claude_dir)
        for (auto const& c : claude_user_targets(data, conv, claude_dir))
            remove_under(*claude_dir / "projects", c, report);
    for (auto const& p : t)
        remove_under(data, p, report);

    // Claude is exempt because its project folders are found from the conversation id. A malformed
    // id was already noted above, so only an empty one is noted here.
    if (engine != Engine::Claude && session_id.empty())
        report.skipped.push_back("no engine session id: engine transcript not identifiable");
    if (engine == Engine::Opencode)
        report.skipped.push_back("opencode: session rows in shared opencode.db (TODO)");
    return report;
}

// Project folders under C can only be found through conversation ids, so these are gathered from
// the caller and from disk, and the set drops duplicates: {"local-a", "x"} plus a folder "local-b"
// gives "local-a" and "local-b".
Report wipe(fs::path const& data, std::vector<std::string> const& convs, std::optional<fs::path> const& claude_dir)
{
    Report report;
    if (claude_dir) {
        std::set<std::string> names;
        for (auto const& c : convs)
            if (valid_conv_id(c))
                names.insert(c);
        for (auto const& d : subdirs(data / "byo"))
            if (auto n = d.filename().string(); valid_conv_id(n))
                names.insert(n);
        for (auto const& n : names)
            for (auto const& c : claude_user_targets(data, n, claude_dir))
                remove_under(*claude_dir / "projects", c, report);
    }
    // Last, because D/byo is the first target and the steps above still read it.
    for (auto const& p : wipe_targets(data))
        remove_under(data, p, report);
    return report;
}

} // namespace local_data
