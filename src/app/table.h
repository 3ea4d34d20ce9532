#pragma once
// The command table: the one place that lists the page's commands (rows in
// app/commands.cpp, binding in app_core/command.h).

#include "app_core/command.h"

#include <string_view>
#include <vector>

namespace app {

// The command table, in the order of the page's command list (51 rows).
std::vector<CommandSpec> const& commands();

// The row whose name equals `name` byte for byte, or null.
CommandSpec const* find_command(std::string_view name);

} // namespace app
