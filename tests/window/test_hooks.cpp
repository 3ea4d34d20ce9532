// Linked only into velorin-zelt-test: test commands for the window tests, the
// page's test flag and the test script, and context edits driven by the
// environment. The product carries none of this.

#include "app/dispatcher.h"
#include "downloads/downloads.h"
#include "entry/context.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// All the work is in the constructor, which runs for the one object below during static
// initialization. Linking the file in is enough to install the hooks.
struct TestHooks {
    TestHooks()
    {
        char const* script = std::getenv("VELORIN_ZELT_TEST_SCRIPT");
        // Without the variable the test mode is still on, with an empty script.
        shell::set_test_mode(true, script ? script : "");

        app::add_test_command("__test_echo", [](app::Host&, app::Call const& call) {
            // get_if gives null when the body holds something other than JSON, and the echo then
            // answers JSON null.
            auto const* body = std::get_if<nlohmann::json>(&call.body);
            return app::Answer::value(body ? *body : nlohmann::json());
        });
        app::add_test_command("__test_emit", [](app::Host& host, app::Call const& call) {
            auto const* body = std::get_if<nlohmann::json>(&call.body);
            if (!body || !body->is_object())
                return app::Answer::fail("bad body");
            // A count of 3 emits i = 0, 1, 2, all before the command answers. A missing count
            // means one event.
            int count = body->value("count", 1);
            for (int i = 0; i < count; ++i)
                host.emit(body->value("event", std::string("test-event")), { { "i", i }, { "payload", body->value("payload", nlohmann::json()) } });
            return app::Answer::value(nullptr);
        });
        // The test script reports its findings here; the test reads stdout.
        app::add_test_command("__test_report", [](app::Host&, app::Call const& call) {
            auto const* body = std::get_if<nlohmann::json>(&call.body);
            std::printf("VZ_TEST_REPORT %s\n", body ? body->dump().c_str() : "null");
            // Stdout is fully buffered when it is not a terminal, so without the flush a waiting
            // test would not see the line in time.
            std::fflush(stdout);
            return app::Answer::value(nullptr);
        });
        app::add_test_command("__test_quit", [](app::Host& host, app::Call const&) {
            host.request_exit(0);
            return app::Answer::value(nullptr);
        });

        // An empty value counts as unset here.
        if (char const* dir = std::getenv("VZ_TEST_DOWNLOAD_DIR"); dir && *dir)
            downloads::accept_into_for_tests(dir);

        entry::set_context_filter([](shell::Context& context) {
            // Only the presence of these two variables matters, so even "0" switches them on.
            // Relabelling every window leaves none for start-up to find as the main one.
            if (std::getenv("VZ_TEST_NO_MAIN_WINDOW"))
                for (auto& w : context.windows)
                    w.label = "other";
            if (std::getenv("VZ_TEST_CONTEXT_PANIC"))
                throw std::runtime_error("test panic");
        });
    }
};

TestHooks const hooks;

} // namespace
