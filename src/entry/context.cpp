#include "entry/context.h"

#include "app/config.h"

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

// No engine runs children in this build yet; each engine's stop-all joins
// here, in the fixed order, as it lands.
void stop_engines() { }

} // namespace entry
