// The Downloads folder, the free-name rule and the exclusive writer.

#include "downloads/downloads.h"
#include "downloads/native.h"

#include "util/percent.h"
#include "util/system.h"
#include "util/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace downloads {
namespace detail {

// Finds the Downloads folder, picks a name that is free there and writes the bytes to a file it
// creates exclusively. A page's save passes through the header decoding, the folder lookup and
// then the writer, which chooses and creates the name under the shared lock and writes after
// releasing it. The same lock guards the table of downloads in flight, so names promised to the
// web view count as taken before their files exist.
Native& native()
{
    static Native n;
    return n;
}

namespace {

// Covers destinations that may not be on disk yet, which present() cannot see. It walks the shared
// table, so the caller must hold the lock.
bool reserved(std::filesystem::path const& path)
{
    for (auto const& [url, entry] : native().by_url)
        if (entry.path == path) // component by component
            return true;
    return false;
}

bool present(std::filesystem::path const& path)
{
    // A failed lstat for some other reason also reads as absent; in write_new the open that
    // follows then reports the real error.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::filesystem::path choose_free_path(std::filesystem::path const& dir, std::string_view name)
{
    std::string clean = sanitize_name(name);
    auto path = dir / clean;
    // Each form is built from the clean name, not from the previous try: with "a.pdf" on disk and
    // "a (1).pdf" in flight, the result is "a (2).pdf".
    for (unsigned n = 1; present(path) || reserved(path); ++n)
        path = dir / numbered_name(clean, n);
    return path;
}

void quarantine(std::filesystem::path const& path, std::string_view origin)
{
    // An empty origin, as save_download leaves it, matches neither prefix and records nothing.
    if (!(origin.starts_with("https://") || origin.starts_with("http://")))
        return;
    (void)::lsetxattr(path.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0);
}

} // namespace detail

namespace {

struct TestDir {
    std::mutex lock;
    std::filesystem::path dir;
};
TestDir& test_dir()
{
    static TestDir t;
    return t;
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs: "$HOME/rest" or an absolute path,
// in double quotes with backslash escapes. Anything else, or the home
// folder itself (a turned-off entry), is no setting.
std::optional<std::filesystem::path> user_dirs_setting(std::filesystem::path const& home)
{
    char const* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, so the result does not depend on the working
    // directory.
    std::filesystem::path config = xdg && *xdg == '/' ? std::filesystem::path(xdg) : home / ".config";
    auto text = util::sys::read_file((config / "user-dirs.dirs").c_str());
    if (!text)
        return std::nullopt;
    std::optional<std::filesystem::path> found;
    for (std::string_view line : util::text::split_lines(*text)) {
        line = util::text::trim_ascii(line);
        constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
        // The key ends with the opening quote and is 18 characters long. A line holding just the
        // key also ends in a quote, and the size test rejects it before 18 - 18 - 1 could wrap
        // around.
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string_view quoted = line.substr(key.size(), line.size() - key.size() - 1);
        std::string value;
        for (std::size_t i = 0; i < quoted.size(); ++i) {
            // The backslash is skipped and the next character taken literally; a lone backslash at
            // the end stays.
            if (quoted[i] == '\\' && i + 1 < quoted.size())
                ++i;
            value += quoted[i];
        }
        std::filesystem::path dir;
        if (value == "$HOME" || value == "$HOME/")
            continue;
        if (value.starts_with("$HOME/"))
            dir = home / value.substr(6);
        else if (value.starts_with("/"))
            dir = value;
        else
            continue;
        found = dir; // the last entry wins, as in a shell
    }
    return found;
}

} // namespace

void set_downloads_dir_for_tests(std::filesystem::path dir)
{
    // An empty path brings the user's own folder back, since downloads_dir treats empty as unset.
    std::lock_guard lock(test_dir().lock);
    test_dir().dir = std::move(dir);
}

util::Result<std::filesystem::path> downloads_dir()
{
    std::filesystem::path dir;
    {
        // The path is copied out so that the lock is not held during the file system work below.
        std::lock_guard lock(test_dir().lock);
        dir = test_dir().dir;
    }
    if (dir.empty()) {
        char const* home = std::getenv("HOME");
        if (!home || *home != '/')
            return util::Error { text_no_folder };
        dir = user_dirs_setting(home).value_or(std::filesystem::path(home) / "Downloads");
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec); // 0777 before the umask
    if (ec)
        return util::Error { std::string(text_no_folder) + " (" + ec.message() + ")", ec.value() };
    if (!std::filesystem::is_directory(dir, ec))
        return util::Error { text_no_folder };
    return dir;
}

util::Result<std::filesystem::path> write_new(
    std::filesystem::path const& dir, std::string_view name, std::string_view bytes, std::string_view origin)
{
    // Only the choice and the exclusive creation hold the lock; another
    // process that takes the name meanwhile makes the creation fail with
    // EEXIST, and the choice starts again. O_NOFOLLOW with O_EXCL never
    // writes through a link planted at the name.
    constexpr int restarts = 50;
    std::filesystem::path path;
    util::Fd fd;
    // Attempts run from 0 to 50, so the name is chosen at most 51 times before giving up.
    for (int attempt = 0;; ++attempt) {
        int err = 0;
        {
            // Choice and creation share one hold of the lock; released in between, another save in
            // this process could pick the same name. The errno value is copied before the unlock
            // can disturb it.
            std::lock_guard lock(detail::native().lock);
            path = detail::choose_free_path(dir, name);
            int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (raw >= 0)
                fd.reset(raw);
            else
                err = errno;
        }
        if (fd.get() >= 0)
            break;
        // Only a name taken meanwhile is worth another try; an error such as a full disk or a
        // denied folder would come back each time.
        if (err != EEXIST)
            return util::Error { std::strerror(err), err };
        if (attempt == restarts)
            return util::Error { text_not_saved };
    }
    // The lock is free by now, and the file just created keeps the name taken for others.
    auto written = util::sys::write_all(fd.get(), bytes);
    // Some file systems report a failed write only at close, so its result counts as well.
    // Releasing the descriptor first keeps it from being closed twice.
    int closed = written ? ::close(fd.release()) : 0;
    if (!written || closed != 0) {
        // The code is saved before the cleanup calls, which may change errno. The unfinished file
        // is then removed.
        int err = written ? errno : written.error().code;
        fd.reset();
        (void)::unlink(path.c_str());
        return util::Error { written ? std::string(std::strerror(err)) : written.message(), err };
    }
    detail::quarantine(path, origin);
    return path;
}

namespace {

// The x-name header: only visible ASCII and tab, percent-decoded ("%" and
// two characters that read as a hex number, a leading "+" allowed), then
// read as UTF-8 with broken sequences replaced.
std::string header_name(std::optional<std::string> const& header)
{
    if (!header)
        return {};
    // One character outside the range discards the whole name, and sanitize_name later supplies
    // the default.
    for (char c : *header)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E)))
            return {};
    std::string const& h = *header;
    std::string out;
    for (std::size_t i = 0; i < h.size(); ++i) {
        // Two characters must follow the percent sign, so the one in "50%" is kept as it stands.
        if (h[i] == '%' && i + 2 < h.size()) {
            int hi = util::hex_value(h[i + 1]);
            int lo = util::hex_value(h[i + 2]);
            // "%+5" gives the single byte 5.
            if (h[i + 1] == '+' && lo >= 0) {
                out += static_cast<char>(lo);
                i += 2;
                continue;
            }
            if (hi >= 0 && lo >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, a slash, which sanitize_name turns into "_"
                // because it runs after the decoding.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += h[i];
    }
    // Checked only once all bytes are joined, since a character such as "%C5%9F" spans several
    // escapes.
    return util::text::to_valid_utf8(out);
}

} // namespace

util::Result<std::string> save_download(app::Request request)
{
    std::string name = header_name(request.header("x-name"));
    auto const* bytes = request.bytes();
    if (!bytes)
        return util::Error { text_invalid };
    // Refused before the folder is looked up, so an oversized body does not create it.
    if (bytes->size() > max_bytes)
        return util::Error { text_too_large };
    auto dir = downloads_dir();
    if (!dir)
        return dir.error();
    auto path = write_new(*dir, name, { reinterpret_cast<char const*>(bytes->data()), bytes->size() });
    if (!path)
        return path.error();
    return path->string();
}

} // namespace downloads
