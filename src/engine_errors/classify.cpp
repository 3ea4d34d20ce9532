#include "engine_errors/classify.h"

#include "engine_errors/tables.h"
#include "util/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

namespace engine_errors {

namespace {

// Removes terminal colour and cursor sequences: ESC '[' and everything up to
// and including the next ASCII letter (or to the end). An ESC not followed by
// '[' stays, and the byte after it is read normally. Working on bytes is
// safe: ESC, '[' and ASCII letters never occur inside a multi-byte sequence.
std::string strip_escapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z')))
                ++j;
            i = j; // the letter itself (or the end) is dropped with the sequence
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Full Unicode lower-casing with the root locale. The root locale matters:
// under the Turkish rules 'I' would become dotless 'ı' and "NOT LOGGED IN"
// would no longer contain "not logged in", whatever the user's locale is.
std::string lower_chunk(std::string_view text)
{
    UErrorCode err = U_ZERO_ERROR;
    int32_t len16 = 0;
    u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return util::text::to_valid_utf8(text);
    std::vector<UChar> src(static_cast<std::size_t>(len16) + 1);
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(src.data(), len16 + 1, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
        nullptr, &err);
    if (U_FAILURE(err))
        return util::text::to_valid_utf8(text);

    // Lower-casing can lengthen a text (U+0130 becomes two code points);
    // preflight for the exact size.
    err = U_ZERO_ERROR;
    int32_t const low_len = u_strToLower(nullptr, 0, src.data(), len16, "", &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return util::text::to_valid_utf8(text);
    std::vector<UChar> low(static_cast<std::size_t>(low_len) + 1);
    err = U_ZERO_ERROR;
    u_strToLower(low.data(), low_len + 1, src.data(), len16, "", &err);
    if (U_FAILURE(err))
        return util::text::to_valid_utf8(text);

    err = U_ZERO_ERROR;
    int32_t len8 = 0;
    u_strToUTF8(nullptr, 0, &len8, low.data(), low_len, &err);
    // std::string keeps room for a terminator, so ICU may write one.
    std::string out(static_cast<std::size_t>(len8), '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), len8 + 1, nullptr, low.data(), low_len, &err);
    if (U_FAILURE(err))
        return util::text::to_valid_utf8(text);
    return out;
}

// Lower-cases one line. ICU counts in 32-bit units, so a line longer than a
// mebibyte goes through in pieces cut at code-point boundaries; only the
// final-sigma rule looks across characters, and only within a word.
std::string to_lower(std::string_view line)
{
    constexpr std::size_t piece = std::size_t(1) << 20;
    if (line.size() <= piece)
        return lower_chunk(line);
    std::string out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t end = std::min(line.size(), pos + piece);
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            ++end;
        out += lower_chunk(line.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

bool contains_any(std::string_view line, tables::Phrases phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
        [&](std::string_view p) { return line.find(p) != std::string_view::npos; });
}

bool is_id_char(char32_t c)
{
    switch (c) {
    case U'"': case U'\'': case U'-': case U':': case U'_': case U'`':
        return true;
    default:
        break;
    }
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC))
        return true;
    auto const type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A pattern "head{id}tail" hits when the head is directly followed by the
// longest non-empty run of id characters and the tail starts right after
// that run; otherwise the next occurrence of the head is tried.
bool id_pattern_hits(std::string_view line, std::string_view head, std::string_view tail)
{
    std::size_t from = 0;
    while (true) {
        std::size_t const at = line.find(head, from);
        if (at == std::string_view::npos)
            return false;
        std::size_t pos = at + head.size();
        std::size_t run_end = pos;
        while (pos < line.size()) {
            if (!is_id_char(util::text::decode_next(line, pos)))
                break;
            run_end = pos;
        }
        if (run_end > at + head.size() && line.substr(run_end).starts_with(tail))
            return true;
        from = at + head.size();
    }
}

bool pattern_hits(std::string_view line, std::string_view pattern)
{
    constexpr std::string_view placeholder = "{id}";
    std::size_t const ph = pattern.find(placeholder);
    if (ph == std::string_view::npos)
        return line.find(pattern) != std::string_view::npos;
    return id_pattern_hits(line, pattern.substr(0, ph), pattern.substr(ph + placeholder.size()));
}

tables::EngineTables const* find_engine(std::string_view engine)
{
    for (auto const& e : tables::engines)
        if (e.id == engine)
            return &e;
    return nullptr;
}

bool is_blank(std::string_view text)
{
    return util::text::trim_white_space(text).empty();
}

} // namespace

std::string_view class_name(ErrorClass c)
{
    switch (c) {
    case ErrorClass::SessionMissing:
        return "session_missing";
    case ErrorClass::AuthExpired:
        return "auth_expired";
    case ErrorClass::NotLoggedIn:
        return "not_logged_in";
    }
    return {};
}

std::optional<ErrorClass> classify(std::string_view engine, std::string_view text)
{
    // Splitting before lower-casing gives the same lines as the other way
    // round: no lower-case mapping produces or consumes a line feed or a
    // carriage return.
    std::string const plain = strip_escapes(text);
    std::vector<std::string> lines;
    for (std::string_view raw : util::text::split_lines(plain))
        lines.push_back(to_lower(raw));

    bool blank = true;
    for (auto const& l : lines)
        blank = blank && is_blank(l);
    // A text made only of line feeds has separators that are white space too.
    if (blank)
        return std::nullopt;

    std::vector<bool> noise;
    bool any_noise = false;
    for (auto const& l : lines) {
        noise.push_back(contains_any(l, tables::noise_words));
        any_noise = any_noise || noise.back();
    }

    auto const* tables = find_engine(engine);

    if (tables) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (noise[i])
                continue;
            for (auto pattern : tables->session_missing)
                if (pattern_hits(lines[i], pattern))
                    return ErrorClass::SessionMissing;
        }
    }

    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!noise[i] && contains_any(lines[i], tables::auth_expired))
            return ErrorClass::AuthExpired;

    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!noise[i] && contains_any(lines[i], tables::not_logged_in))
            return ErrorClass::NotLoggedIn;

    if (tables && !any_noise) {
        for (auto const& l : lines)
            if (contains_any(l, tables::login_required) && contains_any(l, tables->words))
                return ErrorClass::NotLoggedIn;
    }
    return std::nullopt;
}

std::optional<std::string> classify_engine_error(std::string_view engine, std::string_view text)
{
    auto const cls = classify(engine, util::text::prefix_code_points(text, command_text_limit));
    if (!cls)
        return std::nullopt;
    return std::string(class_name(*cls));
}

} // namespace engine_errors
