#pragma once
// Downloads: everything the user downloads from the page lands in the
// user's Downloads folder under a free name; nothing there is ever
// overwritten or followed through a link.
//
//   save_download    bytes the page made (raw body, header "x-name")
//   download_url     a file on the service's storage host, fetched here
//   download_reveal  shows a saved file in the file manager
//   on_download      the main window's download hook: downloads the web
//                    view starts itself get a free name in the folder and
//                    end with the event "zelt-download" {path, name, ok}
//
// One process-wide lock covers the web view's downloads in flight and the
// choice and exclusive creation of every name, so two saves of this process
// never pick one name; the exclusive creation covers other processes. The
// bytes are written after the lock is released, so a long save never holds
// up the window's download hook.
//
// Threads: every function may be called from any thread; on_download is
// called on the main thread.

#include "app_core/args.h"
#include "app_core/host.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace downloads {

inline constexpr char const* text_invalid = "Geçersiz indirme.";
inline constexpr char const* text_too_large = "Dosya çok büyük.";
inline constexpr char const* text_not_saved = "Dosya kaydedilemedi.";
inline constexpr char const* text_bad_source = "Bu adresten indirilemez.";
inline constexpr char const* text_not_found = "Dosya bulunamadı.";
inline constexpr char const* text_no_folder = "İndirilenler klasörü bulunamadı.";
inline constexpr char const* event_done = "zelt-download";

// The largest file saved: 200 MiB.
inline constexpr std::size_t max_bytes = 209'715'200;

// The service's storage host whose files download_url fetches (https only).
inline constexpr std::string_view storage_host = "firebasestorage.googleapis.com";

// A usable file name: "/", ":", "\\" and control characters become "_",
// white space is trimmed and leading dots removed, at most 200 bytes of
// whole characters are kept, and an empty result is "indirilen-dosya".
std::string sanitize_name(std::string_view name);

// The n-th alternative of a name: "{stem} ({n}){ext}", split at the last ".".
std::string numbered_name(std::string_view name, unsigned n);

// The Downloads folder (the XDG user-dirs setting XDG_DOWNLOAD_DIR, else
// ~/Downloads), created with its parents when missing.
util::Result<std::filesystem::path> downloads_dir();

// Saves `bytes` under a free form of sanitize_name(name) in `dir` and
// answers the path. `origin` (an http(s) address, or empty) is recorded on
// the file as user.xdg.origin.url where the file system allows it.
util::Result<std::filesystem::path> write_new(
    std::filesystem::path const& dir, std::string_view name, std::string_view bytes, std::string_view origin = {});

// The commands.
util::Result<std::string> save_download(app::Request request);
util::Result<std::string> download_url(std::string const& url, std::string const& name);
util::Result<void> download_reveal(std::string const& path);

// The main window's download hook.
struct DownloadEvent {
    enum class Kind { Requested, Finished };
    Kind kind = Kind::Requested;
    std::string url;
    std::filesystem::path destination; // proposed (Requested) or written (Finished); may be empty
    bool success = false;              // Finished only
};

// Requested: answers whether the download may go on and sets its
// destination. Finished: emits "zelt-download"; always true.
bool on_download(app::Host& host, DownloadEvent& event);

// Test builds only: the Downloads folder is `dir` in place of the user's.
void set_downloads_dir_for_tests(std::filesystem::path dir);

// Tests only: download_url also takes http://127.0.0.1:{port}/ addresses
// (there is no TLS server among the test fixtures) and waits at most
// `timeout_s` seconds in place of 300. Port 0 takes the allowance back.
void allow_loopback_source_for_tests(unsigned port, long timeout_s);

} // namespace downloads
