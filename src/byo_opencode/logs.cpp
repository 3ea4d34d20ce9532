// Reading what OpenCode prints: its log records, its session export and
// the small text filters the engine applies.

#include "byo_opencode/opencode.h"

#include "util/text.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace byo_opencode {

namespace {

// The limit, in code points, on text taken from a log line.
constexpr std::size_t message_chars = 300;

bool blank(std::string_view text) { return util::text::trim_white_space(text).empty(); }

std::string cut(std::string_view text, std::size_t chars)
{
    return std::string(util::text::prefix_code_points(text, chars));
}

// The text after `marker` up to `end` (or the end of the line).
std::optional<std::string> after_marker(std::string_view line, std::string_view marker, std::string_view end)
{
    // Only the first occurrence of the marker counts. None is returned when it is absent or when
    // the text after it is blank, which lets callers try another marker.
    auto at = line.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(at + marker.size());
    // With no end marker, find gives npos and substr keeps the whole rest, so a line cut off in
    // the middle of a message still yields its text.
    rest = rest.substr(0, rest.find(end));
    std::string message = cut(rest, message_chars);
    if (blank(message))
        return std::nullopt;
    return message;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Reads a count without throwing: a missing path, a fraction, a text or a value beyond the signed
// range gives 0.
std::int64_t int_at(nlohmann::ordered_json const& info, char const* pointer)
{
    auto const ptr = nlohmann::ordered_json::json_pointer(pointer);
    if (!info.contains(ptr))
        return 0;
    auto const& v = info.at(ptr);
    // The library also calls unsigned values integers, and its parser stores non-negative numbers
    // as unsigned. This branch is therefore for signed ones, and the next checks the range before
    // converting.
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

// Removes colour and cursor sequences: ESC "[31mred" ESC "[0m" becomes "red". Only sequences
// opened by ESC and "[" are removed whole.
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
            // Parameters run up to the first ASCII letter. If none comes, the rest of the line is
            // dropped as an unfinished sequence.
            while (j < text.size() && !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z')))
                ++j;
            i = j; // the letter (or the end) ends the sequence
        }
        // A lone ESC is dropped; the character after it is examined next.
    }
    return out;
}

// Tries the escaped form first, which is JSON held inside a quoted string, as in
// \"message\":\"Rate limit\". The plain marker can't match that form, because backslashes stand
// before its quotes. If the escaped message is missing or blank, the plain form is tried.
std::optional<std::string> log_error_message(std::string_view line)
{
    if (auto m = after_marker(line, "\\\"message\\\":\\\"", "\\\""))
        return m;
    return after_marker(line, "\"message\":\"", "\"");
}


namespace {

// None means that the line does not start a record; the filter then treats it as a continuation or
// as plain output.
enum class Level { None, Debug, Info, Warn, Error };

// The level of a log record: OpenCode's classic records begin with their
// level ("ERROR 2026-... service=llm ..."); newer releases print logfmt
// records ("timestamp=... level=ERROR run=... message=...").
Level record_level(std::string_view line, bool& logfmt)
{
    logfmt = false;
    if (line.starts_with("ERROR "))
        return Level::Error;
    if (line.starts_with("WARN "))
        return Level::Warn;
    if (line.starts_with("INFO "))
        return Level::Info;
    if (!line.starts_with("timestamp="))
        return Level::None;
    auto at = line.find(" level=");
    if (at == std::string_view::npos)
        return Level::None;
    // Skips the 7 characters of " level=", leaving the word up to the next blank.
    std::string_view word = line.substr(at + 7);
    word = word.substr(0, word.find(' '));
    logfmt = true;
    if (word == "ERROR")
        return Level::Error;
    if (word == "WARN")
        return Level::Warn;
    if (word == "INFO")
        return Level::Info;
    // Any other level word ends up here, so an unfamiliar level still counts as a record and is
    // not shown as plain text.
    return Level::Debug;
}

// A logfmt field's value: quoted (up to the next unescaped quote) or bare.
std::optional<std::string> logfmt_value(std::string_view line, std::string_view key)
{
    // The leading blank and the "=" pin down the whole name: "error" does not match inside "
    // error.error=". A field at the very start of the line is not found.
    std::string const field = " " + std::string(key) + "=";
    auto at = line.find(field);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(at + field.size());
    std::string value;
    if (rest.starts_with('"')) {
        for (std::size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
            // Drops the backslash and takes the next character as it is, so an escaped quote
            // doesn't end the value: "say \"hi\"" gives say "hi".
            if (rest[i] == '\\' && i + 1 < rest.size())
                ++i;
            value.push_back(rest[i]);
        }
    } else {
        value = std::string(rest.substr(0, rest.find(' ')));
    }
    value = cut(value, message_chars);
    if (blank(value))
        return std::nullopt;
    return value;
}

} // namespace

// Sorts one line at a time, and the order of calls matters: m_in_record carries over whether the
// last unindented line belonged to a record. Records yield text only when they come from the
// provider; other output is kept as plain text.
LogFilter::Seen LogFilter::feed(std::string_view line)
{
    Seen seen;
    bool logfmt = false;
    Level const level = record_level(line, logfmt);
    if (level != Level::None) {
        // Message parts show that the answer is moving. They count only at the info level, so an
        // error that mentions such a type is not taken for progress.
        if (level == Level::Info
            && (contains(line, "type=message.part.delta") || contains(line, "type=message.part.updated")))
            seen.progress = true;
        // The provider's records: "service=llm" in the classic form, a
        // providerID field in the logfmt one.
        bool const provider = logfmt ? contains(line, " providerID=") : contains(line, "service=llm");
        if (provider) {
            seen.keep = log_error_message(line);
            // The fallbacks are for logfmt errors without an embedded message. "error.error" is
            // tried before "error", and a blank value counts as missing.
            if (!seen.keep && logfmt && level == Level::Error) {
                seen.keep = logfmt_value(line, "error.error");
                if (!seen.keep)
                    seen.keep = logfmt_value(line, "error");
            }
            // Set even when no message was found, so the caller learns of the error without a text
            // to show.
            seen.provider_error = level == Level::Error;
        }
        m_in_record = true;
        return seen;
    }
    // Lines that continue a log record (a stack, a dumped object) are
    // indented; they carry nothing a user could act on.
    if (m_in_record && (line.empty() || line.front() == ' ' || line.front() == '\t'))
        return seen;
    // Escape sequences go first, so they don't use up the 300 code points and can't be cut in
    // half.
    std::string plain = cut(strip_ansi(line), message_chars);
    if (!blank(plain))
        seen.keep = std::move(plain);
    // Ends the record: indented lines after this one are plain output and are kept until the next
    // record begins.
    m_in_record = false;
    return seen;
}

// Condenses the session export into one "velorin_turn" line for the latest turn: the assistant
// messages after the last user message. None is returned if there is no JSON object, no message or
// no user message. If nothing follows the user message, the line still comes, with zero sums and
// no parts.
std::optional<std::string> usage_line(std::string_view export_output, std::string const& session_id)
{
    using json = nlohmann::ordered_json;
    // Whatever is printed before the first brace is skipped.
    auto brace = export_output.find('{');
    if (brace == std::string_view::npos)
        return std::nullopt;
    // With exceptions turned off, broken JSON gives a discarded value, which the next test
    // catches.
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
    // Counts down with the test before the decrement, so index 0 is visited and the unsigned index
    // never wraps inside the body.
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
    // One turn may hold several assistant messages, so their counts are added up: after user,
    // assistant 100, user, assistant 40, assistant 60, the input is 100, from the last two.
    for (std::size_t i = *last_user + 1; i < messages.size(); ++i) {
        json const& m = messages[i];
        if (role_of(m) != "assistant")
            continue;
        // Indexing a const JSON value needs the key to exist. The role found just above proves
        // that "info" is there and is an object.
        json const& info = m["info"];
        input = add(input, int_at(info, "/tokens/input"));
        output = add(output, int_at(info, "/tokens/output"));
        reasoning = add(reasoning, int_at(info, "/tokens/reasoning"));
        cache_read = add(cache_read, int_at(info, "/tokens/cache/read"));
        cache_write = add(cache_write, int_at(info, "/tokens/cache/write"));
        if (auto c = info.find("cost"); c != info.end() && c->is_number())
            cost += c->get<double>();
        // Only text and tool parts are passed on, in the order of the export.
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
    // JSON has no infinity or NaN, so a sum that is not finite is written as null.
    usage["cost"] = std::isfinite(cost) ? json(cost) : json(nullptr);
    json line;
    line["type"] = "velorin_turn";
    line["sessionID"] = session_id;
    line["parts"] = std::move(parts);
    line["usage"] = std::move(usage);
    // No indentation keeps the result on one line, and ill-formed UTF-8 is replaced where dump
    // would otherwise throw.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace byo_opencode
