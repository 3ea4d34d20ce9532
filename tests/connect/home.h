/*
 * Saves HOME, redirects it into a private directory and restores it on destruction, so tests can
 * build configuration files by paths relative to that directory and let code that looks up HOME
 * find them.
 */
#pragma once
// A temporary HOME for one test: HOME points at it while the test runs.

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace connect_test {

class Home {
public:
    // The old value is copied before the body overwrites HOME; nullopt records that it was unset,
    // which is not the same as empty.
    Home() : m_old(std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt)
    {
        ::setenv("HOME", m_dir.path().c_str(), 1);
    }
    ~Home()
    {
        if (m_old)
            ::setenv("HOME", m_old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    std::string const& path() const { return m_dir.path(); }
    std::string write(std::string const& rel, std::string const& text) const { return m_dir.write(rel, text, 0644); }
    // A file that cannot be opened reads as an empty string, not as an error.
    std::string read(std::string const& rel) const
    {
        std::ifstream in(m_dir.file(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string file(std::string const& rel) const { return m_dir.file(rel); }

private:
    testsupport::TempDir m_dir { "vz-connect-home" };
    std::optional<std::string> m_old;
};

} // namespace connect_test
