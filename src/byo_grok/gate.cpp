#include "byo_grok/gate.h"

#include "util/process_args.h"
#include "util/stdio_gate.h"

#include <unistd.h>

namespace byo_grok {

bool is_gate_invocation()
{
    auto a = util::first_arg();
    return a && *a == "--grok-gate";
}

// Until the engine's own rules land, every request is refused in the form
// the agent understands: nothing runs that the gate has not allowed.
int gate_main()
{
    (void)util::read_all_stdin();
    util::write_all(STDOUT_FILENO, R"VZ({"decision":"deny","reason":"Bu ortamda yalnız velorin MCP araçları kullanılabilir."}
)VZ");
    util::write_all(STDERR_FILENO, "Bu ortamda yalnız velorin MCP araçları kullanılabilir.\n");
    return 2;
}

} // namespace byo_grok
