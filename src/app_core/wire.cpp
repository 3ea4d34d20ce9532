/*
 * Translates between a transport's request or reply and the Call and Answer values. decode_call
 * picks the body's form from the content type and records a bad body as a problem instead of
 * failing; encode maps each answer kind to a status, a type and bytes. Neither keeps state between
 * calls.
 */
#include "app_core/wire.h"

#include "util/percent.h"
#include "util/text.h"

#include <cctype>

namespace app::wire {
namespace {

std::string dump(nlohmann::json const& v)
{
    // The default strict handler would throw on invalid UTF-8.
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Bytes to_bytes(std::string const& s) { return Bytes(s.begin(), s.end()); }

} // namespace

bool is_json_type(std::string_view type)
{
    constexpr std::string_view json = "application/json";
    if (type.size() < json.size())
        return false;
    // Only `type` is lowered, so `json` must stay lower case.
    for (std::size_t i = 0; i < json.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != json[i])
            return false;
    // "application/json", "application/json; charset=utf-8", not "application/jsonx".
    return type.size() == json.size() || type[json.size()] == ';' || type[json.size()] == ' ';
}

Call decode_call(std::string_view encoded_name, Headers headers, Bytes body, bool too_large, bool own_page)
{
    Call call;
    call.name = util::text::to_valid_utf8(util::percent_decode(encoded_name));
    // Must come before the lookups below, which read the headers through the call.
    call.headers = std::move(headers);
    bool marked = call.header(bridge_header).has_value();
    call.origin = own_page && marked ? Origin::Own : Origin::Remote;
    std::string type = call.header("content-type").value_or("");

    // Tested first, so a body cut off at the limit is never parsed.
    if (too_large) {
        call.body = Bytes {};
        call.problem = std::string(too_large_text);
    } else if (!is_json_type(type)) {
        call.body = std::move(body);
    } else if (body.empty()) {
        call.body = nlohmann::json::object();
    } else {
        // With exceptions off, a parse failure comes back as a discarded value.
        auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
        if (parsed.is_discarded()) {
            call.body = nlohmann::json::object();
            call.problem = "invalid JSON body for command " + call.name;
        } else {
            call.body = std::move(parsed);
        }
    }
    return call;
}

Encoded encode(Answer answer)
{
    switch (answer.kind) {
    case Answer::Kind::Json:
        return { 200, "application/json", to_bytes(dump(answer.json)) };
    case Answer::Kind::Bytes:
        return { 200, "application/octet-stream", std::move(answer.bytes) };
    case Answer::Kind::Error:
        break;
    }
    return { 400, "application/json", to_bytes(dump(nlohmann::json(answer.error))) };
}

} // namespace app::wire
