#pragma once
// The wire: how one page call is read from a transport's request and how its
// answer is written back. The window's scheme and the browser test host
// both use these two functions; only their I/O differs.
//
//   request:  POST <base>/invoke/<percent-encoded name>
//             x-zelt-bridge: 1      (set by the page's bridge; a page can
//                                    only send it to another origin after a
//                                    CORS preflight, which the hosts refuse)
//             content-type: application/json  -> the body is one JSON value
//                                                (an empty body is {})
//             any other content type          -> the body is raw bytes
//   answer:   200 application/json            the command's JSON value
//             200 application/octet-stream    raw bytes
//             400 application/json            a JSON string: the error text
//
// A body that is too large or not valid JSON does not end the call here: it
// is recorded on the call and answered after the caller rule and the name
// check, so the page always learns first whether it may call at all.
//
// Threads: pure functions, any thread.

#include "app_core/call.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace app::wire {

// One limit for every transport. Large enough for the biggest file the page
// saves (save_download takes up to 209,715,200 bytes) plus headroom.
inline constexpr std::size_t max_body = 256u * 1024 * 1024;

// The header every bridge call carries (lower case).
inline constexpr std::string_view bridge_header = "x-zelt-bridge";

// The text for a body over max_body.
inline constexpr std::string_view too_large_text = "Dosya çok büyük.";

// The call for one request. `encoded_name` is the path segment after
// "invoke/"; `headers` have lower-case names; `own_page` says the transport
// saw the request come from the application's own page. The call counts as
// coming from the own origin only when it also carries the bridge header.
// `too_large` says the transport stopped reading at max_body.
Call decode_call(std::string_view encoded_name, Headers headers, Bytes body, bool too_large, bool own_page);

// True when a content type names JSON ("application/json", any letter case,
// parameters allowed).
bool is_json_type(std::string_view content_type);

struct Encoded {
    int status = 200;
    std::string content_type;
    Bytes body;
};

Encoded encode(Answer answer);

} // namespace app::wire
