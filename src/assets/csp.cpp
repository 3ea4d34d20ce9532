/*
 * Builds the security policy text for one page. for_page swaps the placeholders in the HTML for
 * random numbers, adds those numbers and the digests to its own copy of the policy, and passes
 * that to serialise. The edited HTML and the returned text must be sent together, because the
 * nonces in one have to match those in the other.
 */
#include "assets/csp.h"

#include <mutex>
#include <sodium.h>

namespace assets::csp {

namespace {

// Further "connect-src" sources: the cloud account services (identity,
// document database, storage, realtime database, hosting and its sign-in
// domain) and the service's website and hosts.
constexpr std::string_view k_connect_sources[] = {
    "https://*.googleapis.com",
    "wss://*.googleapis.com",
    "https://*.firebaseio.com",
    "wss://*.firebaseio.com",
    "https://*.firebaseapp.com",
    "https://velorin.ai",
    "https://*.velorin.ai",
};

std::uint64_t random_u64()
{
    // Concurrent first callers wait here until the library's setup has run.
    static std::once_flag once;
    std::call_once(once, [] {
        // Fails only without any entropy source; randombytes_buf then
        // aborts, which is the right end for a program that needs nonces.
        if (sodium_init() < 0)
            return;
    });
    std::uint64_t n = 0;
    randombytes_buf(&n, sizeof n);
    return n;
}

// Replaces each occurrence of `token` by a fresh number; answers them in
// order of occurrence.
std::vector<std::uint64_t> replace_nonces(std::string& html, std::string_view token)
{
    std::vector<std::uint64_t> nonces;
    std::size_t pos = 0;
    while ((pos = html.find(token, pos)) != std::string::npos) {
        std::uint64_t n = random_u64();
        std::string text = std::to_string(n);
        html.replace(pos, token.size(), text);
        // Resumes after the inserted digits, so only text not yet searched is examined. `token`
        // must not be empty: find would then match at each position and the loop would not end.
        pos += text.size();
        nonces.push_back(n);
    }
    return nonces;
}

bool has_source(std::string_view sources, std::string_view source)
{
    std::size_t pos = 0;
    while (pos < sources.size()) {
        std::size_t end = sources.find(' ', pos);
        if (end == std::string_view::npos)
            end = sources.size();
        if (sources.substr(pos, end - pos) == source)
            return true;
        pos = end + 1;
    }
    return false;
}

void append(std::string& sources, std::string_view source)
{
    if (!sources.empty())
        sources += ' ';
    sources += source;
}

// Adds an empty directive at the end when the name is absent. The reference points into the vector
// and is good only until the policy next grows.
Directive& entry(Policy& policy, std::string_view name)
{
    for (auto& d : policy)
        if (d.name == name)
            return d;
    policy.push_back({ std::string(name), {} });
    return policy.back();
}

void amend(Policy& policy, std::string_view directive, std::vector<std::uint64_t> const& nonces,
    std::span<std::string_view const> digests)
{
    // Returns before entry() can add a directive, so a page with nothing to list leaves the policy
    // as it was.
    if (nonces.empty() && digests.empty())
        return;
    std::string& sources = entry(policy, directive).sources;
    // A directive of its own replaces default-src instead of adding to it, so a newly created one
    // needs 'self' for the page's own files to load.
    if (!has_source(sources, "'self'"))
        append(sources, "'self'");
    for (auto n : nonces)
        append(sources, "'nonce-" + std::to_string(n) + "'");
    for (auto d : digests)
        append(sources, d);
}

} // namespace

Policy compiled()
{
    std::string origins(k_bridge_origin);
    std::string connect = "'self' " + origins;
    for (auto s : k_connect_sources)
        append(connect, s);

    return {
        { "default-src", "'self' " + origins },
        { "connect-src", connect },
        { "script-src", "'self' 'wasm-unsafe-eval'" },
        { "style-src", "'self' 'unsafe-inline'" },
        { "img-src", "'self' data: blob: https:" },
        { "font-src", "'self' data:" },
        { "worker-src", "'self' blob:" },
        { "base-uri", "'self'" },
        { "form-action", "'none'" },
        { "frame-src", "'none'" },
        { "object-src", "'none'" },
    };
}

std::string for_page(std::string& html, Policy policy, std::span<std::string_view const> script_digests,
    std::span<std::string_view const> style_digests)
{
    auto script_nonces = replace_nonces(html, k_script_nonce_token);
    amend(policy, "script-src", script_nonces, script_digests);
    auto style_nonces = replace_nonces(html, k_style_nonce_token);
    // Once style-src holds a nonce or digest, browsers disregard its 'unsafe-inline', and inline
    // style elements on that page need a match.
    amend(policy, "style-src", style_nonces, style_digests);
    return serialise(policy);
}

std::string serialise(Policy const& policy)
{
    std::string out;
    for (auto const& d : policy) {
        if (!out.empty())
            out += "; ";
        out += d.name;
        out += ' ';
        out += d.sources;
    }
    return out;
}

} // namespace assets::csp
