#pragma once
// The content security policy of the application's own pages.
//
// The compiled policy confines a page to its embedded files, the command
// bridge, the cloud account services and the service's own domain; it
// forbids frames, objects and form submissions and allows scripts only
// from the own origin, from files whose digest is listed, and WebAssembly
// compilation. For every HTML response the asset protocol takes a copy,
// fills in the script nonces and digests (`for_page`) and sends the result
// as the "Content-Security-Policy" header.
//
// Directive order: the order of `compiled()`, stable across runs. Nothing
// depends on the order; a fixed one keeps responses comparable.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets::csp {

// The command bridge's origin: the window shell answers commands on the
// application's own scheme. (The browser test host serves page and bridge
// on one loopback origin, which 'self' covers.) No loopback source such as
// "http://127.0.0.1:*" is listed: it would let a page reach every HTTP
// service on the user's machine.
inline constexpr std::string_view k_bridge_origin = "zelt://localhost";

// Placeholders a page may carry where a script or style nonce goes; each
// occurrence becomes its own fresh number.
inline constexpr std::string_view k_script_nonce_token = "__VZ_SCRIPT_NONCE__";
inline constexpr std::string_view k_style_nonce_token = "__VZ_STYLE_NONCE__";

struct Directive {
    std::string name;    // "script-src"
    std::string sources; // "'self' 'wasm-unsafe-eval'", space-separated
};
using Policy = std::vector<Directive>;

// The eleven directives as compiled.
Policy compiled();

// Builds the policy of one HTML response: replaces every nonce placeholder
// in `html` by a fresh random unsigned 64-bit number, then amends `policy`
// ("script-src" gains 'self' if missing, a 'nonce-N' per replaced
// placeholder and the digests; "style-src" likewise for style nonces and
// style digests) and answers its serialised text.
std::string for_page(std::string& html, Policy policy, std::span<std::string_view const> script_digests,
    std::span<std::string_view const> style_digests = {});

// "name sources; name sources" in the policy's order.
std::string serialise(Policy const& policy);

} // namespace assets::csp
