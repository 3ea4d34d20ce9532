// download_url: a file on the service's storage host, fetched over https
// with no redirects, bounded to 300 s and 200 MiB, then saved as a new file.

#include "downloads/downloads.h"
#include "util/http_head.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace downloads {
namespace {

// Fetches one file from a single fixed https host into memory and saves it as a new file. The
// address is parsed once, and the scheme, host and port read from that parse decide whether a
// request is made at all. During the transfer, one callback gathers the body and another keeps the
// reason phrase. Their findings are read afterwards to pick the error to report. Nothing reaches
// the disk until the whole body has arrived, so a failed transfer leaves no partial file.
std::atomic<unsigned> s_loopback_port { 0 };
std::atomic<long> s_loopback_timeout { 0 };

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

std::string url_part(CURLU* u, CURLUPart which)
{
    char* out = nullptr;
    // A part the address lacks comes back as an empty string, which is how a missing port is
    // recognised later. The text belongs to libcurl, so it is copied and then released with
    // curl_free.
    if (curl_url_get(u, which, &out, 0) != CURLUE_OK || !out)
        return {};
    std::string s = out;
    curl_free(out);
    return s;
}

struct Body {
    CURL* handle = nullptr;
    std::string bytes;
    bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    std::size_t n = size * count;
    long status = 0;
    // The status is already known here because the headers arrive before the body. Returning 0 for
    // a non-empty block makes libcurl end the transfer with a write error.
    curl_easy_getinfo(body->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return 0; // an error page is not read
    // Tested before appending, so the buffer never grows past the limit: exactly 209,715,200 bytes
    // pass, one more stops the transfer.
    if (body->bytes.size() + n > max_bytes) {
        body->too_large = true;
        return 0; // stops the transfer
    }
    body->bytes.append(data, n);
    return n;
}

// The reason phrase of an HTTP status line ("HTTP/1.1 302 Found").
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto const line = util::http::read_head_line(std::string_view(data, size * count));
    // A later status line replaces an earlier one, so after an interim 1xx response the final
    // reason remains.
    if (line.kind == util::http::HeadLine::Kind::Status)
        *static_cast<std::string*>(user) = std::string(line.reason);
    return size * count;
}

} // namespace

void allow_loopback_source_for_tests(unsigned port, long timeout_s)
{
    s_loopback_port = port;
    s_loopback_timeout = timeout_s;
}

util::Result<std::string> download_url(std::string const& url, std::string const& name)
{
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u)
        return util::Error { curl_url_strerror(CURLUE_OUT_OF_MEMORY) };
    // The flag lets unknown schemes parse, so they get the bad-source answer below and not a parse
    // error.
    if (auto rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
        return util::Error { curl_url_strerror(rc) };
    std::string scheme = url_part(u.get(), CURLUPART_SCHEME);
    std::string host = url_part(u.get(), CURLUPART_HOST);
    std::string port = url_part(u.get(), CURLUPART_PORT);
    unsigned loopback = s_loopback_port;
    bool allowed = scheme == "https" && host == storage_host && (port.empty() || port == "443");
    bool test_source = loopback != 0 && scheme == "http" && host == "127.0.0.1" && port == std::to_string(loopback);
    if (!allowed && !test_source)
        return util::Error { text_bad_source };

    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h)
        return util::Error { "HTTP istemcisi kurulamadı." };
    Body body { h.get() };
    std::string reason;
    // Taken from the same parsed handle that was checked, so the address requested is the one that
    // was vetted.
    std::string whole = url_part(u.get(), CURLUPART_URL);
    curl_easy_setopt(h.get(), CURLOPT_URL, whole.c_str());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, test_source ? "http" : "https");
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, test_source ? s_loopback_timeout.load() : 300L);
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_USERAGENT, "velorin-zelt");
    curl_easy_setopt(h.get(), CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &reason);
    if (test_source)
        curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
    CURLcode rc = curl_easy_perform(h.get());
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    // Comes first because stopping an oversized body also sets rc to a write error.
    if (body.too_large)
        return util::Error { text_too_large };
    // A 404 with a body ends in a write error too, but its status is outside 200 to 299, so it
    // falls through and reads "HTTP 404 Not Found". Status 0 (no response) or a broken 200 reports
    // libcurl's error.
    if (rc != CURLE_OK && !(status != 0 && (status < 200 || status > 299)))
        return util::Error { curl_easy_strerror(rc) };
    if (status < 200 || status > 299)
        return util::Error { "HTTP " + std::to_string(status) + (reason.empty() ? "" : " " + reason) };

    auto dir = downloads_dir();
    if (!dir)
        return dir.error();
    auto path = write_new(*dir, name, body.bytes, whole);
    if (!path)
        return path.error();
    return path->string();
}

} // namespace downloads
