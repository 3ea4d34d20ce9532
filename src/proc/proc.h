#pragma once
// The proc module: the one way the host starts, probes and stops the
// outside programs it runs for the local engines.
//
// Guarantees every engine relies on:
//   1. a guarded child leads a process group of its own (group id = pid);
//   2. a watchdog script ends that group when the application disappears;
//   3. stopping is always SIGTERM to the group, a 25 ms-polled grace,
//      SIGKILL to the group, reap;
//   4. a probe has a hard time limit and its output is drained on threads;
//   5. orphaned tool processes holding an engine's file can be killed.
// The module keeps no state besides its settings; engines own their Child
// handles in their own tables. Every operation blocks its calling thread.

#include "proc/child.h"
#include "proc/command.h"
#include "proc/drain.h"
#include "proc/probe.h"
#include "proc/settings.h"
#include "proc/signals.h"
#include "proc/spawn.h"
#include "proc/stale.h"
#include "proc/stop.h"
