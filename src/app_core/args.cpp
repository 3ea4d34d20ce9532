/*
 * Reads a command's declared arguments out of a call and words what went wrong. Each JSON kind
 * goes through look_up(), which tells a raw-byte body, an absent key and a present value apart.
 * required() or optional() then settles what absence means, and a reader checks the type of a
 * present value. Nothing is converted between types, so the string "1" is no number. Failures
 * travel back as values, and invalid_args_text() puts the key and command around them.
 */
#include "app_core/args.h"

#include <limits>

namespace app {

// The comparison is exact and stored names are lower-case, so a name passed with capitals finds
// nothing. With duplicates the first one wins.
std::optional<std::string> Request::header(std::string_view lower_name) const
{
    for (auto const& [k, v] : headers)
        if (k == lower_name)
            return v;
    return std::nullopt;
}

namespace args {
namespace {

std::string missing_key(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " expected a value for key " + std::string(key)
        + " but the IPC call used a bytes payload";
}

std::string invalid_type(nlohmann::json const& found, std::string_view expected)
{
    return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

// The raw JSON value under `key`: null pointer when absent (a body that is
// not an object has no keys), or a failure for a raw-byte body.
struct Lookup {
    // Points into the call's body, so it must not be used after that body is changed or moved out.
    // Null without a `failure` means the key is absent.
    nlohmann::json const* value = nullptr;
    std::optional<Failure> failure;
};

Lookup look_up(Call const& call, std::string_view key, std::string_view command)
{
    auto const* body = std::get_if<nlohmann::json>(&call.body);
    if (!body)
        return { nullptr, Failure { std::string(key), bytes_payload(command, key) } };
    // A JSON body such as `[1]` or `null` is no failure in itself: a required key is then reported
    // missing and an optional one is empty.
    if (!body->is_object())
        return {};
    auto it = body->find(key);
    if (it == body->end())
        return {};
    return { &*it, std::nullopt };
}

// A key holding JSON null counts as present, so it reaches the reader and fails there with
// "invalid type: null, expected a string" rather than as a missing key.
template<typename T, typename Read>
Decoded<T> required(Call const& call, std::string_view key, std::string_view command, Read read)
{
    auto found = look_up(call, key, command);
    if (found.failure)
        return std::move(*found.failure);
    if (!found.value)
        return Failure { std::string(key), missing_key(command, key) };
    return read(*found.value);
}

// Absent and null both give an empty optional. A present value of the wrong type still fails, and
// so does a raw-byte body, even though the key could have been left out.
template<typename T, typename Read>
Decoded<std::optional<T>> optional(Call const& call, std::string_view key, std::string_view command, Read read)
{
    auto found = look_up(call, key, command);
    if (found.failure)
        return std::move(*found.failure);
    if (!found.value || found.value->is_null())
        return std::optional<T>();
    // The reader yields a variant over T, not over optional<T>, so both outcomes have to be
    // unpacked and wrapped again.
    Decoded<T> inner = read(*found.value);
    if (auto* f = std::get_if<Failure>(&inner))
        return std::move(*f);
    return std::optional<T>(std::move(std::get<T>(inner)));
}

// Shared by the required and the optional kind, so both word a type error alike. The lambda holds
// only a view of the key, whose text must outlive it.
auto string_reader(std::string_view key)
{
    return [key](nlohmann::json const& v) -> Decoded<std::string> {
        if (v.is_string())
            return v.get<std::string>();
        return Failure { std::string(key), invalid_type(v, "a string") };
    };
}

auto bool_reader(std::string_view key)
{
    return [key](nlohmann::json const& v) -> Decoded<bool> {
        if (v.is_boolean())
            return v.get<bool>();
        return Failure { std::string(key), invalid_type(v, "a boolean") };
    };
}

} // namespace

Decoded<std::string> decode(Str const& a, Call const& call, std::string_view command)
{
    return required<std::string>(call, a.key, command, string_reader(a.key));
}

Decoded<std::optional<std::string>> decode(OptStr const& a, Call const& call, std::string_view command)
{
    return optional<std::string>(call, a.key, command, string_reader(a.key));
}

Decoded<bool> decode(Bool const& a, Call const& call, std::string_view command)
{
    return required<bool>(call, a.key, command, bool_reader(a.key));
}

Decoded<std::optional<bool>> decode(OptBool const& a, Call const& call, std::string_view command)
{
    return optional<bool>(call, a.key, command, bool_reader(a.key));
}

Decoded<std::uint32_t> decode(U32 const& a, Call const& call, std::string_view command)
{
    auto key = a.key;
    return required<std::uint32_t>(call, key, command, [key](nlohmann::json const& v) -> Decoded<std::uint32_t> {
        constexpr auto max = std::numeric_limits<std::uint32_t>::max();
        auto out_of_range = [&] {
            return Failure { std::string(key), "invalid value: " + describe_unexpected(v) + ", expected u32" };
        };
        // This test must come first: is_number_integer() is also true for unsigned values, and
        // reading a large one as int64 could turn it negative. The parser stores non-negative
        // integers as unsigned; the signed branch takes negative ones and values built from signed
        // C++ integers. 4294967296 and -1 both end as "invalid value: integer `...`, expected
        // u32".
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (n > max)
                return out_of_range();
            return static_cast<std::uint32_t>(n);
        }
        if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            if (n < 0 || static_cast<std::uint64_t>(n) > max)
                return out_of_range();
            return static_cast<std::uint32_t>(n);
        }
        // A float is refused even when whole (1.0): the reader takes only
        // integers for an integer key.
        return Failure { std::string(key), invalid_type(v, "u32") };
    });
}

Decoded<std::vector<std::string>> decode(StrList const& a, Call const& call, std::string_view command)
{
    auto key = a.key;
    return required<std::vector<std::string>>(call, key, command, [key](nlohmann::json const& v) -> Decoded<std::vector<std::string>> {
        if (!v.is_array())
            return Failure { std::string(key), invalid_type(v, "a sequence") };
        std::vector<std::string> out;
        out.reserve(v.size());
        // One bad item fails the whole list, and the problem names that item, not its position:
        // `["a", 2]` gives "invalid type: integer `2`, expected a string". An empty array is a
        // valid, empty list.
        for (auto const& item : v) {
            if (!item.is_string())
                return Failure { std::string(key), invalid_type(item, "a string") };
            out.push_back(item.get<std::string>());
        }
        return out;
    });
}

std::string invalid_args_text(Failure const& f, std::string_view command)
{
    return "invalid args `" + f.key + "` for command `" + std::string(command) + "`: " + f.problem;
}

std::string describe_unexpected(nlohmann::json const& v)
{
    switch (v.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + v.dump() + "`";
    // dump() keeps the fraction of a whole float, so 1.0 reads "floating point `1.0`" and stays
    // distinct from the integer 1.
    case nlohmann::json::value_t::number_float:
        return "floating point `" + v.dump() + "`";
    // The dump arguments ask for compact output with non-ASCII text left readable. The `replace`
    // handler puts a replacement character in place of invalid UTF-8, where the default would
    // throw while an error is being worded.
    case nlohmann::json::value_t::string:
        // Quoted and escaped as JSON, so control characters stay visible.
        return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::object:
        return "map";
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::binary:
        return "byte array";
    // A discarded value, the mark of a failed parse, takes the fallback text after the switch.
    case nlohmann::json::value_t::discarded:
        break;
    }
    return "unknown value";
}

} // namespace args
} // namespace app
