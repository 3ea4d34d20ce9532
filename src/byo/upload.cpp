// Claude Code file upload and login.

#include "byo/byo.h"

#include "engine_kit/discovery.h"
#include "engine_kit/filters.h"
#include "engine_kit/terminal.h"
#include "local_data/delete_guard.h"
#include "util/files.h"
#include "util/text.h"

#include <filesystem>

namespace byo {

namespace {

// Accepts tab and printable ASCII (32 to 126) only. A missing header fails, but an empty one
// passes, so put_file has to deal with empty values itself.
bool header_text(std::optional<std::string> const& v)
{
    if (!v)
        return false;
    for (unsigned char c : *v)
        if (!(c == '\t' || (c >= 32 && c <= 126)))
            return false;
    return true;
}

} // namespace

// Shortens to 80 code points first, then replaces each character outside letters, digits, '-' and
// '.' with one '_': "a/b c.txt" becomes "a_b_c.txt". Because the cut comes first, a long name can
// lose its extension.
std::string clean_upload_name(std::string_view name)
{
    std::string_view const cut = util::text::prefix_code_points(name, 80);
    std::string out;
    std::size_t pos = 0;
    while (pos < cut.size()) {
        unsigned char const c = static_cast<unsigned char>(cut[pos]);
        bool const keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (keep) {
            out.push_back(static_cast<char>(c));
            ++pos;
        } else {
            (void)util::text::decode_next(cut, pos);
            out.push_back('_');
        }
    }
    return out;
}

// All checks on headers and body come before the first change on disk, so a refused upload leaves
// no folder behind. On success the answer is the path of the stored file.
util::Result<std::string> put_file(app::Host& host, std::optional<std::string> const& conv_header,
    std::optional<std::string> const& name_header, std::vector<std::uint8_t> const* body)
{
    // The same error text covers a missing header and one with characters outside the accepted
    // range.
    if (!header_text(conv_header))
        return util::Error { "x-conv yok" };
    auto key = engine_kit::conv_key(*conv_header);
    if (!key)
        return key.error();
    if (!header_text(name_header))
        return util::Error { "x-name yok" };
    std::string const name = clean_upload_name(*name_header);
    // Slashes are already '_' here, so the name is a single path component. Refusing a leading dot
    // also rules out "." and "..", and "../x", which arrives as ".._x".
    if (name.empty() || name.front() == '.')
        return util::Error { "geçersiz dosya adı" };
    if (body == nullptr)
        return util::Error { "gövde ham bayt olmalı" };
    if (body->size() > max_upload)
        return util::Error { "dosya 25 MB'tan büyük" };
    // A conversation being deleted must not get new files behind the delete.
    auto const pass = local_data::admit(*key);
    if (!pass)
        return util::Error { std::string(local_data::deleting_text) };
    // Walked from the data directory without following a link below it.
    std::filesystem::path const data = host.data_dir();
    std::filesystem::path const work = data / "byo" / *key / "work";
    if (auto made = util::files::make_private_dir(data, work); !made)
        return made.error();
    std::filesystem::path const file = work / name;
    // A view over the caller's bytes without a copy, so body must stay alive and unchanged until
    // the write returns.
    std::string_view const bytes(reinterpret_cast<char const*>(body->data()), body->size());
    if (auto w = util::files::write_private(data, file, bytes); !w)
        return w.error();
    std::error_code ec;
    // The file is already written at this point, so failing to resolve its path is not reported as
    // an error; the unresolved path is returned instead.
    auto canonical = std::filesystem::canonical(file, ec);
    return ec ? file.string() : canonical.string();
}

util::Result<void> open_login()
{
    // A synchronous command: it must not wait for the login shell.
    auto claude = engine_kit::locate(engine_kit::Wait::No);
    if (!claude)
        return util::Error { "claude bulunamadı" };
    return engine_kit::open_in_terminal(*claude);
}

} // namespace byo
