#pragma once
// Updates: the release manifest, the package download, its minisign
// signature and the installation by atomic replacement.
//
// Manifest (JSON): {"version", "notes"?, "pub_date"?, and either
// "platforms": {"linux-x86_64": {"url", "signature"}} or top-level "url" and
// "signature"}. The package is a gzip-compressed tar archive of the files an
// installed folder holds (the executable, its library, ...); its signature
// is a minisign signature file (base64 of its text, or the text itself)
// made with the update key.
//
// Endpoints and package URLs must be https. Tests may allow plain http to
// 127.0.0.1 through allow_loopback_http_for_tests(); the product never
// calls it.
//
// Threads: every function blocks its caller; call from the pool.

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace updater {

inline constexpr char const* no_valid_release_text = "Could not fetch a valid release JSON from the remote";

struct Manifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

void allow_loopback_http_for_tests(bool allow);

// True for https URLs (and, in tests only, http://127.0.0.1).
bool transport_allowed(std::string const& url);

// The platform key of this build ("linux-x86_64", "linux-aarch64", ...).
std::string platform_key();

// Reads a manifest; fails when a required field is missing or unusable.
util::Result<Manifest> parse_manifest(std::string const& text);

// Tries the endpoints in order; the first success status with a valid
// manifest wins. Fails with no_valid_release_text when none gives one.
util::Result<Manifest> fetch_manifest(std::vector<std::string> const& endpoints);

// Progress of a download: started (with the content length when known),
// then each chunk's length, then finished.
struct Progress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
    std::function<void()> finished;
};

// Downloads `url` into the file `to` (created 0600). A package announced or
// received larger than `max_bytes` is refused (too_large_text) and what was
// written is truncated away.
util::Result<void> download(std::string const& url, std::filesystem::path const& to, Progress const& progress,
    std::uint64_t max_bytes);

// "the update package is larger than N bytes"
std::string too_large_text(std::uint64_t max_bytes);

// Checks a minisign signature of the file at `path`. `pubkey` is the
// public key file's text or its base64; `signature` the signature file's
// text or its base64. Checks the key id, the signature (prehashed "ED" or
// legacy "Ed") and the global signature over signature and trusted comment.
// The file is read in pieces in both forms, never held in memory whole.
util::Result<void> verify(std::filesystem::path const& path, std::string const& signature, std::string const& pubkey);

// Installs the package at `package` into the folder `target`: unpacks it
// into a private folder inside `target` (same file system), then puts each
// file it brings in place by rename, so every file is either old or new and
// a running executable keeps its old inode. Folders the package brings are
// created; everything else in `target` (the user's files beside the
// program, files the package does not name) stays. Nothing in `target`
// changes when unpacking fails.
util::Result<void> install(std::filesystem::path const& package, std::filesystem::path const& target);

// Base64 (standard alphabet, padded) helpers shared with the tests.
std::optional<std::string> base64_decode(std::string const& text);
std::string base64_encode(std::string const& bytes);

} // namespace updater
