/*
 * Reads a folder tree into memory and builds from it a compressed asset table with the digests of
 * its scripts. The work runs in stages: collect and sort the files, pack each into one blob, then
 * point records, pages and digests at strings that have stopped moving. FolderTable holds both the
 * storage and the table of spans over it, and the caller gets a shared pointer to the table that
 * keeps the whole object alive.
 */
#include "testing/asset_folder.h"

#include "inline_scripts.h"

#include <algorithm>
#include <brotli/encode.h>
#include <deque>
#include <fstream>
#include <memory>
#include <sodium.h>
#include <sstream>
#include <string>
#include <vector>

namespace testing_hooks {
namespace {

namespace fs = std::filesystem;

// Owns everything the table's spans point into.
struct FolderTable {
    std::vector<std::string> keys;
    std::vector<assets::Record> records;
    std::vector<std::uint8_t> blob;
    std::vector<std::string> digest_texts;
    std::vector<std::string_view> digests;
    struct Page {
        std::string_view key;
        std::vector<std::string> texts;
        std::vector<std::string_view> views;
    };
    std::deque<Page> page_digests; // a deque: spans into it stay valid as it grows
    std::vector<assets::PageDigests> pages;
    assets::Table table;
};

bool ends_with(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

util::Result<std::string> read_all(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return util::Error { "open " + path.string() };
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad())
        return util::Error { "read " + path.string() };
    return std::move(data).str();
}

util::Result<std::string> compress(std::string const& key, std::string const& bytes)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    // Brotli answers 0 when the bound would overflow; the input size plus some room then serves as
    // the buffer.
    if (size == 0)
        size = bytes.size() + 1024;
    std::string out(size, '\0');
    // `size` goes in as the buffer's capacity and comes out as the packed length, which the resize
    // below relies on.
    if (!BrotliEncoderCompress(2, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
            reinterpret_cast<std::uint8_t const*>(bytes.data()), &size, reinterpret_cast<std::uint8_t*>(out.data())))
        return util::Error { "brotli compression failed for " + key };
    out.resize(size);
    return out;
}

} // namespace

util::Result<std::shared_ptr<assets::Table const>> load_asset_folder(fs::path const& folder)
{
    if (sodium_init() < 0)
        return util::Error { "sodium_init failed" };
    struct File {
        std::string key;
        std::string bytes;
    };
    std::vector<File> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file() follows links, so a link to a file would pass it; the second test
        // keeps links out.
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        auto bytes = read_all(it->path());
        if (!bytes)
            return bytes.error();
        // With folder `dist`, the file `dist/js/app.js` gets the key `/js/app.js`.
        files.push_back({ "/" + it->path().lexically_relative(folder).generic_string(), std::move(bytes.value()) });
    }
    if (ec)
        return util::Error { "list " + folder.string() + ": " + ec.message(), ec.value() };
    // The walk's order is unspecified; sorting gives the records and pages a fixed key order.
    std::sort(files.begin(), files.end(), [](File const& a, File const& b) { return a.key < b.key; });
    if (std::none_of(files.begin(), files.end(), [](File const& f) { return f.key == "/index.html"; }))
        return util::Error { "index.html missing in " + folder.string() };

    auto t = std::make_shared<FolderTable>();
    t->keys.reserve(files.size());
    for (auto const& f : files) {
        auto packed = compress(f.key, f.bytes);
        if (!packed)
            return packed.error();
        t->keys.push_back(f.key);
        // The offset is the blob's size before this file is appended: if the first file packs to
        // 300 bytes, it gets offset 0 and the second 300. The key stays empty until all keys are
        // stored.
        t->records.push_back({ {}, t->blob.size(), packed->size(), f.bytes.size() });
        t->blob.insert(t->blob.end(), packed->begin(), packed->end());
        if (ends_with(f.key, ".js") || ends_with(f.key, ".mjs"))
            t->digest_texts.push_back(embed::script_digest(f.bytes));
    }
    // Keys and spans are set once the strings no longer move.
    for (std::size_t i = 0; i < files.size(); ++i)
        t->records[i].key = t->keys[i];
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!ends_with(files[i].key, ".html"))
            continue;
        auto& page = t->page_digests.emplace_back();
        for (auto const& script : embed::inline_scripts(files[i].bytes))
            page.texts.push_back(embed::script_digest(script));
        // Equal scripts on one page give equal digests; sorting puts them side by side so unique()
        // can drop the repeats.
        std::sort(page.texts.begin(), page.texts.end());
        page.texts.erase(std::unique(page.texts.begin(), page.texts.end()), page.texts.end());
        page.key = t->keys[i];
    }
    for (auto& page : t->page_digests) {
        // Views are taken only after the page's texts are sorted and complete, since moving a
        // string could leave its view dangling.
        page.views.assign(page.texts.begin(), page.texts.end());
        t->pages.push_back({ page.key, page.views });
    }
    std::sort(t->digest_texts.begin(), t->digest_texts.end());
    t->digest_texts.erase(std::unique(t->digest_texts.begin(), t->digest_texts.end()), t->digest_texts.end());
    t->digests.assign(t->digest_texts.begin(), t->digest_texts.end());
    t->table = { t->records, t->blob, t->digests, t->pages };
    // The table's spans point into the rest of `t`, which it keeps alive.
    return std::shared_ptr<assets::Table const>(t, &t->table);
}

} // namespace testing_hooks
