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
//
// With Holders::LeftoversOnly the application's own children are spared as
// well (each is a live child some part of the application still runs and
// will reap: a status probe, another conversation's export), and so is a
// holder whose parent is one of them: only what the system adopted, and
// holders below those, is ended.
enum class Holders { OrphansAndOwn, LeftoversOnly };
void kill_stale_holders(std::string const& path, std::string_view name, Holders which = Holders::OrphansAndOwn);

} // namespace proc
