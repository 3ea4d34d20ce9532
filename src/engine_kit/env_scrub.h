#pragma once
// The environment scrub every engine applies to its children: variables of
// the user's own setup (API keys, the agent's own configuration variables,
// a token a parent left behind) must not reach the agent by inheritance.
//
// A scrub names variables exactly and by prefix (compared byte for byte,
// case-sensitively), is applied once over the host's environment as it is
// now, and then sets values in the order they were added: a later set of
// one name wins, and a set after the scrub of the same name keeps the set.
//
// Threads: build and apply on any thread; reading the host's environment
// is safe as long as nothing calls setenv meanwhile (the host never does
// after start-up).

#include "proc/command.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine_kit {

class EnvScrub {
public:
    EnvScrub& remove(std::initializer_list<std::string_view> names);
    EnvScrub& remove_prefixed(std::initializer_list<std::string_view> prefixes);
    // Sets a variable after the scrub.
    EnvScrub& set(std::string name, std::string value);
    // Sets PATH to the login shell's PATH when it is known (the inherited
    // PATH stays otherwise). May wait for the login shell: call it off the
    // main thread.
    EnvScrub& login_path();

    // True when the scrub removes this inherited name.
    bool removes(std::string_view name) const;

    // Appends the removals (for every inherited variable that matches) and
    // then the sets to the command's environment changes.
    void apply(proc::Command& command) const;

    // The same over a given environment ("NAME=value" entries), for tests
    // and for callers that build an environment from scratch.
    std::vector<std::pair<std::string, std::optional<std::string>>> changes(
        std::vector<std::string> const& environment) const;

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_prefixes;
    std::vector<std::pair<std::string, std::string>> m_sets;
};

// The host's environment as "NAME=value" entries.
std::vector<std::string> host_environment();

} // namespace engine_kit
