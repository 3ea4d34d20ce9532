#include "app/config.h"
#include "downloads/downloads.h"
#include "shell/shell.h"
#include "testing/asset_folder.h"
#include "testing/commands.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_hooks {

namespace {

// VZ_TEST_CONNECT_SOURCES: space-separated origins the test page may reach
// besides the compiled ones. Only loopback origins are taken, so a test
// setting can never open the page to another machine.
std::vector<std::string> connect_sources(std::string& refused)
{
    std::vector<std::string> out;
    char const* env = std::getenv("VZ_TEST_CONNECT_SOURCES");
    std::istringstream words(env ? env : "");
    for (std::string w; words >> w;) {
        constexpr std::string_view loopback = "http://127.0.0.1:";
        bool ok = w.size() > loopback.size() && w.compare(0, loopback.size(), loopback) == 0
            && w.find_first_not_of("0123456789", loopback.size()) == std::string::npos;
        if (ok)
            out.push_back(w);
        else
            refused += (refused.empty() ? "" : " ") + w;
    }
    return out;
}

} // namespace

std::function<void(shell::Context&)> install_window_hooks(shell::Builder& builder)
{
    char const* script = std::getenv("VELORIN_ZELT_TEST_SCRIPT");
    char const* frame = std::getenv("VZ_TEST_FRAME_SOURCE");
    shell::PageOptions page;
    page.test = true;
    page.test_script = script ? script : "";
    // The one foreign origin own pages may frame, so tests can prove what
    // such a frame cannot do.
    if (frame && *frame) {
        page.frame_origins.push_back(frame);
        for (auto& d : page.policy)
            if (d.name == "frame-src")
                d.sources = frame;
    }
    register_commands();
    // Update checks go to the test's endpoints, verified with its key.
    app::allow_update_overrides_for_tests();
    // Downloads go to a test folder in place of the user's.
    if (char const* dir = std::getenv("VZ_TEST_DOWNLOAD_DIR"); dir && *dir)
        downloads::set_downloads_dir_for_tests(dir);
    // A test build of the page in place of the embedded one, allowed to
    // reach the loopback services it talks to. A bad setting ends start-up
    // with its reason rather than showing the product page.
    std::string asset_error;
    if (char const* dir = std::getenv("VZ_TEST_ASSET_DIR"); dir && *dir) {
        std::string refused;
        auto sources = connect_sources(refused);
        auto table = load_asset_folder(dir);
        if (!table) {
            asset_error = "test asset folder: " + table.message();
        } else if (!refused.empty()) {
            asset_error = "test connect sources must be http://127.0.0.1:PORT: " + refused;
        } else {
            // Kept for the life of the process: the window serves from it
            // until the very end.
            static auto* kept = new std::shared_ptr<assets::Table const>(std::move(table.value()));
            page.table = kept->get();
            for (auto& d : page.policy)
                if (d.name == "connect-src")
                    for (auto const& source : sources)
                        d.sources = source + " " + d.sources;
        }
    }
    builder.page(std::move(page));
    return [asset_error](shell::Context& context) {
        if (!asset_error.empty())
            throw std::runtime_error(asset_error);
        if (std::getenv("VZ_TEST_NO_MAIN_WINDOW"))
            for (auto& w : context.windows)
                w.label = "other";
        if (std::getenv("VZ_TEST_CONTEXT_PANIC"))
            throw std::runtime_error("test panic");
    };
}

} // namespace testing_hooks
