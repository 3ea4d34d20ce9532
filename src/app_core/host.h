#pragma once
// The host core's only view of the window shell. Host modules and their tests
// see this interface, never GTK. The real window shell, the browser test host
// and unit tests each provide one.
//
// Threads: every member may be called from any thread unless noted.

#include "util/result.h"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace app {

class Host {
public:
    virtual ~Host() = default;

    // Queues a named event for the main window's page. Events reach the page
    // in the order they were emitted, batched per main-loop turn; the payload
    // travels as data, never as script text. Dropped when no page listens.
    virtual void emit(std::string_view event, nlohmann::json payload) = 0;

    // As emit; `receipt` is held until the page has taken the event (or the
    // event was dropped) and then released, which is how the engines' output
    // readers learn that the page keeps up. Hosts that hand events over at
    // once release it at once.
    virtual void emit_tracked(std::string_view event, nlohmann::json payload, std::shared_ptr<void> receipt)
    {
        emit(event, std::move(payload));
        receipt.reset();
    }

    // As emit_tracked (a null `receipt` makes it emit), with the payload
    // already written as JSON text by the program itself (json_text.h):
    // valid JSON and UTF-8. The window's host splices the text into the
    // page's batch as it is; others read it back into a value.
    virtual void emit_text(std::string_view event, std::string_view payload, std::shared_ptr<void> receipt)
    {
        auto value = nlohmann::json::parse(payload, nullptr, false);
        if (value.is_discarded())
            value = nullptr;
        if (receipt)
            emit_tracked(event, std::move(value), std::move(receipt));
        else
            emit(event, std::move(value));
    }

    // The application's data directory (created on first use by the caller).
    virtual std::filesystem::path data_dir() const = 0;

    // True when a window with this label exists.
    virtual bool has_window(std::string_view label) const = 0;

    // Asks the event loop to end; the process exits with `code` after the
    // exit hook has run. Returns false when the loop is already gone.
    virtual bool request_exit(int code) = 0;

    // Shows the source window ("kaynak") on the https page `url` with
    // `title`, creating it or reusing and navigating the open one. That
    // window has no command rights and receives no events. Hosts without
    // windows answer an error.
    virtual util::Result<void> open_source_window(std::string const& url, std::string const& title)
    {
        (void)url;
        (void)title;
        return util::Error { "Kaynak penceresi açılamadı." };
    }
};

} // namespace app
