#pragma once
// Clean-up of orphaned tool processes that still hold one of an engine's
// files open (the OpenCode engine's database, for instance).

#include <string>
#include <string_view>

namespace proc {

// Lists the holders of `path` with lsof, asks ps for their parents and
// commands, and sends SIGKILL to each holder whose command name (its last
// '/' component) contains `name` (both lower-cased) and whose parent is
// process 1, the application, or another such holder. A holder with any
// other live parent (an instance the user runs from a terminal) is left
// alone, and so is the application itself. Reports nothing; a missing,
// failing or slow lsof or ps (5 s each at most) means nothing is killed.
// Each holder is signalled through a process descriptor opened before ps
// described it, so a number reused meanwhile is never hit.
void kill_stale_holders(std::string const& path, std::string_view name);

} // namespace proc
