/*
 * Checks that a token works by holding a short MCP conversation with the server and counting the
 * tools it offers. verify_at sends initialize, the initialized notification, tools/list and, if a
 * session was opened, a DELETE, all over one Session and under one deadline. Session::send runs a
 * single libcurl transfer whose callbacks fill an Exchange, and Session::call turns that into a
 * result or a text for the user. Event streams are judged line by line as they arrive, other
 * bodies by rpc_result once complete; both leave the verdict on a message to decide. The session
 * id from the initialize reply goes out with the later requests.
 */
#include "connect/verify.h"

#include "connect/settings.h"
#include "vz_version.h"
#include "util/http_head.h"
#include "util/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace connector {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr char const* text_no_session = "velorin oturumu bulunamadı.";
constexpr char const* text_unreachable = "velorin sunucusuna ulaşılamadı.";
constexpr char const* text_account = "velorin hesabın doğrulanamadı; çıkış yapıp yeniden giriş yap.";
constexpr char const* text_no_tools = "velorin sunucusu araç listesi boş döndü.";
constexpr char const* text_server_error = "sunucu hatası";
constexpr char const* text_empty = "sunucu yanıtı boş";
constexpr char const* text_no_answer = "sunucudan beklenen yanıt gelmedi";

util::Error fail(std::string text) { return util::Error { std::move(text) }; }

bool visible_ascii(std::string_view s)
{
    // The parameter is unsigned so that bytes from 0x80 up compare as large values and are
    // rejected, whatever the sign of char.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(std::string const& s, std::size_t n)
{
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        ++i;
        // Continuation bytes (10xxxxxx) belong to the character before them, so the cut never
        // falls inside one. With "aşk" and n = 2, `i` goes to 1, then to 3, and the result is
        // "aş".
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80)
            ++i;
    }
    return s.substr(0, i);
}

// The verdict of one candidate message, or nothing when it is not the
// reply with `id`.
std::optional<util::Result<Json>> decide(Json const& message, long long id)
{
    if (!message.is_object())
        return std::nullopt;
    auto it = message.find("id");
    // Notifications have no id and other replies have another one; both are passed over so that
    // the search can go on.
    if (it == message.end() || !it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() != id)
        return std::nullopt;
    // An error member wins over a result in the same message. An error without a readable message
    // still decides, with the general text.
    if (auto err = message.find("error"); err != message.end()) {
        if (err->is_object())
            if (auto m = err->find("message"); m != err->end() && m->is_string())
                return util::Result<Json>(fail(first_chars(m->get<std::string>(), 200)));
        return util::Result<Json>(fail(text_server_error));
    }
    if (auto res = message.find("result"); res != message.end())
        return util::Result<Json>(*res);
    return util::Result<Json>(fail(text_empty));
}

// An event-stream line: the JSON value of a "data:" line, if it parses.
std::optional<Json> data_line(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (!line.starts_with("data:"))
        return std::nullopt;
    // With exceptions off, text that is not JSON comes back as a discarded value, and the line is
    // skipped.
    auto v = Json::parse(std::string(util::text::trim_ascii(line.substr(5))), nullptr, false);
    if (v.is_discarded())
        return std::nullopt;
    return v;
}

// What one transfer has gathered so far. Both callbacks reach it through their user pointer, so it
// must outlive curl_easy_perform.
struct Exchange {
    long long want_id = -1; // -1: the body is not wanted
    long status = 0;
    bool headers_done = false;
    std::string content_type;
    std::optional<std::string> session;
    std::string body;        // a JSON body, or the unread rest of a stream
    bool streaming = false;  // the body is an event stream
    std::optional<util::Result<Json>> verdict; // decided from the stream

    bool wants_body() const { return want_id >= 0; }
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& ex = *static_cast<Exchange*>(user);
    size_t const n = size * count;
    auto const line = util::http::read_head_line(std::string_view(data, n));
    using Kind = util::http::HeadLine::Kind;
    // A status line opens a new block of headers, so what an earlier block, such as an interim 1xx
    // reply, left behind is dropped.
    if (line.kind == Kind::Status) {
        ex.session.reset();
        ex.content_type.clear();
        ex.status = line.status;
        return n;
    }
    if (line.kind == Kind::End) {
        // An interim reply is followed by the real one, so the headers are not done yet.
        if (ex.status >= 100 && ex.status < 200)
            return n;
        // Set before the early return below: returning 0 makes libcurl stop with an error, and
        // this flag tells call that a status did arrive.
        ex.headers_done = true;
        ex.streaming = ex.content_type.find("text/event-stream") != std::string::npos;
        // Nothing more is needed from a reply whose body is not read or
        // whose status already decides.
        if (!ex.wants_body() || ex.status < 200 || ex.status > 299)
            return 0;
        return n;
    }
    if (line.kind != Kind::Field)
        return n;
    std::string const& name = line.name;
    std::string const value(line.value);
    // An empty value or one with unprintable bytes counts as no session, since the id is later
    // written into a request header.
    if (name == "mcp-session-id")
        ex.session = visible_ascii(value) && !value.empty() ? std::optional(value) : std::nullopt;
    else if (name == "content-type")
        ex.content_type = visible_ascii(value) ? value : "";
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto& ex = *static_cast<Exchange*>(user);
    size_t const n = size * count;
    ex.body.append(data, n);
    // Checked after appending, for streams as well as plain bodies. Returning 0 stops the
    // transfer, and call then reports the server as unreachable because there is no verdict.
    if (ex.body.size() > 16 * 1024 * 1024)
        return 0; // no tool list is this large
    if (!ex.streaming)
        return n;
    // Whole lines only; a partial one waits for the rest.
    std::size_t start = 0;
    // `start` ends just past the last line feed. With "x\ny" it becomes 2, the erase below removes
    // "x\n", and "y" waits for the next piece.
    for (std::size_t lf; (lf = ex.body.find('\n', start)) != std::string::npos; start = lf + 1) {
        auto v = data_line(std::string_view(ex.body).substr(start, lf - start));
        if (!v)
            continue;
        if (auto d = decide(*v, ex.want_id)) {
            ex.verdict = std::move(*d);
            // Stopping this way gives a write error from libcurl, which is why call looks at the
            // verdict before the return code.
            return 0; // answered: the stream may stay open, we do not wait
        }
    }
    // A last line without a line feed stays in `body`; when the stream ends, call hands it to
    // rpc_result, which does read it.
    ex.body.erase(0, start);
    return n;
}

// One conversation with the server: the curl handle, the deadline and the session id are shared by
// its requests, which must be sent one after another.
class Session {
public:
    Session(std::string url, std::string token, Clock::time_point deadline)
        : m_url(std::move(url)), m_token(std::move(token)), m_deadline(deadline)
    {
        static std::once_flag once;
        // The global set-up must come before the first handle and run once, even when several
        // threads verify at the same time.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_h.reset(curl_easy_init());
    }

    bool ok() const { return m_h != nullptr; }
    std::optional<std::string> const& session() const { return m_session; }

    // One POST (or the DELETE when `body` is empty); `want_id` -1 ignores
    // the body.
    std::pair<CURLcode, Exchange> send(std::string const& body, long long want_id, bool remember_session = false)
    {
        CURL* c = m_h.get();
        // Clears the options of the request before, such as the DELETE method or a pointer to an
        // old body, while libcurl keeps the open connection for reuse.
        curl_easy_reset(c);
        Exchange ex;
        ex.want_id = want_id;
        curl_slist* headers = nullptr;
        std::string const auth = "Authorization: Bearer " + m_token;
        headers = curl_slist_append(headers, auth.c_str());
        if (body.empty()) {
            // A header name with nothing after the colon tells libcurl to leave out the one it
            // would add itself.
            headers = curl_slist_append(headers, "Accept:"); // the DELETE carries only the two headers
        } else {
            headers = curl_slist_append(headers, "Content-Type: application/json");
            headers = curl_slist_append(headers, "Accept: application/json, text/event-stream");
            headers = curl_slist_append(headers, "MCP-Protocol-Version: 2025-06-18");
            // Keeps libcurl from announcing a larger body with "Expect: 100-continue" and waiting
            // for the go-ahead.
            headers = curl_slist_append(headers, "Expect:");
        }
        // libcurl copies the string into the list, so the temporary may go away at once.
        if (m_session)
            headers = curl_slist_append(headers, ("Mcp-Session-Id: " + *m_session).c_str());
        // libcurl does not copy the list itself, so it has to live until the transfer is over; the
        // holder frees it on each way out, including the early return below.
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hold(headers, curl_slist_free_all);

        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
        // A timeout of 0 would mean no limit to libcurl, so a spent deadline must not reach
        // CURLOPT_TIMEOUT_MS.
        if (left <= 0)
            return { CURLE_OPERATION_TIMEDOUT, std::move(ex) };
        // Timeouts must not rely on signals in a program with several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // The token goes only to the given URL; a redirect is reported by its status like other
        // replies outside 200 to 299.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (body.empty()) {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
        } else {
            // The pointer is kept, not copied; `body` belongs to the caller and lives until send
            // returns.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
        }
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
        CURLcode const rc = curl_easy_perform(c);
        // Only initialize asks for this, so later replies without the header do not erase the id.
        if (remember_session)
            m_session = ex.session;
        return { rc, std::move(ex) };
    }

    // A request whose reply decides: its result or the error text.
    util::Result<Json> call(nlohmann::ordered_json const& message, long long id, bool remember_session = false)
    {
        auto [rc, ex] = send(message.dump(), id, remember_session);
        // The order matters: the callbacks may have stopped the transfer on purpose, so the status
        // and the verdict are weighed before `rc`. An error code counts only when neither has
        // settled the matter.
        if (!ex.headers_done)
            return fail(text_unreachable);
        if (ex.status == 401 || ex.status == 403)
            return fail(text_account);
        if (ex.status < 200 || ex.status > 299)
            return fail("velorin sunucusu yanıt vermedi (" + std::to_string(ex.status) + ").");
        if (ex.verdict)
            return std::move(*ex.verdict);
        if (rc != CURLE_OK)
            return fail(text_unreachable);
        return rpc_result(ex.content_type, ex.body, id);
    }

private:
    struct Deleter {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
    };
    std::unique_ptr<CURL, Deleter> m_h;
    std::string m_url;
    std::string m_token;
    Clock::time_point m_deadline;
    std::optional<std::string> m_session;
};

} // namespace

util::Result<Json> rpc_result(std::string_view content_type, std::string_view body, long long id)
{
    std::vector<Json> candidates;
    if (content_type.find("text/event-stream") != std::string_view::npos) {
        std::size_t start = 0;
        // With "data: 1\n" the second round starts at 8, the size of the body; it finds no line
        // feed, reads an empty line and leaves through the break.
        while (start <= body.size()) {
            auto lf = body.find('\n', start);
            auto const line = body.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
            if (auto v = data_line(line))
                candidates.push_back(std::move(*v));
            if (lf == std::string_view::npos)
                break;
            start = lf + 1;
        }
    } else {
        auto v = Json::parse(body, nullptr, false);
        // An array is a batch of messages, each of which may be the reply.
        if (v.is_array())
            candidates.assign(v.begin(), v.end());
        else if (!v.is_discarded())
            candidates.push_back(std::move(v));
    }
    // The first message that decide accepts settles it; later ones with the same id are not looked
    // at.
    for (auto const& c : candidates)
        if (auto d = decide(c, id))
            return std::move(*d);
    return fail(text_no_answer);
}

util::Result<int> verify_at(std::string const& url, std::string const& raw_token)
{
    std::string const token(util::text::trim_ascii(raw_token));
    if (token.empty())
        return fail(text_no_session);
    // The token goes into a header line: control characters there would
    // add headers of the caller's choosing. No real token has them.
    if (!visible_ascii(token) || token.find('\t') != std::string::npos)
        return fail(text_account);

    // The deadline is fixed once, so time spent on initialize is no longer there for tools/list.
    Session s(url, token, Clock::now() + verify_limit);
    if (!s.ok())
        return fail("HTTP istemcisi oluşturulamadı");

    using Out = nlohmann::ordered_json; // members in the order written
    // Nested pairs with a string first become JSON objects. The empty capabilities need
    // Out::object(), since bare braces would give null.
    Out const init = {
        { "jsonrpc", "2.0" },
        { "id", 1 },
        { "method", "initialize" },
        { "params",
            { { "protocolVersion", "2025-06-18" }, { "capabilities", Out::object() },
                { "clientInfo", { { "name", "velorin-zelt-verify" }, { "version", VZ_VERSION } } } } },
    };
    if (auto r = s.call(init, 1, true); !r)
        return r.error();

    (void)s.send(Out { { "jsonrpc", "2.0" }, { "method", "notifications/initialized" } }.dump(), -1);

    // The notification before this has no reply to wait for and its outcome is ignored. The new id
    // keeps an answer to initialize from being taken for the list.
    auto listed = s.call(Out { { "jsonrpc", "2.0" }, { "id", 2 }, { "method", "tools/list" } }, 2);
    if (!listed)
        return listed.error();
    // A result without a "tools" array leaves the count at 0 and is reported like an empty list.
    int count = 0;
    if (listed->is_object())
        if (auto tools = listed->find("tools"); tools != listed->end() && tools->is_array())
            count = static_cast<int>(tools->size());

    // Ends the session on the server before the count is judged, so an empty list does not leave
    // it open. The outcome of the DELETE does not affect the answer.
    if (s.session())
        (void)s.send("", -1);
    if (count == 0)
        return fail(text_no_tools);
    return count;
}

util::Result<int> connect_verify(std::string const& token)
{
    return verify_at(mcp_url(), token);
}

} // namespace connector
