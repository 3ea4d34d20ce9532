#include "http_fetch/transfer.h"
#include "util/http_head.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace http_fetch {
namespace {

constexpr int max_redirects = 20;

// The process's cookie store (and DNS and TLS session caches), shared by
// every transfer. Held in memory only: no cookie file is ever named.
struct Shared {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

Shared& shared()
{
    static Shared* s = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* sh = new Shared;
        sh->share = curl_share_init();
        curl_share_setopt(sh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(sh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(sh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(sh->share, CURLSHOPT_LOCKFUNC,
            +[](CURL*, curl_lock_data data, curl_lock_access, void* p) { static_cast<Shared*>(p)->locks[data].lock(); });
        curl_share_setopt(sh->share, CURLSHOPT_UNLOCKFUNC,
            +[](CURL*, curl_lock_data data, void* p) { static_cast<Shared*>(p)->locks[data].unlock(); });
        curl_share_setopt(sh->share, CURLSHOPT_USERDATA, sh);
        return sh;
    }();
    return *s;
}

bool is_token_char(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string const& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

std::string lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool has_header(HeaderList const& h, std::string const& lower_name)
{
    return std::any_of(h.begin(), h.end(), [&](auto const& kv) { return lower(kv.first) == lower_name; });
}

// A Location value read against the URL that answered it.
std::optional<std::string> resolve(std::string const& base, std::string const& location)
{
    if (location.empty())
        return std::nullopt;
    CURLU* u = curl_url();
    std::optional<std::string> out;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK
        && curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
            out = text;
            curl_free(text);
        }
    }
    curl_url_cleanup(u);
    return out;
}

} // namespace

struct Transfer::State {
    Request request;
    UrlCheck check_url;
    Options options;

    mutable std::mutex m;
    std::condition_variable cv;
    std::optional<ResponseHead> head;     // published once the final head is in
    std::deque<Bytes> chunks;             // body bytes not yet read
    std::size_t buffered = 0;
    bool paused = false;                  // the connection waits for the reader
    bool cancelled = false;
    bool done = false;                    // the loop has ended
    std::optional<std::string> error;     // why it ended, when it failed
    CURLM* multi = nullptr;               // valid while the loop runs (for wake-ups)
    std::chrono::steady_clock::time_point last_read = std::chrono::steady_clock::now();
    int waiting = 0;                      // callers blocked in wait_head or read
    // Callers waiting without a thread (on_head, on_read); answered once.
    std::function<void(util::Result<ResponseHead>)> head_waiter;
    std::function<void(util::Result<std::optional<Bytes>>)> read_waiter;
    std::size_t read_max = 0;

    // Loop thread only.
    ResponseHead pending;                 // the head being received
    std::optional<std::string> redirect_to;
    std::string current_url;

    void wake()
    {
        if (multi)
            curl_multi_wakeup(multi);
    }

    void finish(std::optional<std::string> why)
    {
        std::unique_lock lock(m);
        if (!error && why)
            error = std::move(why);
        if (cancelled && !error)
            error = cancelled_text;
        done = true;
        multi = nullptr;
        cv.notify_all();
        answer_waiters(lock);
    }

    bool head_ready() const { return head || done || cancelled; }
    bool body_ready() const { return !chunks.empty() || done || cancelled; }

    // What wait_head answers once head_ready(); `m` held.
    util::Result<ResponseHead> head_result()
    {
        last_read = std::chrono::steady_clock::now();
        if (head)
            return *head;
        if (cancelled)
            return util::Error { cancelled_text };
        return util::Error { error.value_or("the response ended before its head") };
    }

    // What read answers once body_ready(); `m` held.
    util::Result<std::optional<Bytes>> read_result(std::size_t max)
    {
        last_read = std::chrono::steady_clock::now();
        if (cancelled)
            return util::Error { cancelled_text };
        if (chunks.empty()) {
            if (error)
                return util::Error { *error };
            return std::optional<Bytes>();
        }
        Bytes out = std::move(chunks.front());
        chunks.pop_front();
        // Join what else is waiting, up to `max`: fewer round trips for the
        // page when it reads slower than the network delivers.
        while (!chunks.empty() && out.size() + chunks.front().size() <= max) {
            auto& next = chunks.front();
            out.insert(out.end(), next.begin(), next.end());
            chunks.pop_front();
        }
        buffered -= out.size();
        if (paused)
            wake();
        return std::optional<Bytes>(std::move(out));
    }

    // Answers the waiters that can be answered now, after letting go of
    // `m` (an answer may start the next wait or drop the transfer).
    void answer_waiters(std::unique_lock<std::mutex>& lock)
    {
        std::function<void()> head_job, read_job;
        if (head_waiter && head_ready())
            head_job = [f = std::exchange(head_waiter, nullptr), r = head_result()]() mutable { f(std::move(r)); };
        if (read_waiter && body_ready())
            read_job = [f = std::exchange(read_waiter, nullptr), r = read_result(read_max)]() mutable { f(std::move(r)); };
        if (!head_job && !read_job)
            return;
        lock.unlock();
        if (head_job)
            head_job();
        if (read_job)
            read_job();
        lock.lock();
    }

    // Header lines of one response block; a blank line ends the block.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* p)
    {
        auto* s = static_cast<State*>(p);
        std::size_t n = size * count;
        auto line = util::http::read_head_line(std::string_view(data, n));
        switch (line.kind) {
        case util::http::HeadLine::Kind::Status:
            s->pending = ResponseHead {};
            s->pending.status = line.status;
            s->pending.status_text = std::string(line.reason);
            break;
        case util::http::HeadLine::Kind::End:
            return s->head_complete(n);
        case util::http::HeadLine::Kind::Field:
            s->pending.headers.emplace_back(std::move(line.name), std::string(line.value));
            break;
        case util::http::HeadLine::Kind::Other:
            break;
        }
        return n;
    }

    std::size_t head_complete(std::size_t n)
    {
        int code = pending.status;
        if (code >= 100 && code < 200)
            return n; // an interim answer; the real one follows
        bool is_redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        if (is_redirect && has_header(pending.headers, "location") && request.redirect != Redirect::Manual) {
            if (request.redirect == Redirect::Error) {
                redirect_error = true;
                return 0;
            }
            for (auto const& [k, v] : pending.headers)
                if (k == "location")
                    redirect_to = v;
            return 0; // stop here; the loop follows after checking the target
        }
        // The body reaches the page decoded: the encoding and the length on
        // the wire no longer describe it (browsers drop them too).
        auto encoding = std::find_if(pending.headers.begin(), pending.headers.end(), [](auto const& kv) { return kv.first == "content-encoding"; });
        if (encoding != pending.headers.end() && lower(encoding->second) != "identity")
            std::erase_if(pending.headers, [](auto const& kv) { return kv.first == "content-encoding" || kv.first == "content-length"; });
        std::unique_lock lock(m);
        pending.url = current_url;
        head = std::move(pending);
        cv.notify_all();
        answer_waiters(lock);
        return n;
    }
    bool redirect_error = false;

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* p)
    {
        auto* s = static_cast<State*>(p);
        std::size_t n = size * count;
        std::unique_lock lock(s->m);
        if (s->cancelled)
            return 0;
        if (s->buffered >= s->options.high_water) {
            s->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (n > 0) {
            s->chunks.emplace_back(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + n);
            s->buffered += n;
            s->cv.notify_all();
            s->answer_waiters(lock);
        }
        return n;
    }

    // Checked between polls: a page that stopped caring lets go.
    bool abandoned()
    {
        std::lock_guard lock(m);
        // An idle stream with a reader waiting is alive; a head or body no
        // one has asked for since `abandon_after` is not.
        bool unattended = waiting == 0 && !head_waiter && !read_waiter && (head || paused);
        return unattended && std::chrono::steady_clock::now() - last_read > options.abandon_after;
    }

    void run();
    std::optional<std::string> run_hop(CURLM* multi, CURL* easy, bool& follow);
    curl_slist* set_up_hop(CURL* easy, char* errbuf);
    bool pump(CURLM* multi, CURL* easy, CURLcode& result);
};

void Transfer::State::run()
{
    CURLM* mh = curl_multi_init();
    CURL* easy = curl_easy_init();
    if (!mh || !easy) {
        if (easy)
            curl_easy_cleanup(easy);
        if (mh)
            curl_multi_cleanup(mh);
        finish("curl could not be initialised");
        return;
    }
    {
        std::lock_guard lock(m);
        multi = mh;
        if (cancelled) {
            multi = nullptr;
        }
    }
    current_url = request.url;
    std::optional<std::string> failure;
    for (int hop = 0;; ++hop) {
        bool follow = false;
        failure = run_hop(mh, easy, follow);
        if (failure || !follow)
            break;
        auto resolved = resolve(current_url, redirect_to.value_or(""));
        if (!resolved) {
            failure = "redirect without a usable location";
            break;
        }
        if (hop + 1 > max_redirects) {
            failure = "too many redirects";
            break;
        }
        std::string target = *resolved;
        if (auto ok = check_url(target); !ok.ok()) {
            failure = ok.message();
            break;
        }
        // As browsers do: 303, and 301/302 after a POST, turn into a GET
        // without a body.
        long code = pending.status;
        if (code == 303 || ((code == 301 || code == 302) && request.method == "POST")) {
            if (request.method != "HEAD")
                request.method = "GET";
            request.has_body = false;
            request.body.clear();
            std::erase_if(request.headers, [](auto const& kv) {
                auto n = lower(kv.first);
                return n == "content-type" || n == "content-length";
            });
        }
        current_url = target;
        // A fresh handle per hop (cookies live in the share): a reset handle
        // keeps the cookie engine's file list of the hop before and leaks it.
        curl_easy_cleanup(easy);
        easy = curl_easy_init();
        if (!easy) {
            failure = "curl could not be initialised";
            break;
        }
    }
    if (easy)
        curl_easy_cleanup(easy);
    {
        std::lock_guard lock(m);
        multi = nullptr;
    }
    curl_multi_cleanup(mh);
    finish(failure);
}

// The handle's options for this hop: address, callbacks, method, body and
// headers. The returned header list is the caller's to free after the hop.
curl_slist* Transfer::State::set_up_hop(CURL* easy, char* errbuf)
{
    curl_easy_setopt(easy, CURLOPT_URL, current_url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_SHARE, shared().share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    auto const& method = request.method;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.has_body || method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.empty() ? "" : reinterpret_cast<char const*>(request.body.data()));
        if (method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* list = nullptr;
    for (auto const& [k, v] : request.headers) {
        std::string line = v.empty() ? k + ";" : k + ": " + v;
        list = curl_slist_append(list, line.c_str());
    }
    // curl would add a form content type of its own to a body the page sent
    // without one, and wait for "100 Continue" on large bodies.
    if (!has_header(request.headers, "content-type"))
        list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    return list;
}

// Drives the added handle until curl reports it done (true, with its
// `result`), it stops running, or the transfer is cancelled or abandoned.
// A paused body resumes once the page has read half its buffer.
bool Transfer::State::pump(CURLM* mh, CURL* easy, CURLcode& result)
{
    bool ended = false;
    while (!ended) {
        int running = 0;
        curl_multi_perform(mh, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(mh, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                ended = true;
            }
        }
        if (ended || running == 0)
            break;
        curl_multi_poll(mh, nullptr, 0, 1000, nullptr);
        bool resume = false;
        {
            std::lock_guard lock(m);
            if (cancelled)
                break;
            if (paused && buffered < options.high_water / 2) {
                paused = false;
                resume = true;
            }
        }
        if (resume)
            curl_easy_pause(easy, CURLPAUSE_CONT); // may call on_body: no lock held here
        if (abandoned()) {
            std::lock_guard lock(m);
            cancelled = true;
            chunks.clear();
            buffered = 0;
            break;
        }
    }
    return ended;
}

std::optional<std::string> Transfer::State::run_hop(CURLM* mh, CURL* easy, bool& follow)
{
    redirect_to.reset();
    redirect_error = false;
    {
        std::lock_guard lock(m);
        if (cancelled)
            return std::string(cancelled_text);
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* list = set_up_hop(easy, errbuf);

    curl_multi_add_handle(mh, easy);
    CURLcode result = CURLE_OK;
    bool const ended = pump(mh, easy, result);
    curl_multi_remove_handle(mh, easy);
    curl_slist_free_all(list);

    {
        std::lock_guard lock(m);
        if (cancelled)
            return std::string(cancelled_text);
    }
    if (redirect_error)
        return std::string("redirect not allowed by the request");
    if (redirect_to) {
        follow = true;
        return std::nullopt;
    }
    if (!ended)
        return std::string("transfer ended early");
    if (result != CURLE_OK)
        return std::string("error sending request for url (") + current_url + "): "
            + (errbuf[0] ? errbuf : curl_easy_strerror(result));
    return std::nullopt;
}

util::Result<std::shared_ptr<Transfer>> Transfer::start(Request request, UrlCheck check_url, Spawn spawn, Options options)
{
    for (auto& c : request.method)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (!valid_method(request.method))
        return util::Error { "invalid HTTP method: " + request.method };
    for (auto const& [k, v] : request.headers)
        if (!valid_header(k, v))
            return util::Error { "invalid header: " + k };
    if (auto ok = check_url(request.url); !ok.ok())
        return ok.error();
    shared();
    auto state = std::make_shared<State>();
    state->request = std::move(request);
    state->check_url = std::move(check_url);
    state->options = options;
    if (!spawn([state] { state->run(); }))
        return util::Error { "no free thread for the request" };
    return std::make_shared<Transfer>(state);
}

Transfer::~Transfer() { cancel(); }

util::Result<ResponseHead> Transfer::wait_head()
{
    auto& s = *m_state;
    std::unique_lock lock(s.m);
    ++s.waiting;
    s.cv.wait(lock, [&] { return s.head_ready(); });
    --s.waiting;
    return s.head_result();
}

util::Result<std::optional<Bytes>> Transfer::read(std::size_t max)
{
    auto& s = *m_state;
    std::unique_lock lock(s.m);
    ++s.waiting;
    s.cv.wait(lock, [&] { return s.body_ready(); });
    --s.waiting;
    return s.read_result(max);
}

void Transfer::on_head(std::function<void(util::Result<ResponseHead>)> done)
{
    auto& s = *m_state;
    std::unique_lock lock(s.m);
    if (s.head_waiter) {
        lock.unlock();
        return done(util::Error { "the response head is already awaited" });
    }
    s.head_waiter = std::move(done);
    s.answer_waiters(lock);
}

void Transfer::on_read(std::size_t max, std::function<void(util::Result<std::optional<Bytes>>)> done)
{
    auto& s = *m_state;
    std::unique_lock lock(s.m);
    if (s.read_waiter) {
        lock.unlock();
        return done(util::Error { "the body is already being read" });
    }
    s.read_waiter = std::move(done);
    s.read_max = max;
    s.answer_waiters(lock);
}

void Transfer::cancel()
{
    auto& s = *m_state;
    std::unique_lock lock(s.m);
    if (s.done || s.cancelled)
        return;
    s.cancelled = true;
    s.chunks.clear();
    s.buffered = 0;
    s.wake();
    s.cv.notify_all();
    s.answer_waiters(lock);
}

bool Transfer::finished() const
{
    std::lock_guard lock(m_state->m);
    return m_state->done;
}

bool on_own_thread(std::function<void()> job)
{
    try {
        std::thread(std::move(job)).detach();
    } catch (std::system_error const&) {
        return false;
    }
    return true;
}

bool valid_method(std::string const& method) { return is_token(method); }

bool valid_header(std::string const& name, std::string const& value)
{
    return is_token(name) && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

} // namespace http_fetch
