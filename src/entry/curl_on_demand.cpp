// libcurl, loaded on the first network call instead of with the desktop
// library. Linking it directly loaded it and about fourteen libraries of its
// own (TLS, LDAP, SASL, SSH, ...) before the window could start, 12-15 ms of
// every start-up on the critical path, for a client the first screen does
// not use. The functions the program calls are defined here, in the
// library itself (so the link resolves them here and drops libcurl), and
// each forwards to the real one, found once with dlopen/dlsym.
//
// Where libcurl cannot be loaded, every call fails the way libcurl reports
// a failure of its own (no handle, CURLE_FAILED_INIT), so the callers' error
// paths answer the page.

// The library is built with hidden visibility: these definitions are not
// exported, so nothing outside it (libcurl's own calls included) binds to
// them.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace {

#if defined(VZ_CURL_LIBRARY)
constexpr char const* library_name = VZ_CURL_LIBRARY; // a test's
#elif defined(__APPLE__)
constexpr char const* library_name = "libcurl.4.dylib";
#else
constexpr char const* library_name = "libcurl.so.4";
#endif

void* curl_library()
{
    static void* handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        handle = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            std::fprintf(stderr, "[net] %s could not be loaded: %s\n", library_name, dlerror());
    });
    return handle;
}

// The real function `name` of type F, or nullptr; looked up once per name.
template <typename F>
F real(char const* name, F& cache, std::once_flag& once)
{
    std::call_once(once, [&] {
        if (void* h = curl_library())
            cache = reinterpret_cast<F>(dlsym(h, name));
    });
    return cache;
}

} // namespace

// In each function: `f`, the real one (nullptr without libcurl).
#define VZ_CURL_REAL(fn)                                                                                                                   \
    static decltype(&::fn) cached = nullptr;                                                                                               \
    static std::once_flag once;                                                                                                            \
    auto* f = real(#fn, cached, once)

// Every option takes one argument: a long, a curl_off_t, a pointer or a
// function pointer, all passed as one machine word by the platforms this
// builds for, so the word is handed on as it came.
#define VZ_ONE_ARGUMENT_AFTER(last)                                                                                                        \
    va_list ap;                                                                                                                            \
    va_start(ap, last);                                                                                                                    \
    void* arg = va_arg(ap, void*);                                                                                                         \
    va_end(ap)

extern "C" {

CURLcode curl_global_init(long flags)
{
    VZ_CURL_REAL(curl_global_init);
    return f ? f(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void)
{
    VZ_CURL_REAL(curl_easy_init);
    return f ? f() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    VZ_ONE_ARGUMENT_AFTER(option);
    VZ_CURL_REAL(curl_easy_setopt);
    return f ? f(curl, option, arg) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    VZ_ONE_ARGUMENT_AFTER(info);
    VZ_CURL_REAL(curl_easy_getinfo);
    return f ? f(curl, info, arg) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* curl)
{
    VZ_CURL_REAL(curl_easy_perform);
    return f ? f(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl)
{
    VZ_CURL_REAL(curl_easy_cleanup);
    if (f)
        f(curl);
}

void curl_easy_reset(CURL* curl)
{
    VZ_CURL_REAL(curl_easy_reset);
    if (f)
        f(curl);
}

CURLcode curl_easy_pause(CURL* curl, int bitmask)
{
    VZ_CURL_REAL(curl_easy_pause);
    return f ? f(curl, bitmask) : CURLE_FAILED_INIT;
}

char const* curl_easy_strerror(CURLcode code)
{
    VZ_CURL_REAL(curl_easy_strerror);
    return f ? f(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, char const* text)
{
    VZ_CURL_REAL(curl_slist_append);
    return f ? f(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    VZ_CURL_REAL(curl_slist_free_all);
    if (f)
        f(list);
}

void curl_free(void* p)
{
    VZ_CURL_REAL(curl_free);
    if (f)
        f(p);
}

CURLSH* curl_share_init(void)
{
    VZ_CURL_REAL(curl_share_init);
    return f ? f() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...)
{
    VZ_ONE_ARGUMENT_AFTER(option);
    VZ_CURL_REAL(curl_share_setopt);
    return f ? f(share, option, arg) : CURLSHE_NOT_BUILT_IN;
}

CURLSHcode curl_share_cleanup(CURLSH* share)
{
    VZ_CURL_REAL(curl_share_cleanup);
    return f ? f(share) : CURLSHE_INVALID;
}

CURLM* curl_multi_init(void)
{
    VZ_CURL_REAL(curl_multi_init);
    return f ? f() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl)
{
    VZ_CURL_REAL(curl_multi_add_handle);
    return f ? f(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl)
{
    VZ_CURL_REAL(curl_multi_remove_handle);
    return f ? f(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    VZ_CURL_REAL(curl_multi_perform);
    return f ? f(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int extra_nfds, int timeout_ms, int* ret)
{
    VZ_CURL_REAL(curl_multi_poll);
    return f ? f(multi, extra, extra_nfds, timeout_ms, ret) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi)
{
    VZ_CURL_REAL(curl_multi_wakeup);
    return f ? f(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left)
{
    VZ_CURL_REAL(curl_multi_info_read);
    if (!f && left)
        *left = 0;
    return f ? f(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    VZ_CURL_REAL(curl_multi_cleanup);
    return f ? f(multi) : CURLM_BAD_HANDLE;
}

CURLU* curl_url(void)
{
    VZ_CURL_REAL(curl_url);
    return f ? f() : nullptr;
}

void curl_url_cleanup(CURLU* url)
{
    VZ_CURL_REAL(curl_url_cleanup);
    if (f)
        f(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, char const* content, unsigned int flags)
{
    VZ_CURL_REAL(curl_url_set);
    return f ? f(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags)
{
    VZ_CURL_REAL(curl_url_get);
    return f ? f(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

char const* curl_url_strerror(CURLUcode code)
{
    VZ_CURL_REAL(curl_url_strerror);
    return f ? f(code) : "libcurl could not be loaded";
}

} // extern "C"
