#pragma once
// One row of the command table and the glue that turns a plain C++ function
// into a command.
//
// A row names the command, its mode and its body bound to its arguments:
//
//     { "byo_send", Mode::Sync, bind_body(byo::send, Str { "conv" }, Str { "text" }) },
//
// bind_body() decodes the listed arguments from the call in order, stops at the
// first failure with the "invalid args" text, and otherwise calls the body
// with the decoded values (std::string, std::optional<std::string>, bool,
// std::optional<bool>, std::uint32_t, std::vector<std::string>, app::Host&,
// app::Request). The body may return:
//   - void or util::Result<void>                    -> null / its error text
//   - util::Result<T>                               -> T as below / error text
//   - app::Answer                                   -> unchanged
//   - app::Bytes                                    -> raw bytes
//   - std::optional<T>                              -> T as JSON, or null
//   - anything nlohmann::json can hold              -> that JSON value
// A body whose module is not built yet is `not_built`: its arguments are
// still decoded, then it answers as an unknown command would.

#include "app_core/args.h"
#include "app_core/call.h"
#include "app_core/host.h"
#include "util/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace app {

enum class Mode {
    Sync,  // decoded and answered on the calling (main) thread
    Async, // decoded and run on the runtime's pool
};

// Decodes the call's arguments and runs the body; the answer is the reply.
using Invoker = std::function<Answer(Host&, Call&)>;

// One JSON argument of a command as the page must send it: its key and its
// kind ("string", "string?", "bool", "bool?", "u32", "string[]"). The host
// handle and the raw request are not arguments of the page's call.
struct ArgInfo {
    std::string_view key;
    std::string_view kind;
};

// What bind_body() makes of a body and its argument kinds.
struct BoundBody {
    Invoker invoke;
    std::vector<ArgInfo> args;
    bool raw = false; // takes the raw request body (invokeRaw)

    Answer operator()(Host& host, Call& call) const { return invoke(host, call); }
};

struct CommandSpec {
    CommandSpec(std::string_view name_, Mode mode_, BoundBody body)
        : name(name_)
        , mode(mode_)
        , invoke(std::move(body.invoke))
        , args(std::move(body.args))
        , raw(body.raw)
    {
    }

    std::string_view name;
    Mode mode;
    Invoker invoke;
    std::vector<ArgInfo> args; // in decoding order
    bool raw = false;
};

// "Command {} not found": a name outside the table, or a command not built.
inline std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

inline constexpr struct NotBuilt {
} not_built;

namespace detail {

template<typename T>
struct IsResult : std::false_type { };
template<typename T>
struct IsResult<util::Result<T>> : std::true_type { };

template<typename T>
struct IsOptional : std::false_type { };
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type { };

template<typename R>
Answer to_answer(R&& r)
{
    using T = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<T, Answer>) {
        return std::forward<R>(r);
    } else if constexpr (std::is_same_v<T, util::Result<void>>) {
        return r.ok() ? Answer::value(nullptr) : Answer::fail(r.message());
    } else if constexpr (IsResult<T>::value) {
        if (!r.ok())
            return Answer::fail(r.message());
        return to_answer(std::move(r).value());
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return Answer::raw(std::forward<R>(r));
    } else if constexpr (IsOptional<T>::value) {
        if (!r)
            return Answer::value(nullptr);
        return Answer::value(nlohmann::json(std::move(*r)));
    } else {
        return Answer::value(nlohmann::json(std::forward<R>(r)));
    }
}

// The decoded value of one argument kind. The JSON kinds go through
// args::decode; the application handle and the request cannot fail.
template<typename Kind>
args::Decoded<typename Kind::type> decode_one(Kind const& kind, Host&, Call& call)
{
    return args::decode(kind, call, call.name);
}

inline args::Decoded<std::reference_wrapper<Host>> decode_one(args::AppArg const&, Host& host, Call&)
{
    return std::ref(host);
}

inline args::Decoded<Request> decode_one(args::RequestArg const&, Host&, Call& call)
{
    // Moves the body out: the request is always the last argument.
    return Request { std::move(call.body), std::move(call.headers) };
}

template<typename Kind>
using Stored = std::conditional_t<std::is_same_v<Kind, args::AppArg>, std::reference_wrapper<Host>, typename Kind::type>;

template<typename Kind>
constexpr bool is_request = std::is_same_v<Kind, args::RequestArg>;

// Decodes every kind in order into `out`; false (with `failure` set) at the
// first that fails, so later keys are not looked at.
template<std::size_t I, typename Tuple, typename... Kinds>
bool decode_all(std::tuple<Kinds...> const& kinds, Host& host, Call& call, Tuple& out, std::optional<args::Failure>& failure)
{
    if constexpr (I == sizeof...(Kinds)) {
        return true;
    } else {
        auto d = decode_one(std::get<I>(kinds), host, call);
        if (auto* f = std::get_if<args::Failure>(&d)) {
            failure = std::move(*f);
            return false;
        }
        std::get<I>(out).emplace(std::move(std::get<0>(d)));
        return decode_all<I + 1>(kinds, host, call, out, failure);
    }
}

template<typename... Kinds>
constexpr bool request_is_last()
{
    constexpr bool flags[] = { is_request<Kinds>..., false };
    for (std::size_t i = 0; i + 1 < sizeof...(Kinds); ++i)
        if (flags[i])
            return false;
    return true;
}

// The argument descriptions of the kinds, for the command list the page's
// typed command map is checked against.
inline void describe(std::vector<ArgInfo>& out, args::Str const& k) { out.push_back({ k.key, "string" }); }
inline void describe(std::vector<ArgInfo>& out, args::OptStr const& k) { out.push_back({ k.key, "string?" }); }
inline void describe(std::vector<ArgInfo>& out, args::Bool const& k) { out.push_back({ k.key, "bool" }); }
inline void describe(std::vector<ArgInfo>& out, args::OptBool const& k) { out.push_back({ k.key, "bool?" }); }
inline void describe(std::vector<ArgInfo>& out, args::U32 const& k) { out.push_back({ k.key, "u32" }); }
inline void describe(std::vector<ArgInfo>& out, args::StrList const& k) { out.push_back({ k.key, "string[]" }); }
inline void describe(std::vector<ArgInfo>&, args::AppArg const&) { }
inline void describe(std::vector<ArgInfo>&, args::RequestArg const&) { }

} // namespace detail

template<typename Body, typename... Kinds>
BoundBody bind_body(Body body, Kinds... kinds)
{
    static_assert(detail::request_is_last<Kinds...>(),
        "the request must be the last argument: decoding it moves the body out");

    if constexpr (!std::is_same_v<Body, NotBuilt>) {
        static_assert(std::is_invocable_v<Body, typename Kinds::type...>,
            "the body's parameters must match the argument kinds in order");
    }

    BoundBody bound;
    (detail::describe(bound.args, kinds), ...);
    bound.raw = (detail::is_request<Kinds> || ...);
    bound.invoke = [body = std::move(body), kinds = std::make_tuple(kinds...)](Host& host, Call& call) -> Answer {
        std::tuple<std::optional<detail::Stored<Kinds>>...> values;
        std::optional<args::Failure> failure;
        if (!detail::decode_all<0>(kinds, host, call, values, failure))
            return Answer::fail(args::invalid_args_text(*failure, call.name));
        if constexpr (std::is_same_v<Body, NotBuilt>) {
            return Answer::fail(not_found_text(call.name));
        } else {
            return std::apply([&](auto&... v) -> Answer {
                using R = decltype(std::invoke(body, std::move(*v)...));
                if constexpr (std::is_void_v<R>) {
                    std::invoke(body, std::move(*v)...);
                    return Answer::value(nullptr);
                } else {
                    return detail::to_answer(std::invoke(body, std::move(*v)...));
                }
            }, values);
        }
    };
    return bound;
}

} // namespace app
