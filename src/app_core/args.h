#pragma once
// Command arguments: the kinds a command declares and how each is read from
// a page call.
//
// A command lists its arguments in decoding order, each as a kind holding
// its JSON key: Str{"conv"}, OptStr{"sessionId"}, Bool{"resume"},
// OptBool{"light"}, U32{"step"}, StrList{"convs"}, plus AppArg{} (the host
// handle) and RequestArg{} (the raw body and headers), which never fail.
// Decoding stops at the first argument that fails; the caller turns its
// problem text into "invalid args `{key}` for command `{name}`: {problem}".
//
// The problem texts follow the JSON reader's usual wording
// ("invalid type: string \"1\", expected u32"), because the page and its
// tests read them as they are.

#include "app_core/call.h"
#include "app_core/host.h"
#include "util/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app {

// What a raw-body command receives: the call's body and headers unchanged.
struct Request {
    std::variant<nlohmann::json, Bytes> body;
    Headers headers;

    // The raw bytes, or null when the page sent JSON.
    Bytes const* bytes() const { return std::get_if<Bytes>(&body); }
    std::optional<std::string> header(std::string_view lower_name) const;
};

namespace args {

struct Str {
    std::string_view key;
    using type = std::string;
};
struct OptStr {
    std::string_view key;
    using type = std::optional<std::string>;
};
struct Bool {
    std::string_view key;
    using type = bool;
};
struct OptBool {
    std::string_view key;
    using type = std::optional<bool>;
};
struct U32 {
    std::string_view key;
    using type = std::uint32_t;
};
struct StrList {
    std::string_view key;
    using type = std::vector<std::string>;
};
struct AppArg {
    using type = Host&;
};
struct RequestArg {
    using type = Request;
};

// One decoding failure: the key to name and the problem text.
struct Failure {
    std::string key;
    std::string problem;
};

template<typename T>
using Decoded = std::variant<T, Failure>;

// The JSON kinds. `command` is the command's name, for the problem texts.
Decoded<std::string> decode(Str const&, Call const&, std::string_view command);
Decoded<std::optional<std::string>> decode(OptStr const&, Call const&, std::string_view command);
Decoded<bool> decode(Bool const&, Call const&, std::string_view command);
Decoded<std::optional<bool>> decode(OptBool const&, Call const&, std::string_view command);
Decoded<std::uint32_t> decode(U32 const&, Call const&, std::string_view command);
Decoded<std::vector<std::string>> decode(StrList const&, Call const&, std::string_view command);

// "invalid args `{key}` for command `{command}`: {problem}"
std::string invalid_args_text(Failure const&, std::string_view command);

// How the JSON reader names a value it did not expect: "string \"1\"",
// "integer `-1`", "floating point `1.5`", "boolean `true`", "null", "map",
// "sequence".
std::string describe_unexpected(nlohmann::json const& value);

} // namespace args
} // namespace app
