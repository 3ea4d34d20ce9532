#include "byo_cursor/gate.h"

#include "util/process_args.h"
#include "util/stdio_gate.h"

#include <unistd.h>

namespace byo_cursor {

bool is_gate_invocation()
{
    auto a = util::first_arg();
    return a && *a == "--cursor-gate";
}

// Until the engine's own rules land, every request is refused in the form
// the agent understands: nothing runs that the gate has not allowed.
int gate_main()
{
    (void)util::read_all_stdin();
    util::write_all(STDOUT_FILENO, R"VZ({"permission":"deny","continue":true,"user_message":"Bu ortamda yalnız velorin MCP araçları kullanılabilir.","agent_message":"Bu ortamda yalnız velorin MCP araçları kullanılabilir."}
)VZ");
    return 0;
}

} // namespace byo_cursor
