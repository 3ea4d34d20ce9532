/*
 * Two ways of handling doubtful input live side by side here. The checks (checked_key,
 * valid_model, valid_effort) accept a value unchanged or refuse it, while resume_id and
 * clean_model return what is left after filtering. No function keeps state, so they can be called
 * in any order.
 */
#include "engine_kit/filters.h"

#include "util/sanitize_key.h"
#include "util/text.h"

#include <array>

namespace engine_kit {

util::Result<std::string> checked_key(std::string_view id, std::string_view refusal)
{
    std::string key = sanitize_key(id, key_limit);
    // The empty test comes first because front() needs at least one character. Comparing with the
    // input also refuses over-long ids: a key of at most 80 characters cannot equal an id of 81.
    if (key.empty() || key != id || key.front() == '-')
        return util::Error::of(util::ErrorKind::Invalid, std::string(refusal));
    return key;
}

std::optional<std::string> resume_id(std::optional<std::string> const& id)
{
    if (!id)
        return std::nullopt;
    std::string kept = sanitize_key(*id, key_limit);
    if (kept.empty() || kept.front() == '-')
        return std::nullopt;
    return kept;
}

bool valid_model(std::string_view model)
{
    if (model.empty() || model.size() > 64 || model.front() == '-')
        return false;
    for (char c : model) {
        bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '[' || c == ']';
        if (!ok)
            return false;
    }
    return true;
}

bool valid_effort(std::string_view effort)
{
    static constexpr std::array<std::string_view, 5> levels { "low", "medium", "high", "xhigh", "max" };
    for (auto level : levels)
        if (effort == level)
            return true;
    return false;
}

std::string clean_model(std::string_view model, std::size_t limit)
{
    std::string out;
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < model.size() && kept < limit) {
        // decode_next moves pos forward, which is what ends the loop. The limit counts characters
        // kept, not bytes: "a b c" with limit 2 gives "ab".
        char32_t const c = util::text::decode_next(model, pos);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || util::text::is_white_space(c))
            continue;
        util::text::append_utf8(out, c);
        ++kept;
    }
    return out;
}

} // namespace engine_kit
