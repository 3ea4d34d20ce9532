#include "entry/context.h"

#include "app/config.h"
#include "local_data_ops/local_data.h"

#include <mutex>

namespace entry {
namespace {
std::function<void(shell::Context&)>& filter()
{
    static std::function<void(shell::Context&)> f;
    return f;
}
} // namespace

void set_context_filter(std::function<void(shell::Context&)> f) { filter() = std::move(f); }

shell::Context make_context()
{
    auto const& config = app::config();
    shell::Context context { config.identifier, config.product_name, config.windows };
    if (filter())
        filter()(context);
    return context;
}

// Each engine's stop-all, one after another, once per process whatever the
// number of exit paths that reach here (window close, a signal, relaunch).
void stop_engines()
{
    static std::once_flag once;
    std::call_once(once, [] { local_data::stop_all_engines(); });
}

} // namespace entry
