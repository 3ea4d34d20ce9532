/*
 * Collects names and prefixes to drop and values to set, then turns them into one list of
 * environment changes, where a pair without a value means removal. Nothing is matched against an
 * environment until changes or apply runs. Removals are listed before sets, whatever order the
 * builder calls came in.
 */
#include "engine_kit/env_scrub.h"

#include "engine_kit/login_shell.h"

#include <algorithm>

#include <unistd.h> // environ

namespace engine_kit {

EnvScrub& EnvScrub::remove(std::initializer_list<std::string_view> names)
{
    for (auto n : names)
        m_names.emplace_back(n);
    return *this;
}

EnvScrub& EnvScrub::remove_prefixed(std::initializer_list<std::string_view> prefixes)
{
    for (auto p : prefixes)
        m_prefixes.emplace_back(p);
    return *this;
}

EnvScrub& EnvScrub::set(std::string name, std::string value)
{
    m_sets.emplace_back(std::move(name), std::move(value));
    return *this;
}

EnvScrub& EnvScrub::login_path()
{
    // The lookup happens here, not in apply, and its result joins the same ordered list that set
    // fills, so it lands behind a PATH set earlier.
    if (auto path = login_shell_path(Wait::Yes))
        m_sets.emplace_back("PATH", *path);
    return *this;
}

bool EnvScrub::removes(std::string_view name) const
{
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end()
        || std::any_of(m_prefixes.begin(), m_prefixes.end(),
            [&](std::string const& p) { return name.starts_with(p); });
}

std::vector<std::pair<std::string, std::optional<std::string>>> EnvScrub::changes(
    std::vector<std::string> const& environment) const
{
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (auto const& entry : environment) {
        std::string_view name(entry);
        // Cuts at the first '=', so "A=b=c" gives "A"; an entry with no '=' is taken whole as a
        // name.
        name = name.substr(0, name.find('='));
        if (removes(name))
            out.emplace_back(std::string(name), std::nullopt);
    }
    for (auto const& [name, value] : m_sets)
        out.emplace_back(name, value);
    return out;
}

void EnvScrub::apply(proc::Command& command) const
{
    auto more = changes(host_environment());
    command.env.insert(command.env.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::vector<std::string> host_environment()
{
    std::vector<std::string> out;
    // environ can itself be null, for instance after clearenv; otherwise a null pointer ends the
    // array.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        out.emplace_back(*e);
    return out;
}

} // namespace engine_kit
