// The desktop start-up of a gate-only test executable: there is no desktop
// library in this build, so a run without a gate flag ends at once.

#include "entry/entry.h"

#include <cstdlib>
#include <unistd.h>

void run()
{
    static char const line[] = "desktop application not built\n";
    (void)::write(STDERR_FILENO, line, sizeof line - 1);
    std::_Exit(101);
}
