// embed_assets: turns a web build's output folder into an asset table.
//
//   embed_assets --input <folder> --output-dir <dir> --name <ident>
//
// writes, in <dir>:
//   <ident>.bin  every file brotli-compressed as one stream, back to back
//   <ident>.S    pulls the .bin into a read-only section with .incbin
//   <ident>.cpp  `assets::Table const& assets::<ident>()`: the records sorted
//                by key, the script digests and the per-page digest map
//
// Output depends only on the folder's contents and the output path: files
// are sorted by key, compression is deterministic, nothing carries a time.
// Exit status 0 on success, 1 with a message on standard error otherwise.

#include "inline_scripts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <brotli/encode.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sodium.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key; // "/assets/index-abc.js"
    fs::path path;
    std::string bytes;
    std::string packed;
    bool packed_ok = false;
};

bool ends_with(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<std::string> read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(data).str();
}

// Writes through a temporary sibling and renames, so an interrupted run
// never leaves a half-written output that the build would take as fresh.
bool write_file(fs::path const& path, std::string_view data)
{
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

// The smallest window that holds the whole file: a bigger one gains
// nothing and only makes the decoder allocate more. Files beyond the
// standard 16 MiB window use brotli's large-window extension, which the
// decoder in assets/unpack.cpp enables.
int window_bits(std::size_t size)
{
    int bits = BROTLI_MIN_WINDOW_BITS;
    while (bits < BROTLI_LARGE_MAX_WINDOW_BITS && (std::size_t { 1 } << bits) - 16 < size)
        ++bits;
    return bits;
}

BrotliEncoderMode mode_for(std::string_view key)
{
    for (auto ext : { ".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map" })
        if (ends_with(key, ext))
            return BROTLI_MODE_TEXT;
    for (auto ext : { ".woff2", ".woff", ".ttf", ".otf" })
        if (ends_with(key, ext))
            return BROTLI_MODE_FONT;
    return BROTLI_MODE_GENERIC;
}

std::optional<std::string> compress(std::string_view key, std::string_view input)
{
    std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> enc(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
    if (!enc)
        return std::nullopt;
    int bits = window_bits(input.size());
    BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_QUALITY, 11);
    BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(bits));
    BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_LARGE_WINDOW, bits > BROTLI_MAX_WINDOW_BITS ? 1 : 0);
    BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_MODE, mode_for(key));
    BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_SIZE_HINT,
        static_cast<std::uint32_t>(std::min<std::size_t>(input.size(), 1u << 30)));

    std::string out;
    std::size_t avail_in = input.size();
    auto const* next_in = reinterpret_cast<std::uint8_t const*>(input.data());
    for (;;) {
        std::size_t avail_out = 0;
        if (!BrotliEncoderCompressStream(enc.get(), BROTLI_OPERATION_FINISH, &avail_in, &next_in, &avail_out, nullptr, nullptr))
            return std::nullopt;
        std::size_t n = 0;
        uint8_t const* chunk = BrotliEncoderTakeOutput(enc.get(), &n);
        out.append(reinterpret_cast<char const*>(chunk), n);
        if (BrotliEncoderIsFinished(enc.get()))
            return out;
    }
}

// A C++ string literal for arbitrary bytes: printable ASCII as is, the rest
// as three-digit octal escapes (which, unlike \x, never swallow a following
// character).
std::string literal(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// The assembler string for a path (only '"' and '\\' need escaping).
std::string asm_string(std::string_view s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

bool valid_ident(std::string_view s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

int fail(std::string const& message)
{
    std::cerr << "embed_assets: " << message << "\n";
    return 1;
}

std::string cpp_source(std::string const& name, std::string const& symbol, std::vector<File> const& files,
    std::vector<std::string> const& digests, std::vector<std::pair<std::string, std::vector<std::string>>> const& pages,
    std::uint64_t blob_size)
{
    std::ostringstream o;
    o << "// Generated by embed_assets; do not edit.\n"
         "#include \"assets/table.h\"\n\n"
         "extern \"C\" unsigned char const "
      << symbol << "[];\n\nnamespace {\n\nusing namespace std::string_view_literals;\n\n"
                   "constexpr assets::Record k_records[] = {\n";
    std::uint64_t offset = 0;
    for (auto const& f : files) {
        o << "    { " << literal(f.key) << "sv, " << offset << "u, " << f.packed.size() << "u, " << f.bytes.size() << "u },\n";
        offset += f.packed.size();
    }
    o << "};\n\n";
    if (!digests.empty()) {
        o << "constexpr std::string_view k_script_digests[] = {\n";
        for (auto const& d : digests)
            o << "    " << literal(d) << "sv,\n";
        o << "};\n\n";
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].second.empty())
            continue;
        o << "constexpr std::string_view k_page_digests_" << i << "[] = {\n";
        for (auto const& d : pages[i].second)
            o << "    " << literal(d) << "sv,\n";
        o << "};\n\n";
    }
    o << "constexpr assets::PageDigests k_pages[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        o << "    { " << literal(pages[i].first) << "sv, ";
        if (pages[i].second.empty())
            o << "{} },\n";
        else
            o << "k_page_digests_" << i << " },\n";
    }
    o << "};\n\n} // namespace\n\nnamespace assets {\n\nTable const& " << name << "()\n{\n"
      << "    static Table const table {\n"
         "        k_records,\n"
         "        { "
      << symbol << ", " << blob_size << "u },\n"
      << "        " << (digests.empty() ? "{}" : "k_script_digests") << ",\n"
      << "        k_pages,\n"
         "    };\n"
         "    return table;\n}\n\n} // namespace assets\n";
    return std::move(o).str();
}

std::string asm_source(std::string const& symbol, fs::path const& blob_path, std::string_view blob)
{
    // The blob's digest goes into a comment so that the .S itself changes
    // whenever the blob does; build tools that track only the source text
    // then still re-assemble.
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<unsigned char const*>(blob.data()), blob.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);

    std::ostringstream o;
    o << "/* Generated by embed_assets; do not edit. */\n"
      << "/* " << blob.size() << " bytes, sha256 " << hex << " */\n"
      << "    .section .rodata." << symbol << ",\"a\",@progbits\n"
      << "    .balign 16\n"
      << "    .globl " << symbol << "\n"
      << "    .hidden " << symbol << "\n"
      << "    .type " << symbol << ", @object\n"
      << symbol << ":\n"
      << "    .incbin " << asm_string(blob_path.string()) << "\n"
      << "    .size " << symbol << ", . - " << symbol << "\n"
      << "    .section .note.GNU-stack,\"\",@progbits\n";
    return std::move(o).str();
}

} // namespace

int main(int argc, char** argv)
{
    fs::path input, out_dir;
    std::string name;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag == "--input")
            input = argv[i + 1];
        else if (flag == "--output-dir")
            out_dir = argv[i + 1];
        else if (flag == "--name")
            name = argv[i + 1];
        else
            return fail("unknown option " + std::string(flag));
    }
    if (input.empty() || out_dir.empty() || !valid_ident(name) || argc % 2 == 0)
        return fail("usage: embed_assets --input <folder> --output-dir <dir> --name <identifier>");
    if (sodium_init() < 0)
        return fail("sodium_init failed");

    std::error_code ec;
    input = fs::absolute(input, ec).lexically_normal();
    if (!fs::is_directory(input, ec))
        return fail("not a folder: " + input.string());

    std::vector<File> files;
    for (fs::recursive_directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        File f;
        f.path = it->path();
        f.key = "/" + f.path.lexically_relative(input).generic_string();
        auto bytes = read_file(f.path);
        if (!bytes)
            return fail("cannot read " + f.path.string());
        f.bytes = std::move(*bytes);
        files.push_back(std::move(f));
    }
    if (ec)
        return fail("cannot list " + input.string() + ": " + ec.message());
    std::sort(files.begin(), files.end(), [](File const& a, File const& b) { return a.key < b.key; });
    if (std::none_of(files.begin(), files.end(), [](File const& f) { return f.key == "/index.html"; }))
        return fail("index.html missing in " + input.string());

    // Quality 11 is slow (about a megabyte a second); files are independent.
    std::atomic<std::size_t> next { 0 };
    auto work = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            auto packed = compress(files[i].key, files[i].bytes);
            if (packed) {
                files[i].packed = std::move(*packed);
                files[i].packed_ok = true;
            }
        }
    };
    std::vector<std::thread> pool;
    unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    for (unsigned i = 1; i < std::min<std::size_t>(workers, files.size()); ++i)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();

    std::string blob;
    std::vector<std::string> digests;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    std::uint64_t unpacked = 0;
    for (auto const& f : files) {
        if (!f.packed_ok)
            return fail("brotli compression failed for " + f.key);
        blob += f.packed;
        unpacked += f.bytes.size();
        if (ends_with(f.key, ".js") || ends_with(f.key, ".mjs"))
            digests.push_back(embed::script_digest(f.bytes));
        if (ends_with(f.key, ".html")) {
            std::vector<std::string> inline_digests;
            for (auto const& script : embed::inline_scripts(f.bytes))
                inline_digests.push_back(embed::script_digest(script));
            std::sort(inline_digests.begin(), inline_digests.end());
            inline_digests.erase(std::unique(inline_digests.begin(), inline_digests.end()), inline_digests.end());
            pages.emplace_back(f.key, std::move(inline_digests));
        }
    }
    std::sort(digests.begin(), digests.end());
    digests.erase(std::unique(digests.begin(), digests.end()), digests.end());

    fs::create_directories(out_dir, ec);
    out_dir = fs::absolute(out_dir, ec).lexically_normal();
    std::string symbol = "vz_" + name + "_blob";
    fs::path bin = out_dir / (name + ".bin");
    if (!write_file(bin, blob))
        return fail("cannot write " + bin.string());
    if (!write_file(out_dir / (name + ".S"), asm_source(symbol, bin, blob)))
        return fail("cannot write " + (out_dir / (name + ".S")).string());
    if (!write_file(out_dir / (name + ".cpp"), cpp_source(name, symbol, files, digests, pages, blob.size())))
        return fail("cannot write " + (out_dir / (name + ".cpp")).string());

    std::cout << "embed_assets: " << files.size() << " files, " << blob.size() << " bytes stored, " << unpacked
              << " bytes unpacked, " << digests.size() << " script digests\n";
    return 0;
}
