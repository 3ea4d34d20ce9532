/*
 * Reads a client's configuration files and sorts their server entries into ours, healthy or with a
 * problem, and foreign ones that hold a name we could use. For each file, detect calls
 * read_config_text, checks the encoding, passes the text to scan_text and merges the results.
 * scan_text parses the text, gathers the server tables and asks classify_entry about every entry
 * in them. JSON goes through Builder, a SAX handler that can keep just those tables, while TOML is
 * converted to the same JSON type, so both share one classification.
 */
#include "connect/scan.h"

#include "connect/jsonc.h"
#include "connect/settings.h"
#include "util/system.h"
#include "util/text.h"

#include <toml++/toml.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace connector {

namespace {

std::string lower_ascii(std::string s)
{
    // Works on ASCII alone, whatever the locale: "A" (65) becomes "a" (97), and bytes above 127
    // stay as they are.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
}

// Accepts a string or an array of strings, since "command" and "args" are both tested with it.
// Arrays inside the array and objects are not searched.
bool names_host_in(Json const& value)
{
    if (value.is_string())
        return names_our_host(value.get_ref<std::string const&>());
    if (value.is_array())
        for (auto const& e : value)
            if (e.is_string() && names_our_host(e.get_ref<std::string const&>()))
                return true;
    return false;
}

Json toml_to_json(toml::node const& node)
{
    if (auto const* t = node.as_table()) {
        // toml++ keeps a table's keys sorted; that order is the one used.
        Json out = Json::object();
        for (auto const& [k, v] : *t)
            out[std::string(k.str())] = toml_to_json(v);
        return out;
    }
    if (auto const* a = node.as_array()) {
        Json out = Json::array();
        for (auto const& v : *a)
            out.push_back(toml_to_json(v));
        return out;
    }
    if (auto const* s = node.as_string())
        return s->get();
    if (auto const* i = node.as_integer())
        return i->get();
    if (auto const* f = node.as_floating_point())
        return f->get();
    if (auto const* b = node.as_boolean())
        return b->get();
    // Dates and times become their TOML text.
    char buf[64] = {};
    auto date = [&](toml::date const& d) { return std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(d.year), int(d.month), int(d.day)); };
    auto time = [&](toml::time const& t, int at) {
        std::snprintf(buf + at, sizeof buf - std::size_t(at), "%02d:%02d:%02d", int(t.hour), int(t.minute), int(t.second));
    };
    if (auto const* d = node.as_date()) {
        date(d->get());
    } else if (auto const* t = node.as_time()) {
        time(t->get(), 0);
    } else if (auto const* dt = node.as_date_time()) {
        // The date fills "YYYY-MM-DD", so n is 10: the "T" overwrites the terminator at index 10
        // and the time is printed from index 11, which terminates the text again.
        int const n = date(dt->get().date);
        buf[n] = 'T';
        time(dt->get().time, n + 1);
    }
    return std::string(buf);
}

// Builds the JSON value of a text in one pass. nlohmann's own builder
// looks every key up in the ordered object it fills, which makes a large
// object cost the square of its size (a .claude.json with many projects);
// here each object of more than a few members keeps an index of its keys.
// A repeated key keeps its first place and takes the last value, as the
// library does. With `tables_only`, only what scan_text reads is built: the
// server table `table` and, for ClaudeJson, each project's "mcpServers";
// everything else is checked by the parser but not kept.
class Builder {
public:
    Builder(bool tables_only, std::string table, bool claude)
        : m_tables_only(tables_only), m_table(std::move(table)), m_claude(claude)
    {
    }

    // Moves the root out, so it can be called once. It answers nothing until a complete top-level
    // value has been seen.
    std::optional<Json> take() { return m_done ? std::optional<Json>(std::move(m_root)) : std::nullopt; }

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, Json::string_t const&) { return put(v); }
    bool string(Json::string_t& v) { return put(std::move(v)); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Chooses the place for the value that follows and leaves it in m_slot and m_mode, where
    // slot() picks it up. A skipped key is not added to the object at all.
    bool key(Json::string_t& k)
    {
        Frame& f = m_stack.back();
        m_mode = f.node ? child_mode(f.mode, k) : Mode::Skip;
        if (m_mode == Mode::Skip)
            return true;
        // Goes to the vector beneath the ordered object, because the library's own insertion
        // searches the members for the key each time.
        auto& members = static_cast<Json::object_t::Container&>(f.node->get_ref<Json::object_t&>());
        std::size_t at = members.size();
        if (f.index) {
            // try_emplace leaves a known key alone and returns its old position; a new key is
            // recorded at the position it is about to take. The index must therefore be updated
            // together with the vector.
            auto [it, added] = f.index->try_emplace(k, at);
            at = it->second;
        } else {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].first == k) {
                    at = i;
                    break;
                }
            // The index is made when a ninth distinct key arrives: positions 0 to 7 are entered
            // from the vector, then the new key at 8. Smaller objects stay with the linear search
            // and pay for no map.
            if (at == members.size() && members.size() >= index_from) {
                f.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                for (std::size_t i = 0; i < members.size(); ++i)
                    f.index->emplace(members[i].first, i);
                f.index->emplace(k, at);
            }
        }
        // Must come after the index has copied the key, since the key is moved from here.
        if (at == members.size())
            members.emplace_back(std::move(k), Json());
        // Valid until this vector grows again. That is enough, because a key's value is finished
        // before the next key of the same object arrives.
        m_slot = &members[at].second;
        return true;
    }
    // Returning false makes sax_parse fail, which parse_json turns into nothing; no exception
    // reaches the caller.
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

private:
    // What a value is built as: Full (everything under it), Root (the
    // top-level object: only its server table), Projects (ClaudeJson's
    // "projects": each member is a Project), Project (only "mcpServers"),
    // Skip (parsed, not kept).
    enum class Mode { Full, Root, Projects, Project, Skip };
    static constexpr std::size_t index_from = 8;

    struct Frame {
        // Points into the parent's container or at m_root. The parent gains no member while this
        // frame is open, so the pointer stays good until close().
        Json* node; // null while skipping
        Mode mode;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    // For ClaudeJson the keys "projects", then a project's path, then "mcpServers" lead from Root
    // through Projects and Project to Full. Any other key under Root, except the server table, or
    // under Project gives Skip, and everything below a skipped value is skipped too.
    Mode child_mode(Mode parent, std::string const& k) const
    {
        switch (parent) {
        case Mode::Full:
            return Mode::Full;
        case Mode::Root:
            if (k == m_table)
                return Mode::Full;
            return m_claude && k == "projects" ? Mode::Projects : Mode::Skip;
        case Mode::Projects:
            return Mode::Project;
        case Mode::Project:
            return k == "mcpServers" ? Mode::Full : Mode::Skip;
        case Mode::Skip:
            return Mode::Skip;
        }
        return Mode::Skip;
    }

    // Where the next value goes and how it is built.
    Json* slot(Mode& mode)
    {
        // An empty stack means this is the document's top-level value, which has no key before it.
        if (m_stack.empty()) {
            mode = m_tables_only ? Mode::Root : Mode::Full;
            return &m_root;
        }
        Frame& f = m_stack.back();
        if (!f.node) {
            mode = Mode::Skip;
            return nullptr;
        }
        // Array elements have no key, so the mode comes from the frame; m_mode may still hold what
        // an earlier object's key left there.
        if (f.node->is_array()) {
            // Arrays are read only under a server table.
            mode = f.mode == Mode::Full ? Mode::Full : Mode::Skip;
            if (mode == Mode::Skip)
                return nullptr;
            f.node->get_ref<Json::array_t&>().emplace_back();
            return &f.node->get_ref<Json::array_t&>().back();
        }
        mode = m_mode;
        return mode == Mode::Skip ? nullptr : m_slot;
    }

    // A skipped value is never made into a JSON value (no allocation).
    template <class T>
    bool put(T&& v)
    {
        Mode mode;
        if (Json* at = slot(mode))
            *at = Json(std::forward<T>(v));
        // True here only when the whole document is a single scalar; a top-level object or array
        // is completed in close().
        if (m_stack.empty())
            m_done = true;
        return true;
    }

    bool open(Json&& empty)
    {
        Mode mode;
        Json* at = slot(mode);
        if (at)
            *at = std::move(empty);
        // Pushed for skipped containers as well, with a null node, so that each close() pops the
        // frame of its own container.
        m_stack.push_back({ at, mode, nullptr });
        return true;
    }

    bool close()
    {
        m_stack.pop_back();
        if (m_stack.empty())
            m_done = true;
        return true;
    }

    bool m_tables_only;
    std::string m_table;
    bool m_claude;
    Json m_root;
    std::vector<Frame> m_stack;
    // Set by key() and used by slot() for the next value in an object; meaningless when m_mode is
    // Skip.
    Json* m_slot = nullptr;
    Mode m_mode = Mode::Skip;
    bool m_done = false;
};

// The builder is taken by value and must not move once parsing has begun, because its frames hold
// pointers to its own m_root.
std::optional<Json> parse_json(std::string_view text, Builder builder)
{
    if (!Json::sax_parse(text, &builder))
        return std::nullopt;
    return builder.take();
}

} // namespace

std::string_view problem_text(Problem p)
{
    switch (p) {
    case Problem::WrongUrl:
        return "wrong_url";
    case Problem::MissingBinary:
        return "missing_binary";
    case Problem::Unparsable:
        return "unparsable";
    case Problem::NameClash:
        return "name_clash";
    }
    return "";
}

bool names_our_host(std::string_view text)
{
    auto const& host = mcp_host();
    // An empty needle is found in any text, so without this check unrelated entries could count as
    // ours.
    if (host.empty())
        return false;
    // A rejected occurrence does not end the search; a later one in the same text may still stand
    // alone.
    for (auto at = text.find(host); at != std::string_view::npos; at = text.find(host, at + 1)) {
        auto const end = at + host.size();
        bool const before_ok = at == 0 || std::string_view(" \"'/=@").find(text[at - 1]) != std::string_view::npos;
        bool const after_ok = end == text.size() || std::string_view(" \"#'/:?").find(text[end]) != std::string_view::npos;
        if (before_ok && after_ok)
            return true;
    }
    return false;
}

namespace {

// The first of the entry's URL members that is a string.
std::optional<std::string> entry_url(Json const& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    for (char const* key : { "url", "serverUrl", "httpUrl" }) {
        // A member that is present but not a string is passed over, so a later key can still
        // supply the URL.
        auto it = entry.find(key);
        if (it != entry.end() && it->is_string())
            return it->get<std::string>();
    }
    return std::nullopt;
}

} // namespace

// A string URL decides alone: "command" and "args" are looked at only when the entry has none.
// NotOurs is what keeps repairs away from other people's entries, so doubtful shapes end there.
EntryClass classify_entry(Json const& entry)
{
    if (!entry.is_object())
        return EntryClass::NotOurs;
    if (auto const url = entry_url(entry)) {
        std::string const trimmed(util::text::trim_ascii(*url));
        if (trimmed.find("://") == std::string::npos)
            return EntryClass::NotOurs;
        std::string const host = url_host(trimmed);
        // The host is compared without regard to case, but the full URL below is compared exactly.
        // An entry can thus be ours and still be WrongUrl, for instance through a different path.
        if (host.empty() || lower_ascii(host) != mcp_host())
            return EntryClass::NotOurs;
        std::string bare = trimmed;
        // Trailing slashes do not make a URL wrong: one that equals mcp_url() followed by "//" is
        // still Ok.
        while (!bare.empty() && bare.back() == '/')
            bare.pop_back();
        return bare == mcp_url() ? EntryClass::Ok : EntryClass::WrongUrl;
    }
    auto const command = entry.find("command");
    auto const args = entry.find("args");
    bool const ours = (command != entry.end() && names_host_in(*command)) || (args != entry.end() && names_host_in(*args));
    if (!ours)
        return EntryClass::NotOurs;
    // The host was found in the arguments or in a command array, but there is no program string to
    // check, so the entry is reported as broken.
    if (command == entry.end() || !command->is_string())
        return EntryClass::WrongUrl;
    std::filesystem::path const program(command->get<std::string>());
    // A bare name such as "npx" is left to the client's own lookup and not checked here.
    if (!program.is_absolute())
        return EntryClass::Ok;
    std::error_code ec;
    // With the error code form an unreadable location does not throw; it counts as missing.
    return std::filesystem::exists(program, ec) ? EntryClass::Ok : EntryClass::MissingBinary;
}

std::string Found::add_name() const
{
    for (auto name : candidate_names)
        if (std::find(foreign.begin(), foreign.end(), name) == foreign.end())
            return std::string(name);
    // Given without looking in foreign, so the caller has to check whether this name is taken, as
    // rewrite in opencode.cpp does.
    return std::string(last_resort_name);
}

// The pointer leads into this object's ours, so it is good only while the Found lives and that
// list is unchanged.
Ours const* Found::first_ok() const
{
    for (auto const& o : ours)
        if (o.ok())
            return &o;
    return nullptr;
}

// Builds the complete value, unlike scan_text, because callers may write it back. Nothing is
// returned when the text does not parse.
std::optional<Json> parse_config(std::string_view text, ConfigKind kind)
{
    if (kind == ConfigKind::Toml) {
        try {
            auto const table = toml::parse(text);
            return toml_to_json(table);
        } catch (toml::parse_error const&) {
            return std::nullopt;
        }
    }
    // The stripped text is a temporary that lives until the end of this statement, long enough for
    // the parse; the view must not be stored.
    return parse_json(kind == ConfigKind::Jsonc ? std::string_view(strip_jsonc(text)) : text, Builder(false, {}, false));
}

Found scan_text(std::string_view text, ConfigFile const& file)
{
    Found found;
    std::string const table = file.kind == ConfigKind::ClaudeJson ? "mcpServers" : file.key;
    auto const value = file.kind == ConfigKind::Toml ? parse_config(text, file.kind)
        : parse_json(file.kind == ConfigKind::Jsonc ? std::string_view(strip_jsonc(text)) : text,
            Builder(true, table, file.kind == ConfigKind::ClaudeJson));
    if (!value) {
        // A broken file is reported only if it mentions our host; otherwise the result looks the
        // same as for a file without entries.
        found.unparsable = text.find(mcp_host()) != std::string_view::npos;
        return found;
    }
    // The pointers lead into value, which must outlive this list. The second part is the project's
    // path, or nothing for the top-level table.
    std::vector<std::pair<Json const*, std::optional<std::string>>> tables;
    if (value->is_object()) {
        if (auto it = value->find(table); it != value->end() && it->is_object())
            tables.emplace_back(&*it, std::nullopt);
        if (file.kind == ConfigKind::ClaudeJson) {
            if (auto projects = value->find("projects"); projects != value->end() && projects->is_object()) {
                for (auto const& [path, project] : projects->items()) {
                    if (!project.is_object())
                        continue;
                    if (auto it = project.find("mcpServers"); it != project.end() && it->is_object())
                        tables.emplace_back(&*it, path);
                }
            }
        }
    }
    for (auto const& [table, project] : tables) {
        for (auto const& [name, entry] : table->items()) {
            auto const c = classify_entry(entry);
            if (c == EntryClass::NotOurs) {
                // Foreign entries matter only when they occupy a name we might choose; others are
                // dropped. A name used in several projects is listed once for each.
                if (std::find(candidate_names.begin(), candidate_names.end(), name) != candidate_names.end())
                    found.foreign.push_back(name);
                continue;
            }
            std::optional<Problem> problem;
            if (c == EntryClass::WrongUrl)
                problem = Problem::WrongUrl;
            else if (c == EntryClass::MissingBinary)
                problem = Problem::MissingBinary;
            found.ours.push_back({ name, project, problem, !entry_url(entry) });
        }
    }
    return found;
}

util::Result<std::string> read_config_text(std::filesystem::path const& path)
{
    // Non-blocking, so a FIFO planted at the path opens at once (and is
    // then refused) instead of waiting for a writer.
    auto fd = util::sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd)
        return fd.error();
    struct stat st { };
    // Checks the open descriptor and not the path, so the file examined is the very one that is
    // read.
    if (::fstat(fd->get(), &st) != 0)
        return util::Error { std::strerror(errno), errno };
    if (!S_ISREG(st.st_mode))
        return util::Error { std::strerror(EINVAL), EINVAL };
    // Read straight into its place; a file that grew meanwhile is read on.
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        auto n = util::sys::read(fd->get(), text.data() + have, text.size() - have);
        if (!n)
            return n.error();
        if (*n == 0)
            break;
        have += *n;
    }
    // Drops the unfilled zeros when the file shrank: with a size of 100 and an end of file after
    // 60 bytes, 60 remain.
    text.resize(have);
    // Only a read that reached the expected size can have more behind it. This also covers files
    // that report size 0 yet have content.
    if (have == static_cast<std::size_t>(st.st_size))
        if (auto r = util::sys::read_to_end(fd->get(), text); !r)
            return r.error();
    return text;
}

// Results keep the order of config_files, so first_ok() on the merged value prefers an earlier
// file.
Found detect(std::string_view client)
{
    Found all;
    for (auto const& file : config_files(client)) {
        auto text = read_config_text(file.path);
        // A file that is absent, unreadable or not UTF-8 is skipped without setting unparsable,
        // and the remaining files are still scanned.
        if (!text || !util::text::is_valid_utf8(*text))
            continue;
        auto one = scan_text(*text, file);
        all.ours.insert(all.ours.end(), one.ours.begin(), one.ours.end());
        all.foreign.insert(all.foreign.end(), one.foreign.begin(), one.foreign.end());
        all.unparsable = all.unparsable || one.unparsable;
    }
    return all;
}

} // namespace connector
