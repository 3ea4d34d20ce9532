#pragma once
// Test-only hooks, linked into the two test executables (velorin-zelt-test
// and velorin-testhost) and never into the product.
//
// register_commands() adds one set of test commands to the dispatcher:
//   "__test_echo": answers its JSON body (raw bytes come back as raw bytes).
//   "__test_emit" {event, payload, count?}: emits `event` `count` times (1
//     when absent, at most 100000), then answers null. An object payload gets
//     a "seq" key (0, 1, ...) so a test can check the order.
//   "__test_report": prints "VZ_TEST_REPORT <body>" on standard output, for
//     scripts injected into the window that report what they saw.
//   "__test_headers": answers the call's headers as one JSON object.
//   "__test_quit": asks the host to end.
// JSON nested deeper than max_depth is refused, so copying or writing a
// test body cannot exhaust a thread's stack.
//
// install_window_hooks() (window executable only): the page's test flag,
// the test script named by VELORIN_ZELT_TEST_SCRIPT, the
// one foreign origin own pages may frame (VZ_TEST_FRAME_SOURCE), and a test
// build of the page served in place of the embedded one (VZ_TEST_ASSET_DIR,
// with the loopback origins it talks to in VZ_TEST_CONNECT_SOURCES). It
// answers the start-up context edit for the entry to apply, driven by
// VZ_TEST_NO_MAIN_WINDOW and VZ_TEST_CONTEXT_PANIC (a bad asset setting
// makes the edit fail with its reason).

#include <cstddef>
#include <functional>

namespace shell {
class Builder;
struct Context;
}

namespace testing_hooks {

inline constexpr std::size_t max_depth = 256;

void register_commands();
std::function<void(shell::Context&)> install_window_hooks(shell::Builder& builder);

} // namespace testing_hooks
