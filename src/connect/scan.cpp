#include "connect/scan.h"

#include "connect/jsonc.h"
#include "connect/settings.h"
#include "util/system.h"
#include "util/text.h"

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>

namespace connector {

namespace {

std::string lower_ascii(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
}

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
        int const n = date(dt->get().date);
        buf[n] = 'T';
        time(dt->get().time, n + 1);
    }
    return std::string(buf);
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
    if (host.empty())
        return false;
    for (auto at = text.find(host); at != std::string_view::npos; at = text.find(host, at + 1)) {
        auto const end = at + host.size();
        bool const before_ok = at == 0 || std::string_view(" \"'/=@").find(text[at - 1]) != std::string_view::npos;
        bool const after_ok = end == text.size() || std::string_view(" \"#'/:?").find(text[end]) != std::string_view::npos;
        if (before_ok && after_ok)
            return true;
    }
    return false;
}

EntryClass classify_entry(Json const& entry)
{
    if (!entry.is_object())
        return EntryClass::NotOurs;
    std::optional<std::string> url;
    for (char const* key : { "url", "serverUrl", "httpUrl" }) {
        auto it = entry.find(key);
        if (it != entry.end() && it->is_string()) {
            url = it->get<std::string>();
            break;
        }
    }
    if (url) {
        std::string const trimmed(util::text::trim_ascii(*url));
        if (trimmed.find("://") == std::string::npos)
            return EntryClass::NotOurs;
        std::string const host = url_host(trimmed);
        if (host.empty() || lower_ascii(host) != mcp_host())
            return EntryClass::NotOurs;
        std::string bare = trimmed;
        while (!bare.empty() && bare.back() == '/')
            bare.pop_back();
        return bare == mcp_url() ? EntryClass::Ok : EntryClass::WrongUrl;
    }
    auto const command = entry.find("command");
    auto const args = entry.find("args");
    bool const ours = (command != entry.end() && names_host_in(*command)) || (args != entry.end() && names_host_in(*args));
    if (!ours)
        return EntryClass::NotOurs;
    if (command == entry.end() || !command->is_string())
        return EntryClass::WrongUrl;
    std::filesystem::path const program(command->get<std::string>());
    if (!program.is_absolute())
        return EntryClass::Ok;
    std::error_code ec;
    return std::filesystem::exists(program, ec) ? EntryClass::Ok : EntryClass::MissingBinary;
}

std::string Found::add_name() const
{
    for (auto name : candidate_names)
        if (std::find(foreign.begin(), foreign.end(), name) == foreign.end())
            return std::string(name);
    return std::string(last_resort_name);
}

Ours const* Found::first_ok() const
{
    for (auto const& o : ours)
        if (o.ok())
            return &o;
    return nullptr;
}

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
    std::string const source = kind == ConfigKind::Jsonc ? strip_jsonc(text) : std::string(text);
    auto value = Json::parse(source, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

Found scan_text(std::string_view text, ConfigFile const& file)
{
    Found found;
    auto const value = parse_config(text, file.kind);
    if (!value) {
        found.unparsable = text.find(mcp_host()) != std::string_view::npos;
        return found;
    }
    std::vector<std::pair<Json const*, std::optional<std::string>>> tables;
    std::string const key = file.kind == ConfigKind::ClaudeJson ? "mcpServers" : file.key;
    if (value->is_object()) {
        if (auto it = value->find(key); it != value->end() && it->is_object())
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
            switch (classify_entry(entry)) {
            case EntryClass::NotOurs:
                if (std::find(candidate_names.begin(), candidate_names.end(), name) != candidate_names.end())
                    found.foreign.push_back(name);
                break;
            case EntryClass::Ok:
                found.ours.push_back({ name, project, std::nullopt });
                break;
            case EntryClass::WrongUrl:
                found.ours.push_back({ name, project, Problem::WrongUrl });
                break;
            case EntryClass::MissingBinary:
                found.ours.push_back({ name, project, Problem::MissingBinary });
                break;
            }
        }
    }
    return found;
}

Found detect(std::string_view client)
{
    Found all;
    for (auto const& file : config_files(client)) {
        auto text = util::sys::read_file(file.path.c_str());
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
