#include "connect/opencode.h"

#include "connect/clients.h"
#include "connect/jsonc.h"
#include "connect/scan.h"
#include "connect/settings.h"
#include "util/files.h"
#include "util/system.h"
#include "util/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <system_error>

namespace connector {

namespace fs = std::filesystem;

namespace {

constexpr int edit_attempts = 3;

std::string const& text_unreadable()
{
    static std::string const t = "OpenCode ayar dosyası okunamıyor; dosyayı düzeltip yeniden deneyin.";
    return t;
}

util::Error error(std::string text) { return util::Error { std::move(text) }; }

std::string manual_text()
{
    return "OpenCode ayar dosyası okunamadı; elle ekleyin: " + mcp_host() + "/mcp";
}

std::string quoted(std::string const& s) { return Json(s).dump(); }

ConfigFile opencode_file(fs::path const& path) { return { path, ConfigKind::Jsonc, "mcp" }; }

bool regular_file(fs::path const& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

util::Result<std::string> read_text(fs::path const& path)
{
    auto text = read_config_text(path);
    if (!text)
        return error(std::strerror(text.error().code ? text.error().code : EIO));
    return std::move(*text);
}

// Something other than a regular file stands at the path: a dangling
// link (a dotfiles setup whose target is gone), a FIFO, a folder. Writing
// there would replace it, so the edit is refused.
bool something_else_there(fs::path const& p)
{
    std::error_code ec;
    auto const st = fs::symlink_status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && !fs::is_regular_file(p, ec);
}



// Writes `next` over `path` after a backup, provided the file still holds
// `read`. False (no error) when it changed: the caller starts over.
util::Result<bool> commit(fs::path const& path, std::string const& read, std::string const& next, EditHooks const& hooks)
{
    if (hooks.before_write)
        hooks.before_write();
    auto now = read_text(path);
    if (!now)
        return now.error();
    if (*now != read)
        return false;
    // Checked before the backup so a refused edit leaves nothing behind.
    if (auto w = util::files::check_writable(path); !w)
        return w.error();
    if (auto b = util::files::backup(path); !b)
        return b.error();
    if (auto w = util::files::atomic_write(path, next); !w)
        return w.error();
    return true;
}

util::Error changed_meanwhile()
{
    return error("OpenCode ayar dosyası düzenlenirken değişti; yeniden deneyin.");
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a new entry goes: just inside an existing top-level "mcp" object,
// else just inside the top-level object.
struct Insertion {
    std::size_t at;
    bool into_mcp;
};

std::optional<Insertion> insertion_point(std::string_view text)
{
    std::optional<Insertion> found;
    // A second top-level "mcp" hides the first (OpenCode and detection
    // both read the last), so the last one takes the entry.
    std::optional<Insertion> mcp;
    int depth = 0;
    // The last string seen (raw, between its quotes) and its depth; a
    // depth of -1 means none since the last comma.
    std::string_view last_string;
    int last_depth = -1;
    std::size_t i = 0;
    while (i < text.size()) {
        char const c = text[i];
        if (c == '"') {
            auto const end = string_end(text, i).value_or(text.size());
            last_string = text.substr(i + 1, end >= i + 2 ? end - i - 2 : 0);
            last_depth = depth;
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
            i = skip_space_and_comments(text, i);
            continue;
        }
        if (c == ',') {
            last_depth = -1;
        } else if (c == '{') {
            if (depth == 0 && !found)
                found = Insertion { i + 1, false };
            else if (depth == 1 && last_depth == 1 && last_string == "mcp")
                mcp = Insertion { i + 1, true };
            ++depth;
        } else if (c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
        ++i;
    }
    return mcp ? mcp : found;
}

// The names in the file's "mcp" object, ours or not: a new entry must not
// take one of them (a second member of the same name would hide one).
std::vector<std::string> mcp_keys(Json const& value)
{
    std::vector<std::string> keys;
    if (value.is_object())
        if (auto it = value.find("mcp"); it != value.end() && it->is_object())
            for (auto const& [k, v] : it->items())
                keys.push_back(k);
    return keys;
}

std::optional<std::string> free_name(Found const& found, std::vector<std::string> const& keys)
{
    auto taken = [&](std::string_view n) {
        return std::find(found.foreign.begin(), found.foreign.end(), n) != found.foreign.end()
            || std::find(keys.begin(), keys.end(), n) != keys.end();
    };
    for (auto n : candidate_names)
        if (!taken(n))
            return std::string(n);
    if (!taken(last_resort_name))
        return std::string(last_resort_name);
    return std::nullopt;
}

// Removes one member (not the first broken one) by the rules that keep the
// surrounding layout: its whole line when it sits on one, else the comma
// that joined it.
void remove_member(std::string& t, Member const& m)
{
    std::size_t j = m.value_end;
    while (j < t.size() && is_ws(t[j]))
        ++j;
    if (j < t.size() && t[j] == ',') {
        std::size_t end = j + 1;
        while (end < t.size() && (t[end] == ' ' || t[end] == '\t'))
            ++end;
        if (end < t.size() && t[end] == '\r')
            ++end;
        std::size_t start = m.key_start;
        if (end < t.size() && t[end] == '\n') {
            ++end;
            while (start > 0 && (t[start - 1] == ' ' || t[start - 1] == '\t'))
                --start;
        }
        t.erase(start, end - start);
        return;
    }
    std::size_t k = m.key_start;
    while (k > 0 && is_ws(t[k - 1]))
        --k;
    if (k > 0 && t[k - 1] == ',') {
        t.erase(k - 1, m.value_end - (k - 1));
        return;
    }
    std::size_t start = m.key_start;
    while (start > 0 && (t[start - 1] == ' ' || t[start - 1] == '\t'))
        --start;
    if (start > 0 && t[start - 1] == '\n') {
        --start;
        if (start > 0 && t[start - 1] == '\r')
            --start;
    }
    t.erase(start, m.value_end - start);
}

bool is_broken(std::string_view value_text)
{
    auto v = Json::parse(strip_jsonc(value_text), nullptr, false);
    if (v.is_discarded())
        return false;
    auto const c = classify_entry(v);
    return c == EntryClass::WrongUrl || c == EntryClass::MissingBinary;
}

// The repair as a text edit, or nothing when it cannot be done that way.
std::optional<std::pair<std::string, std::string>> repair_in_place(std::string const& text)
{
    auto top = object_members(text, skip_space_and_comments(text, 0));
    if (!top)
        return std::nullopt;
    // The last "mcp" member: the one read when the key is repeated.
    auto const last = std::find_if(top->rbegin(), top->rend(), [](Member const& m) { return m.key == "mcp"; });
    if (last == top->rend())
        return std::nullopt;
    auto const mcp = std::prev(last.base());
    auto members = object_members(text, mcp->value_start);
    if (!members)
        return std::nullopt;
    std::vector<Member> broken;
    for (auto const& m : *members)
        if (is_broken(std::string_view(text).substr(m.value_start, m.value_end - m.value_start)))
            broken.push_back(m);
    if (broken.empty())
        return std::nullopt;
    std::string edited = text;
    for (std::size_t k = broken.size(); k-- > 1;)
        remove_member(edited, broken[k]);
    edited.replace(broken[0].value_start, broken[0].value_end - broken[0].value_start, opencode_entry_value());
    auto const again = scan_text(edited, opencode_file("opencode.json"));
    if (again.ours.empty() || !std::all_of(again.ours.begin(), again.ours.end(), [](Ours const& o) { return o.ok(); }))
        return std::nullopt;
    return std::pair { edited, broken[0].key };
}

// The rewrite from the parsed value; comments are lost.
util::Result<std::pair<std::string, std::string>> rewrite(std::string const& text, Found const& found)
{
    std::string const name = found.add_name();
    auto parsed = parse_config(text, ConfigKind::Jsonc);
    if (!parsed || !parsed->is_object())
        return error(text_unreadable());
    Json& value = *parsed;
    if (!value.contains("mcp"))
        value["mcp"] = Json::object();
    auto& mcp = value["mcp"];
    if (!mcp.is_object())
        return error(text_unreadable());
    // Appended as they come (the keys are already distinct): assigning by
    // key would search the kept members for each one.
    Json kept = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(kept.get_ref<Json::object_t&>());
    for (auto& [k, v] : mcp.items()) {
        auto const c = classify_entry(v);
        if (c == EntryClass::WrongUrl || c == EntryClass::MissingBinary)
            continue;
        members.emplace_back(k, std::move(v));
    }
    if (kept.contains(name) && classify_entry(kept[name]) == EntryClass::NotOurs)
        return error(text_unreadable());
    kept[name] = Json { { "type", "remote" }, { "url", mcp_url() } };
    mcp = std::move(kept);
    return std::pair { value.dump(2) + "\n", name };
}

} // namespace

std::string opencode_entry_value()
{
    return "{ \"type\": \"remote\", \"url\": " + quoted(mcp_url()) + " }";
}

std::string opencode_entry_text(std::string const& name)
{
    return quoted(name) + ": " + opencode_entry_value();
}

util::Result<fs::path> opencode_config_path()
{
    auto home = home_dir();
    if (!home)
        return error("Ev klasörü (HOME) belirlenemedi.");
    auto const dir = *home / ".config/opencode";
    if (regular_file(dir / "opencode.jsonc"))
        return dir / "opencode.jsonc";
    return dir / "opencode.json";
}

util::Result<std::string> add_opencode_entry(fs::path const& path, EditHooks const& hooks)
{
    for (int attempt = 0; attempt < edit_attempts; ++attempt) {
        if (something_else_there(path))
            return error(text_unreadable());
        if (!regular_file(path)) {
            std::error_code ec;
            fs::create_directories(path.parent_path(), ec);
            if (ec)
                return error(ec.message());
            std::string const text = "{\n  \"$schema\": " + quoted(opencode_schema_url) + ",\n  \"mcp\": { "
                + opencode_entry_text("velorin") + " }\n}\n";
            if (hooks.before_write)
                hooks.before_write();
            if (regular_file(path))
                continue; // created meanwhile: edit it instead
            if (auto w = util::files::atomic_write(path, text); !w)
                return w.error();
            return std::string("velorin");
        }
        auto text = read_text(path);
        if (!text)
            return text.error();
        // A file detection cannot read (not UTF-8, not JSONC) would get an
        // entry that is never seen, and another one on every try.
        if (!util::text::is_valid_utf8(*text))
            return error(text_unreadable());
        auto const found = scan_text(*text, opencode_file(path));
        if (auto const* ok = found.first_ok())
            return ok->name;
        auto const point = insertion_point(*text);
        if (!point)
            return error(manual_text());
        auto const value = parse_config(*text, ConfigKind::Jsonc);
        if (!value)
            return error(text_unreadable());
        // A top-level "mcp" that is not an object would be shadowed by (or
        // shadow) a second one inserted beside it.
        if (value->is_object())
            if (auto it = value->find("mcp"); it != value->end() && !it->is_object())
                return error(text_unreadable());
        auto const name = free_name(found, mcp_keys(*value));
        if (!name)
            return error(text_unreadable());
        auto const next = skip_space_and_comments(*text, point->at);
        std::string const sep = next >= text->size() || (*text)[next] == '}' ? "" : ",";
        std::string const inserted = point->into_mcp
            ? "\n    " + opencode_entry_text(*name) + sep
            : "\n  \"mcp\": { " + opencode_entry_text(*name) + " }" + sep;
        std::string const edited = text->substr(0, point->at) + inserted + text->substr(point->at);
        auto done = commit(path, *text, edited, hooks);
        if (!done)
            return done.error();
        if (*done)
            return *name;
    }
    return changed_meanwhile();
}

util::Result<Repaired> repair_opencode_entry(fs::path const& path, EditHooks const& hooks)
{
    for (int attempt = 0; attempt < edit_attempts; ++attempt) {
        if (something_else_there(path))
            return error(text_unreadable());
        if (!regular_file(path)) {
            auto name = add_opencode_entry(path, hooks);
            if (!name)
                return name.error();
            return Repaired { *name, std::nullopt };
        }
        auto text = read_text(path);
        if (!text)
            return text.error();
        if (!util::text::is_valid_utf8(*text))
            return error(text_unreadable());
        auto const found = scan_text(*text, opencode_file(path));
        if (found.unparsable && found.ours.empty())
            return error(text_unreadable());
        if (auto const* ok = found.first_ok())
            return Repaired { ok->name, std::nullopt };
        if (found.ours.empty()) {
            auto name = add_opencode_entry(path, hooks);
            if (!name)
                return name.error();
            return Repaired { *name, std::nullopt };
        }
        std::string next;
        Repaired result;
        if (auto edit = repair_in_place(*text)) {
            next = std::move(edit->first);
            result = { edit->second, std::nullopt };
        } else {
            auto rewritten = rewrite(*text, found);
            if (!rewritten)
                return rewritten.error();
            next = std::move(rewritten->first);
            result.name = rewritten->second;
            result.note = strip_jsonc(*text) == *text
                ? "OpenCode ayar dosyası yeniden yazıldı; yedek alındı."
                : "OpenCode ayar dosyası yeniden yazıldı: yedek alındı, yorumlar korunamadı.";
        }
        auto done = commit(path, *text, next, hooks);
        if (!done)
            return done.error();
        if (*done)
            return result;
    }
    return changed_meanwhile();
}

} // namespace connector
