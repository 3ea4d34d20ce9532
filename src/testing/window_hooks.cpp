#include "downloads/downloads.h"
#include "entry/context.h"
#include "shell/shell.h"
#include "testing/commands.h"

#include <cstdlib>
#include <stdexcept>

namespace testing_hooks {

void install_window_hooks()
{
    char const* script = std::getenv("VELORIN_ZELT_TEST_SCRIPT");
    char const* frame = std::getenv("VZ_TEST_FRAME_SOURCE");
    shell::set_test_mode(true, script ? script : "", frame ? frame : "");
    register_commands();
    // Downloads go to a test folder instead of being refused.
    if (char const* dir = std::getenv("VZ_TEST_DOWNLOAD_DIR"); dir && *dir)
        downloads::accept_into_for_tests(dir);
    entry::set_context_filter([](shell::Context& context) {
        if (std::getenv("VZ_TEST_NO_MAIN_WINDOW"))
            for (auto& w : context.windows)
                w.label = "other";
        if (std::getenv("VZ_TEST_CONTEXT_PANIC"))
            throw std::runtime_error("test panic");
    });
}

} // namespace testing_hooks
