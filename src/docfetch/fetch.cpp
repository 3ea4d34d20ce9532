/*
 * Downloads a document in one or two steps: fetch gets the given address and returns the body if
 * it carries the PDF signature, otherwise it looks for a link in the HTML page and gets that.
 * Client::get walks a redirect chain, and each hop is one Client::request, whose libcurl callbacks
 * fill a Hop. Both steps share the Client's handle, so cookies set by the page reach the link,
 * while options that depend on the hop are set anew each time. A callback stops a transfer by
 * returning a short count, and request then reads the reason from the Hop.
 */
#include "docfetch/fetch.h"

#include "docfetch/url.h"
#include "util/http_head.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/socket.h>

namespace docfetch {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view text_not_pdf = "bağlantı PDF döndürmedi";
constexpr std::string_view text_too_big = "dosya çok büyük";
constexpr std::string_view text_redirects = "çok fazla yönlendirme";

util::Error fail(std::string_view text) { return util::Error { std::string(text) }; }
util::Error fail(std::string_view prefix, std::string const& detail)
{
    return util::Error { std::string(prefix) + detail };
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using ListHandle = std::unique_ptr<curl_slist, ListDeleter>;

// curl_slist_append copies each string, so the temporaries may go. The list itself must outlive
// the transfer that uses it.
ListHandle make_list(std::initializer_list<std::string> items)
{
    curl_slist* l = nullptr;
    for (auto const& i : items)
        l = curl_slist_append(l, i.c_str());
    return ListHandle(l);
}

std::string lower_ascii(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
}

// "localhost" and every name below it mean this machine (RFC 6761). A
// proxy resolves names itself, and would reach its own loopback for them.
bool names_this_machine(std::string host)
{
    // A fully qualified name may end in a dot: "localhost." is judged as "localhost". The
    // comparison expects the lower-case host that parse_url gives.
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    return host == "localhost" || host.ends_with(".localhost");
}

// Other 3xx codes, such as 304, are not followed; request reports them as an error status.
bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// What one request (one hop of a chain) saw.
struct Hop {
    long status = 0;
    // Set at the end of a header block that is not interim. While false, request treats the hop as
    // a failed connection.
    bool headers_done = false;
    // Set from the announced length in on_header or from the bytes received in on_body.
    bool too_big = false;
    bool refused_address = false;
    std::optional<std::string> location;
    std::string content_type;
    std::optional<std::uint64_t> content_length;
    std::vector<std::uint8_t> body;

    // Runs at each status line, so the fields of an interim answer do not mix with those of the
    // answer that follows.
    void reset_headers()
    {
        status = 0;
        location.reset();
        content_type.clear();
        content_length.reset();
    }
};

// The user pointer of all three callbacks. It lives on the stack of request, so it is valid for
// that one transfer only.
struct HopContext {
    Hop hop;
    Network const* net = nullptr;
    // False behind a proxy: the socket then leads to the proxy, which may well have a private
    // address.
    bool check_sockets = true;
};

// Room for an announced body. A large one is backed by huge pages where
// the system allows it: faulting in a 100 MiB document page by page costs
// more than receiving it.
void reserve_body(std::vector<std::uint8_t>& body, std::size_t size)
{
    body.reserve(size);
    constexpr std::uintptr_t huge = 2u << 20;
    if (size < 4 * huge)
        return;
    // The start is rounded up and the end down, so the advice covers only whole 2 MiB pages inside
    // the buffer. A 10 MiB buffer at address 3 MiB ends at 13 MiB, and the range from 4 to 12 MiB
    // is advised. The result is ignored because it affects speed alone.
    auto const start = (reinterpret_cast<std::uintptr_t>(body.data()) + huge - 1) & ~(huge - 1);
    auto const end = (reinterpret_cast<std::uintptr_t>(body.data()) + size) & ~(huge - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// libcurl calls this once per header line. Any return value other than `n` aborts the transfer
// with a write error, which request expects for redirects, error statuses and oversized bodies.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& ctx = *static_cast<HopContext*>(user);
    auto& hop = ctx.hop;
    size_t const n = size * count;
    auto const line = util::http::read_head_line(std::string_view(data, n));
    using Kind = util::http::HeadLine::Kind;
    if (line.kind == Kind::Status) {
        hop.reset_headers();
        hop.status = line.status;
        return n;
    }
    if (line.kind == Kind::End) {
        if (hop.status >= 100 && hop.status < 200)
            return n; // an interim answer; the real one follows
        hop.headers_done = true;
        // A redirect or an error status ends the request here: its body is
        // of no use, and must not be read at any size.
        if (hop.status < 200 || hop.status > 299)
            return 0;
        // An announced length of exactly size_limit passes. This test must come before
        // reserve_body, which would otherwise allocate whatever size the server names.
        if (hop.content_length && *hop.content_length > size_limit) {
            hop.too_big = true;
            return 0;
        }
        if (hop.content_length)
            reserve_body(hop.body, static_cast<size_t>(*hop.content_length));
        return n;
    }
    if (line.kind != Kind::Field)
        return n;
    std::string const& name = line.name;
    std::string const value(line.value);
    if (name == "location") {
        hop.location = value;
    } else if (name == "content-length") {
        // Nineteen digits always fit in 64 bits; longer values become UINT64_MAX, since
        // std::stoull could throw on them inside a C callback. A value that is not all digits is
        // ignored, and on_body alone then enforces the limit.
        if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            hop.content_length = value.size() > 19 ? UINT64_MAX : std::stoull(value);
    } else if (name == "content-type") {
        // A single byte outside printable ASCII and tab empties the type, so fetch will not take
        // the answer for HTML.
        bool visible = std::all_of(value.begin(), value.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
        hop.content_type = visible ? lower_ascii(value) : "";
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto& hop = static_cast<HopContext*>(user)->hop;
    size_t const n = size * count;
    // Tested before the append, so the body never grows past size_limit even when no length was
    // announced or the announced one was wrong.
    if (hop.body.size() + n > size_limit) {
        hop.too_big = true;
        return 0;
    }
    hop.body.insert(hop.body.end(), reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + n);
    return n;
}

// Every socket libcurl opens passes here, so the address really connected
// to is the one judged, whatever resolution came before.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto& ctx = *static_cast<HopContext*>(user);
    if (ctx.check_sockets) {
        auto const ip = from_sockaddr(&address->addr);
        // An address family that from_sockaddr does not know is refused too. The flag lets request
        // name the reason if no answer arrives.
        if (!ip || ctx.net->forbidden(*ip)) {
            ctx.hop.refused_address = true;
            return CURL_SOCKET_BAD;
        }
    }
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Owns one easy handle and works through one request at a time. It keeps a pointer to the Network,
// which must outlive it.
class Client {
public:
    static util::Result<Client> create(Network const& net)
    {
        static std::once_flag once;
        // call_once makes concurrent first calls wait until libcurl's global set-up is done.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        CURL* h = curl_easy_init();
        if (!h)
            return fail("HTTP istemcisi oluşturulamadı");
        return Client(h, net);
    }

    // GET `url`, following redirects through the checks, within 90 s.
    util::Result<Hop> get(Url url, std::optional<std::string> const& referer)
    {
        // One deadline serves the whole chain: if the first hop takes 60 s, the rest share the
        // remaining 30 s.
        auto const deadline = Clock::now() + std::chrono::milliseconds(request_timeout_ms);
        // Counts the start address. The ninth redirect raises it to 10 and is still requested; a
        // tenth fails the test against max_addresses_in_chain.
        int visited = 1;
        for (;;) {
            auto hop = request(url, referer, deadline);
            if (!hop)
                return hop.error();
            // request has already turned a redirect without a location into an error, so what
            // leaves here is a complete 2xx answer.
            if (!is_redirect(hop->status) || !hop->location)
                return hop;
            if (visited >= max_addresses_in_chain)
                return fail(text_redirects);
            // A relative location is resolved against the address of the current hop, not the
            // start of the chain.
            auto target_text = resolve_reference(url.text, *hop->location);
            if (!target_text)
                return fail(text_bad_url);
            auto target = parse_url(*target_text);
            if (!target)
                return target.error();
            if (auto ok = check_url(*target); !ok)
                return ok.error();
            url = std::move(*target);
            ++visited;
        }
    }

private:
    Client(CURL* h, Network const& net) : m_h(h), m_net(&net)
    {
        CURL* c = m_h.get();
        // Keeps libcurl from using signals for time-outs, which would not be sound with several
        // threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // an in-memory cookie store for this call
        curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_error.get());
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
        curl_easy_setopt(c, CURLOPT_NOPROXY, "");
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
    }

    // Prefers the detail libcurl wrote to the buffer. That works only because request clears the
    // first byte before each transfer; otherwise the text of an earlier hop could show.
    std::string error_text(CURLcode rc) const
    {
        return m_error[0] ? std::string(m_error.get()) : std::string(curl_easy_strerror(rc));
    }

    // Performs one hop. The proxy decision comes first because it settles who resolves the name,
    // and with it whether addresses are pinned and sockets checked.
    util::Result<Hop> request(Url const& url, std::optional<std::string> const& referer, Clock::time_point deadline)
    {
        CURL* c = m_h.get();
        HopContext ctx;
        ctx.net = m_net;
        auto const proxy = proxy_for(url);
        // Without a proxy the name is judged by the addresses it resolves to;
        // a proxy resolves it, so a name for this machine is refused here.
        if (proxy && names_this_machine(url.host))
            return fail("bağlanılamadı: ", std::string(text_forbidden));
        ctx.check_sockets = !proxy;
        // Set on every hop, as the handle keeps its options and a redirect may lead to a scheme or
        // host with a different proxy decision.
        curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy->c_str() : "");

        // Only the public addresses of the name go to libcurl, so it never
        // looks the name up itself; a literal address needs no lookup.
        ListHandle pinned;
        if (!proxy && !parse_ip(url.host)) {
            auto addrs = resolve_public(*m_net, url.host);
            if (!addrs)
                return fail("bağlanılamadı: ", addrs.message());
            std::string joined;
            for (auto const& a : *addrs) {
                if (!joined.empty())
                    joined += ',';
                joined += a.v6 ? "[" + a.to_string() + "]" : a.to_string();
            }
            std::string const key = url.host + ":" + std::to_string(url.port);
            pinned = make_list({ "-" + key, key + ":" + joined });
        }
        // A null list, for a proxy or a literal address, replaces the one of an earlier hop.
        curl_easy_setopt(c, CURLOPT_RESOLVE, pinned.get());

        ListHandle headers;
        if (referer)
            headers = make_list({ "Referer: " + *referer });
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // At least 1, because libcurl reads 0 as no time limit; a deadline already passed thus
        // times out almost at once.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max<long long>(left, 1)));
        curl_easy_setopt(c, CURLOPT_URL, url.text.c_str());
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &ctx);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &ctx);
        m_error[0] = 0;
        CURLcode const rc = curl_easy_perform(c);
        // Both lists are freed when this function returns, so the handle must not keep pointers to
        // them.
        curl_easy_setopt(c, CURLOPT_RESOLVE, nullptr);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);

        Hop& hop = ctx.hop;
        // The order of these tests matters. on_header ends redirects and error statuses by
        // aborting, so `rc` is an error for them as well, and the status has to be judged first.
        if (!hop.headers_done) {
            if (hop.refused_address)
                return fail("bağlanılamadı: ", std::string(text_forbidden));
            // libcurl can report success without a finished header block; that is shown as an
            // empty reply rather than as "no error".
            return fail("bağlanılamadı: ", error_text(rc == CURLE_OK ? CURLE_GOT_NOTHING : rc));
        }
        if (is_redirect(hop.status) && hop.location)
            return std::move(hop);
        if (hop.status < 200 || hop.status > 299)
            return fail("sunucu " + std::to_string(hop.status) + " döndü");
        // Comes before the `rc` test, since the abort by a callback would otherwise appear as a
        // general download failure.
        if (hop.too_big)
            return fail(text_too_big);
        if (rc != CURLE_OK)
            return fail("indirilemedi: ", error_text(rc));
        return std::move(hop);
    }

    std::unique_ptr<CURL, CurlDeleter> m_h;
    Network const* m_net;
    // On the heap: libcurl keeps its address, and the client moves.
    std::unique_ptr<char[]> m_error = std::make_unique<char[]>(CURL_ERROR_SIZE);
};

// Invalid sequences do not matter here: only the ASCII link is looked for,
// and a replacement character is never part of it.
std::string_view as_text(std::vector<std::uint8_t> const& body)
{
    // The view points into `body` and is valid only while the vector is left unchanged.
    return { reinterpret_cast<char const*>(body.data()), body.size() };
}

} // namespace

bool has_pdf_signature(std::string_view body)
{
    // All five characters must lie in the first 1,024 bytes, so the last offset that matches is
    // 1,019. A shorter or empty body is simply searched whole.
    return body.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

util::Result<std::vector<std::uint8_t>> fetch(std::string const& url_text, Network const& net)
{
    auto url = parse_url(url_text);
    if (!url)
        return url.error();
    if (auto ok = check_url(*url); !ok)
        return ok.error();
    auto client = Client::create(net);
    if (!client)
        return client.error();

    auto page = client->get(*url, std::nullopt);
    if (!page)
        return page.error();
    // The signature is tested before the content type, so a PDF sent under a wrong type is still
    // accepted.
    if (has_pdf_signature(as_text(page->body)))
        return std::move(page->body);
    if (page->content_type.find("html") == std::string::npos)
        return fail(text_not_pdf);

    auto link_text = yok_pdf_link(url->text, as_text(page->body));
    if (!link_text)
        return fail(text_not_pdf);
    auto link = parse_url(*link_text);
    if (!link)
        return link.error();
    // The link comes from page content, so it passes the same check as the caller's address before
    // any request is made.
    if (auto ok = check_url(*link); !ok)
        return ok.error();
    page->body = {}; // the page's memory is not needed beside the PDF's

    // This second chain has its own 90 s and its own redirect count, and names the caller's
    // address as referer on each hop.
    auto pdf = client->get(*link, url_text);
    if (!pdf)
        return pdf.error();
    if (!has_pdf_signature(as_text(pdf->body)))
        return fail(text_not_pdf);
    return std::move(pdf->body);
}

util::Result<std::vector<std::uint8_t>> doc_fetch(std::string const& url)
{
    return fetch(url, system_network());
}

} // namespace docfetch
