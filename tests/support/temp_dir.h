/*
 * Creates a uniquely named directory on construction and deletes it on destruction, so paths taken
 * from the object are good only while it lives.
 */
#pragma once
// A fresh directory under /tmp for one test, removed with everything in it.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

namespace testsupport {

class TempDir {
public:
    explicit TempDir(std::string const& prefix = "vz-test")
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        // mkdtemp overwrites the six X in place, so `pattern` then holds the real name.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        // With an error code remove_all reports a failed removal without throwing, which in a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would delete the directory while the other object still uses it.
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& path() const { return m_path; }
    std::string file(std::string const& rel) const { return m_path + "/" + rel; }
    std::string operator/(std::string const& rel) const { return file(rel); }

    // Writes `rel` (creating its parents) with `text` and `mode`.
    std::string write(std::string const& rel, std::string const& text, mode_t mode = 0755) const
    {
        std::string const full = file(rel);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the mode changes.
        std::ofstream(full, std::ios::binary) << text;
        ::chmod(full.c_str(), mode);
        return full;
    }

private:
    std::string m_path;
};

} // namespace testsupport
