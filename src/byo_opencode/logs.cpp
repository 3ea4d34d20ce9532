// Reading what OpenCode prints: its log records, its session export and
// the small text filters the engine applies.

#include "byo_opencode/opencode.h"

#include "util/text.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace byo_opencode {

namespace {

constexpr std::size_t message_chars = 300;

bool blank(std::string_view text) { return util::text::trim_white_space(text).empty(); }

std::string cut(std::string_view text, std::size_t chars)
{
    return std::string(util::text::prefix_code_points(text, chars));
}

// The text after `marker` up to `end` (or the end of the line).
std::optional<std::string> after_marker(std::string_view line, std::string_view marker, std::string_view end)
{
    auto at = line.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(at + marker.size());
    rest = rest.substr(0, rest.find(end));
    std::string message = cut(rest, message_chars);
    if (blank(message))
        return std::nullopt;
    return message;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::int64_t int_at(nlohmann::ordered_json const& info, char const* pointer)
{
    auto const ptr = nlohmann::ordered_json::json_pointer(pointer);
    if (!info.contains(ptr))
        return 0;
    auto const& v = info.at(ptr);
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    return 0;
}

// Sums that never overflow into undefined behaviour: a sum past the range
// stays at its end.
std::int64_t add(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

} // namespace

std::string strip_ansi(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z')))
                ++j;
            i = j; // the letter (or the end) ends the sequence
        }
        // A lone ESC is dropped; the character after it is examined next.
    }
    return out;
}

std::optional<std::string> log_error_message(std::string_view line)
{
    if (auto m = after_marker(line, "\\\"message\\\":\\\"", "\\\""))
        return m;
    return after_marker(line, "\"message\":\"", "\"");
}

std::string clean_model(std::string_view text, std::size_t limit)
{
    std::string out;
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < text.size() && kept < limit) {
        char32_t const c = util::text::decode_next(text, pos);
        if (util::text::is_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F))
            continue;
        util::text::append_utf8(out, c);
        ++kept;
    }
    return out;
}

LogFilter::Seen LogFilter::feed(std::string_view line)
{
    Seen seen;
    bool const error = line.starts_with("ERROR ");
    bool const info = line.starts_with("INFO ");
    bool const record = error || info || line.starts_with("WARN ");
    if (record) {
        if (info && (contains(line, "type=message.part.delta") || contains(line, "type=message.part.updated")))
            seen.progress = true;
        if (contains(line, "service=llm")) {
            seen.keep = log_error_message(line);
            seen.provider_error = error;
        }
        m_in_record = true;
        return seen;
    }
    // Lines that continue a log record (a stack, a dumped object) are
    // indented; they carry nothing a user could act on.
    if (m_in_record && (line.empty() || line.front() == ' ' || line.front() == '\t'))
        return seen;
    std::string plain = cut(strip_ansi(line), message_chars);
    if (!blank(plain))
        seen.keep = std::move(plain);
    m_in_record = false;
    return seen;
}

std::optional<std::string> usage_line(std::string_view export_output, std::string const& session_id)
{
    using json = nlohmann::ordered_json;
    auto brace = export_output.find('{');
    if (brace == std::string_view::npos)
        return std::nullopt;
    json root = json::parse(export_output.substr(brace), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    auto it = root.find("messages");
    if (it == root.end() || !it->is_array() || it->empty())
        return std::nullopt;
    json const& messages = *it;
    auto role_of = [](json const& m) -> std::string {
        auto const ptr = json::json_pointer("/info/role");
        if (!m.is_object() || !m.contains(ptr) || !m.at(ptr).is_string())
            return {};
        return m.at(ptr).get<std::string>();
    };
    std::optional<std::size_t> last_user;
    for (std::size_t i = messages.size(); i-- > 0;)
        if (role_of(messages[i]) == "user") {
            last_user = i;
            break;
        }
    if (!last_user)
        return std::nullopt;

    std::int64_t input = 0, output = 0, reasoning = 0, cache_read = 0, cache_write = 0;
    double cost = 0;
    json parts = json::array();
    for (std::size_t i = *last_user + 1; i < messages.size(); ++i) {
        json const& m = messages[i];
        if (role_of(m) != "assistant")
            continue;
        json const& info = m["info"];
        input = add(input, int_at(info, "/tokens/input"));
        output = add(output, int_at(info, "/tokens/output"));
        reasoning = add(reasoning, int_at(info, "/tokens/reasoning"));
        cache_read = add(cache_read, int_at(info, "/tokens/cache/read"));
        cache_write = add(cache_write, int_at(info, "/tokens/cache/write"));
        if (auto c = info.find("cost"); c != info.end() && c->is_number())
            cost += c->get<double>();
        if (auto p = m.find("parts"); p != m.end() && p->is_array())
            for (auto const& part : *p)
                if (part.is_object() && part.contains("type") && (part["type"] == "text" || part["type"] == "tool"))
                    parts.push_back(part);
    }
    json usage;
    usage["input"] = input;
    usage["output"] = output;
    usage["reasoning"] = reasoning;
    usage["cache_read"] = cache_read;
    usage["cache_write"] = cache_write;
    usage["cost"] = std::isfinite(cost) ? json(cost) : json(nullptr);
    json line;
    line["type"] = "velorin_turn";
    line["sessionID"] = session_id;
    line["parts"] = std::move(parts);
    line["usage"] = std::move(usage);
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace byo_opencode
