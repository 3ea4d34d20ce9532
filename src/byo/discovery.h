#pragma once
// The tool locators now live in the engine kit; this header keeps the
// engine's own names for them.

#include "engine_kit/discovery.h"

namespace byo {
using engine_kit::find_bin;
using engine_kit::locate;
using engine_kit::locate_agy;
using engine_kit::locate_codex;
using engine_kit::locate_cursor_agent;
using engine_kit::locate_grok;
using engine_kit::locate_opencode;
using engine_kit::version_manager_dirs;
namespace candidates = engine_kit::candidates;
} // namespace byo
