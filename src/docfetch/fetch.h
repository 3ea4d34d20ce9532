#pragma once
// The document fetcher behind `doc_fetch`: downloads a PDF for the in-app
// document tabs from public Internet addresses only.
//
// Every call builds its own libcurl handle with its own cookie store, so a
// thesis-centre record page can set the cookies its PDF link needs. Each
// request of a call (redirects included) is checked three times: the URL
// (scheme, literal address), the name's addresses before connecting (only
// public ones are handed to libcurl), and every socket libcurl opens, so a
// name that answers differently the second time (DNS rebinding) cannot
// reach a private address. Redirects are followed here, not by libcurl, so
// that each target passes the same checks. A request that goes through a
// proxy from the environment leaves resolution to the proxy; literal
// private addresses are still refused.
//
// Errors are the Turkish texts the page shows as they stand.
//
// Threads: any thread; calls share nothing. A call blocks for up to 90 s per
// request (two requests when a record page leads to its PDF).

#include "docfetch/address.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace docfetch {

// 120 MiB: for the announced length and for the body read.
inline constexpr std::uint64_t size_limit = 125'829'120;
inline constexpr int max_addresses_in_chain = 10; // the start and 9 redirects
inline constexpr long request_timeout_ms = 90'000;
inline constexpr char const* user_agent
    = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

// True when "%PDF-" starts within the first 1,024 bytes.
bool has_pdf_signature(std::string_view body);

// The document at `url`, looked up and checked through `net`.
util::Result<std::vector<std::uint8_t>> fetch(std::string const& url, Network const& net);

// The command: fetch() through the system's resolver and address rules.
// The bytes are the command's raw answer as they stand (app::Bytes).
util::Result<std::vector<std::uint8_t>> doc_fetch(std::string const& url);

} // namespace docfetch
