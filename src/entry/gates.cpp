/*
 * Forwards each gate's invocation test and entry point to the engine module behind it, passing the
 * result back unchanged.
 */
#include "byo_agy/gate.h"
#include "byo_cursor/gate.h"
#include "byo_grok/gate.h"
#include "entry/entry.h"

bool is_agy_gate() { return byo_agy::is_gate_invocation(); }
int agy_gate() { return byo_agy::gate_main(); }
bool is_cursor_gate() { return byo_cursor::is_gate_invocation(); }
int cursor_gate() { return byo_cursor::gate_main(); }
bool is_grok_gate() { return byo_grok::is_gate_invocation(); }
int grok_gate() { return byo_grok::gate_main(); }
