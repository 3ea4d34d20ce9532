#pragma once
// The login-shell PATH now lives in the engine kit; this header keeps the
// engine's own names for it.

#include "engine_kit/login_shell.h"

namespace byo {
using engine_kit::login_shell_path;
using engine_kit::login_shell_program;
using engine_kit::query_login_shell_path;
using engine_kit::set_login_shell_time_limit;
using engine_kit::login_shell_time_limit;
} // namespace byo
