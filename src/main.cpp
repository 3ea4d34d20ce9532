// Process entry. The gate flags are decided here before any other start-up
// step: the agent runs a gate before every tool use, so a gate must start
// and answer in a few milliseconds and must never open a window.

#include "entry/entry.h"
#include "util/process_args.h"
#include "util/start_trace.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    util::set_process_args(argc, argv);
    if (is_agy_gate())
        std::_Exit(agy_gate());
    if (is_cursor_gate())
        std::_Exit(cursor_gate());
    if (is_grok_gate())
        std::_Exit(grok_gate());
    util::start_trace("main");
    run();
}
