#pragma once
// Commands that only the test host offers, registered with
// app::add_test_command so that browser tests can drive the page's bridge
// end to end:
//   "__test_echo": answers its JSON body (raw bytes come back as raw bytes).
//   "__test_emit" {event, payload, count?}: emits `event` `count` times (1
//     when absent, at most 100000), then answers null. An object payload gets
//     a "seq" key (0, 1, ...) so a test can check the order.

namespace testhost {

void register_test_commands();

} // namespace testhost
