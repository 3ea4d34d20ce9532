#pragma once
// One call from the page to the host, as the bridges hand it to the
// dispatcher, and its one-shot reply.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace app {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>; // names lower-case

enum class Origin {
    Own,    // a page served from the embedded assets of the main window
    Remote, // any other page (an outside site, another window)
};

// The answer to a call: a JSON value, raw bytes, or an error text. The
// transport sends a rejection as a JSON string.
struct Answer {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    nlohmann::json json;
    Bytes bytes;
    std::string error;

    static Answer value(nlohmann::json v) { return Answer { Kind::Json, std::move(v), {}, {} }; }
    static Answer raw(Bytes b) { return Answer { Kind::Bytes, nullptr, std::move(b), {} }; }
    static Answer fail(std::string text) { return Answer { Kind::Error, nullptr, {}, std::move(text) }; }
};

// Called exactly once per call, from any thread. The bridge moves the answer
// to the thread that owns its transport.
using ReplyFn = std::function<void(Answer)>;

struct Call {
    std::string name;
    std::variant<nlohmann::json, Bytes> body = nlohmann::json::object();
    Headers headers;
    Origin origin = Origin::Own;
    std::string window_label = "main";
    ReplyFn reply;
    // Set by the wire when the body could not be read (too large, not valid
    // JSON); answered after the caller rule and the name check.
    std::optional<std::string> problem;

    std::optional<std::string> header(std::string_view lower_name) const
    {
        for (auto const& [k, v] : headers)
            if (k == lower_name)
                return v;
        return std::nullopt;
    }
};

} // namespace app
