#pragma once
// The application context handed to the window shell, and the engine stops
// the exit hook runs.

#include "shell/shell.h"

#include <functional>

namespace entry {

// Made from the compiled-in configuration. May throw only on a broken build.
shell::Context make_context();

// Test executables only: edits the context after it is made (to drop the
// main window, or to make creation fail).
void set_context_filter(std::function<void(shell::Context&)> filter);

// Stops every engine's children, in the engines' fixed order.
void stop_engines();

} // namespace entry
