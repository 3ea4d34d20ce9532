/*
 * Finds, fetches, checks and unpacks a program update. fetch_manifest() asks the endpoints in turn
 * for release JSON, download() streams a package to a file, verify() checks that file against a
 * minisign signature and public key, and install() moves its contents over the target folder. The
 * steps are separate calls: install() checks no signature itself, so verify() must have succeeded
 * on the same file first. Both network steps go through get(), and addresses have to pass
 * transport_allowed(), which a test switch widens to loopback HTTP. The functions block their
 * caller.
 */
#include "updater/updater.h"

#include "http_fetch/transfer.h"
#include "proc/spawn.h"
#include "util/text.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

std::atomic<bool> loopback_http { false };

util::Result<void> check_transport(std::string const& url)
{
    if (transport_allowed(url))
        return {};
    return util::Error { "update address refused (https only): " + url };
}

// Blocks until the whole answer of `url` has been handed to `sink`.
// `on_head` may refuse the answer (then nothing of the body is read).
util::Result<int> get(std::string const& url, std::function<util::Result<void>(http_fetch::ResponseHead const&)> on_head,
    std::function<util::Result<void>(http_fetch::Bytes const&)> sink)
{
    http_fetch::Request r;
    r.url = url;
    auto t = http_fetch::Transfer::start(std::move(r), check_transport, http_fetch::on_own_thread);
    if (!t)
        return t.error();
    auto head = (*t)->wait_head();
    if (!head)
        return head.error();
    // Runs before the status test, so the callback also sees error answers and has to look at the
    // status itself.
    if (on_head)
        if (auto ok = on_head(*head); !ok)
            return ok.error();
    // An error status is a normal result, not an Error: the sink gets nothing and the caller must
    // test the number.
    if (head->status < 200 || head->status > 299)
        return head->status;
    for (;;) {
        auto chunk = (*t)->read();
        if (!chunk)
            return chunk.error();
        if (!*chunk)
            return head->status;
        if (auto ok = sink(**chunk); !ok)
            return ok.error();
    }
}

bool starts_with(std::string const& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// The text itself when it looks like a minisign file, else its base64.
std::optional<std::string> minisign_text(std::string const& value)
{
    if (starts_with(value, "untrusted comment:"))
        return value;
    return base64_decode(value);
}

std::vector<std::string> lines_of(std::string const& text)
{
    auto const lines = util::text::split_lines(text);
    return { lines.begin(), lines.end() };
}

struct PublicKey {
    std::string key_id; // 8 bytes
    std::string key;    // 32 bytes
};

util::Result<PublicKey> parse_public_key(std::string const& value)
{
    auto text = minisign_text(value);
    if (!text)
        return util::Error { "the update public key is not valid base64" };
    auto lines = lines_of(*text);
    if (lines.size() < 2)
        return util::Error { "the update public key has not two lines" };
    auto raw = base64_decode(lines[1]);
    // Line two decodes to 42 bytes: the 2-letter algorithm, 8 of key id and 32 of key, cut at
    // offsets 2 and 10 below.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
        return util::Error { "the update public key is not a minisign Ed25519 key" };
    return PublicKey { raw->substr(2, 8), raw->substr(10, 32) };
}

// Calls `piece` for the file's bytes, 64 KiB at a time.
util::Result<void> read_pieces(std::filesystem::path const& path, std::function<void(unsigned char const*, std::size_t)> const& piece)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return util::Error { "cannot read " + path.string() };
    std::vector<char> buf(1 << 16);
    while (f) {
        // The last short read sets the end flags but gcount() still tells its size, so the tail is
        // delivered before the loop ends: 100000 bytes arrive as 65536 and 34464. An empty file
        // gives no piece.
        f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto n = f.gcount();
        if (n > 0)
            piece(reinterpret_cast<unsigned char const*>(buf.data()), static_cast<std::size_t>(n));
    }
    if (f.bad())
        return util::Error { "cannot read " + path.string() };
    return {};
}

// A legacy ("Ed") signature is pure Ed25519 over the whole file. The check
// [S]B = R + [k]A, k = SHA-512(R || A || file) mod L, needs the file only
// through the hash, so it is read in pieces. Refuses what libsodium's own
// check refuses: a non-canonical S, a key or R of small order or not on
// the curve.
util::Result<bool> ed25519_file_ok(std::string const& sig, std::filesystem::path const& path, std::string const& key)
{
    // The caller must pass exactly 64 signature bytes, R then S, and a 32-byte key; verify() and
    // parse_public_key() cut them to these lengths.
    auto const* r = reinterpret_cast<unsigned char const*>(sig.data());
    auto const* s = r + 32;
    auto const* a = reinterpret_cast<unsigned char const*>(key.data());
    // The reduction takes 64 bytes, so S is widened with zeros (it is little-endian, so the value
    // stays the same). S is canonical exactly when reducing it modulo L changes nothing.
    unsigned char wide[64] = {};
    unsigned char reduced[32];
    std::memcpy(wide, s, 32);
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (std::memcmp(reduced, s, 32) != 0)
        return false; // S >= L
    if (!crypto_core_ed25519_is_valid_point(a) || !crypto_core_ed25519_is_valid_point(r))
        return false;
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    crypto_hash_sha512_update(&st, r, 32);
    crypto_hash_sha512_update(&st, a, 32);
    if (auto ok = read_pieces(path, [&](unsigned char const* p, std::size_t n) { crypto_hash_sha512_update(&st, p, n); }); !ok)
        return ok.error();
    unsigned char h[64];
    crypto_hash_sha512_final(&st, h);
    unsigned char k[32];
    crypto_core_ed25519_scalar_reduce(k, h);
    unsigned char sb[32], ka[32], sum[32];
    // The noclamp forms are needed because clamping would change bits of S and k and break the
    // equation.
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0)
        return false;
    if (crypto_scalarmult_ed25519_noclamp(ka, k, a) != 0)
        return false;
    if (crypto_core_ed25519_add(sum, r, ka) != 0)
        return false;
    return sodium_memcmp(sb, sum, 32) == 0;
}

// BLAKE2b-512 of a file, read in pieces.
util::Result<std::string> blake2b_file(std::filesystem::path const& path)
{
    crypto_generichash_state st;
    // No key and the full 64 bytes of output: a prehashed minisign signature is made over this
    // very digest, so other settings would match none.
    crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (auto ok = read_pieces(path, [&](unsigned char const* p, std::size_t n) { crypto_generichash_update(&st, p, n); }); !ok)
        return ok.error();
    std::string out(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&st, reinterpret_cast<unsigned char*>(out.data()), out.size());
    return out;
}

bool ed25519_ok(std::string const& sig, std::string const& message, std::string const& key)
{
    return crypto_sign_verify_detached(reinterpret_cast<unsigned char const*>(sig.data()),
               reinterpret_cast<unsigned char const*>(message.data()), message.size(),
               reinterpret_cast<unsigned char const*>(key.data()))
        == 0;
}

} // namespace

void allow_loopback_http_for_tests(bool allow) { loopback_http = allow; }

bool transport_allowed(std::string const& url)
{
    // The match is case-sensitive and, for loopback, includes the colon: a loopback address
    // without a port is refused even with the switch on.
    if (starts_with(url, "https://"))
        return true;
    return loopback_http.load() && starts_with(url, "http://127.0.0.1:");
}

std::string platform_key()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

util::Result<Manifest> parse_manifest(std::string const& text)
{
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails
    // the same test.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object())
        return util::Error { "the release JSON is not an object" };
    // A missing key and a value of another type both read as empty, so the emptiness test below
    // covers both.
    auto str = [](nlohmann::json const& o, char const* key) -> std::string {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Manifest m;
    m.version = str(j, "version");
    // Drops one leading v: `v1.4.0` becomes `1.4.0`.
    if (m.version.starts_with("v"))
        m.version.erase(0, 1);
    m.notes = str(j, "notes");
    m.pub_date = str(j, "pub_date");
    // Two layouts are read: url and signature under `platforms` for this machine, or at the top
    // level when `platforms` is missing or no object. Once it is an object, a missing entry is an
    // error and the top level is not tried.
    nlohmann::json const* entry = &j;
    if (auto p = j.find("platforms"); p != j.end() && p->is_object()) {
        auto e = p->find(platform_key());
        if (e == p->end() || !e->is_object())
            return util::Error { "the release JSON has no entry for " + platform_key() };
        entry = &*e;
    }
    m.url = str(*entry, "url");
    m.signature = str(*entry, "signature");
    if (m.version.empty() || m.url.empty() || m.signature.empty())
        return util::Error { "the release JSON lacks version, url or signature" };
    if (!transport_allowed(m.url))
        return util::Error { "the release JSON names a package outside https: " + m.url };
    return m;
}

util::Result<Manifest> fetch_manifest(std::vector<std::string> const& endpoints)
{
    constexpr std::size_t max_manifest = 1u << 20;
    // The first endpoint with a valid manifest wins; a failure is logged and the next one tried.
    // An empty list ends in the same error as failure of all.
    for (auto const& endpoint : endpoints) {
        if (!transport_allowed(endpoint)) {
            std::fprintf(stderr, "[updater] endpoint refused (https only): %s\n", endpoint.c_str());
            continue;
        }
        std::string body;
        auto status = get(endpoint, nullptr, [&](http_fetch::Bytes const& b) -> util::Result<void> {
            // Tested before appending, so `body` never grows past 1 MiB (1048576 bytes).
            if (body.size() + b.size() > max_manifest)
                return util::Error { "release JSON too large" };
            body.append(b.begin(), b.end());
            return {};
        });
        if (!status) {
            std::fprintf(stderr, "[updater] %s: %s\n", endpoint.c_str(), status.message().c_str());
            continue;
        }
        if (*status < 200 || *status > 299) {
            std::fprintf(stderr, "[updater] %s: status %d\n", endpoint.c_str(), *status);
            continue;
        }
        auto m = parse_manifest(body);
        if (m)
            return m;
        std::fprintf(stderr, "[updater] %s: %s\n", endpoint.c_str(), m.message().c_str());
    }
    return util::Error { no_valid_release_text };
}

std::string too_large_text(std::uint64_t max_bytes)
{
    return "the update package is larger than " + std::to_string(max_bytes) + " bytes";
}

util::Result<void> download(std::string const& url, std::filesystem::path const& to, Progress const& progress,
    std::uint64_t max_bytes)
{
    // Empties a leftover file, refuses a symbolic link as the last path component and gives a new
    // file access for its owner only.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return util::Error::from_errno("open " + to.string());
    std::uint64_t received = 0;
    auto status = get(
        url,
        [&](http_fetch::ResponseHead const& head) -> util::Result<void> {
            // Accepted here so that get() returns the status, which becomes the error text below;
            // `started` is not called for such an answer.
            if (head.status < 200 || head.status > 299)
                return {};
            std::optional<std::uint64_t> length;
            // Only an early refusal: the length is optional and may be untrue, so the received
            // bytes are counted as well. The name is compared in lower case.
            for (auto const& [k, v] : head.headers)
                if (k == "content-length")
                    length = std::strtoull(v.c_str(), nullptr, 10);
            if (length && *length > max_bytes)
                return util::Error { too_large_text(max_bytes) };
            if (progress.started)
                progress.started(length);
            return {};
        },
        [&](http_fetch::Bytes const& b) -> util::Result<void> {
            received += b.size();
            // Counted before the write, so no byte beyond the limit reaches the file.
            if (received > max_bytes)
                return util::Error { too_large_text(max_bytes) };
            std::size_t done = 0;
            // write() may take only part of a chunk or be interrupted by a signal, so it goes on
            // from `done`.
            while (done < b.size()) {
                ssize_t n = ::write(fd, b.data() + done, b.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return util::Error::from_errno("write " + to.string());
                done += static_cast<std::size_t>(n);
            }
            if (progress.chunk)
                progress.chunk(b.size());
            return {};
        });
    if (!status || *status < 200 || *status > 299)
        (void)::ftruncate(fd, 0); // nothing of a refused package stays on disk
    // Closed before any of the returns below; a delayed write error can show up here, hence the
    // kept result.
    bool closed = ::close(fd) == 0;
    if (!status)
        return status.error();
    if (*status < 200 || *status > 299)
        return util::Error { "Download request failed with status: " + std::to_string(*status) };
    if (!closed)
        return util::Error::from_errno("close " + to.string());
    if (progress.finished)
        progress.finished();
    return {};
}

util::Result<void> verify(std::filesystem::path const& path, std::string const& signature, std::string const& pubkey)
{
    if (sodium_init() < 0)
        return util::Error { "libsodium could not start" };
    auto key = parse_public_key(pubkey);
    if (!key)
        return key.error();
    auto text = minisign_text(signature);
    if (!text)
        return util::Error { "the signature is not valid base64" };
    auto lines = lines_of(*text);
    // Four lines are expected: untrusted comment, signature, trusted comment, global signature.
    // The first is covered by neither signature.
    if (lines.size() < 4 || !starts_with(lines[2], "trusted comment: "))
        return util::Error { "the signature is not a minisign signature" };
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    if (!sig || sig->size() != 74 || !global || global->size() != 64)
        return util::Error { "the signature is not a minisign signature" };
    std::string alg = sig->substr(0, 2);
    // The id is only a label that gives a clearer error; the proof is the signature check below.
    if (sig->substr(2, 8) != key->key_id)
        return util::Error { "the signature was made with another key" };
    std::string raw = sig->substr(10, 64);
    bool matches = false;
    // `ED` signs the file's BLAKE2b-512 digest, `Ed` the file itself, so the two need different
    // messages.
    if (alg == "ED") {
        auto digest = blake2b_file(path);
        if (!digest)
            return digest.error();
        matches = ed25519_ok(raw, *digest, key->key);
    } else if (alg == "Ed") {
        auto ok = ed25519_file_ok(raw, path, key->key);
        if (!ok)
            return ok.error();
        matches = *ok;
    } else {
        return util::Error { "unknown signature algorithm" };
    }
    if (!matches)
        return util::Error { "the update package's signature does not match" };
    std::string trusted = lines[2].substr(std::string_view("trusted comment: ").size());
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // prefix, which ties the comment to this package.
    if (!ed25519_ok(*global, raw + trusted, key->key))
        return util::Error { "the signature's trusted comment does not match" };
    return {};
}

util::Result<void> install(std::filesystem::path const& package, std::filesystem::path const& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec)
        return util::Error { "cannot create " + target.string() + ": " + ec.message() };
    // Inside the target: the same file system, so each rename below is one
    // step, and nothing outside the folder is needed or touched.
    std::string tmpl = (target / ".velorin-update-XXXXXX").string();
    // mkdtemp() replaces the X's in `tmpl` itself, so the real path can be read from it only
    // afterwards.
    if (!::mkdtemp(tmpl.data()))
        return util::Error::from_errno("mkdtemp " + tmpl);
    fs::path const staging = tmpl;
    struct Cleanup {
        fs::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup { staging };

    // --no-same-owner leaves the files with the user running the update, even for root, who would
    // otherwise get the archive's owners.
    auto child = proc::spawn(proc::Command {
        .program = "tar",
        .args = { "-xzf", package.string(), "-C", staging.string(), "--no-same-owner" },
        .stdin_mode = proc::Stdio::Null,
        .stdout_mode = proc::Stdio::Null,
        .stderr_mode = proc::Stdio::Null,
    });
    if (!child)
        return util::Error { "tar: " + child.message() };
    auto st = child->wait();
    if (!st || !st->success())
        return util::Error { "the update package could not be unpacked" };

    // Folders first (parents before children, as the walk gives them), so
    // every file's place exists; then each file or link by rename.
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto rel = it->path().lexically_relative(staging);
        auto dest = target / rel;
        // is_directory() follows links, so the second test sends a link to a folder to the rename
        // list as a link.
        if (!it->is_directory(ec) || it->is_symlink(ec)) {
            files.push_back(rel);
            continue;
        }
        auto existing = fs::symlink_status(dest, ec);
        // A missing folder is the normal case for new ones and may leave an error in `ec`, which
        // would end the walk at the loop's condition.
        ec.clear();
        if (existing.type() == fs::file_type::directory)
            continue;
        if (existing.type() != fs::file_type::not_found)
            return util::Error { "the update needs a folder where " + dest.string() + " is" };
        fs::create_directory(dest, it->path(), ec); // with the package's mode
        if (ec)
            return util::Error { "cannot create " + dest.string() + ": " + ec.message() };
    }
    if (ec)
        return util::Error { "the unpacked update cannot be read: " + ec.message() };
    for (auto const& rel : files) {
        auto from = staging / rel;
        auto dest = target / rel;
        // rename() replaces the name, not the contents, so a program that is running keeps its old
        // file. Files switch one by one: an error stops here with the earlier ones already in
        // place.
        if (::rename(from.c_str(), dest.c_str()) != 0)
            return util::Error::from_errno("replace " + dest.string());
    }
    return {};
}

std::optional<std::string> base64_decode(std::string const& text)
{
    // Decoding never lengthens text, so its size is room enough: `QUJD` needs 3 of 4 bytes.
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_init() < 0)
        return std::nullopt;
    // The listed blanks and line breaks are skipped; with no end pointer, other stray characters
    // make the call fail instead of ending the text early.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
            &len, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

std::string base64_encode(std::string const& bytes)
{
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

} // namespace updater
