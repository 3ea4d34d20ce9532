#pragma once
// A temporary directory for one test, removed with everything in it.

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

namespace byo_test {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/vz-byo-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr)
            m_path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& path() const { return m_path; }
    std::string operator/(std::string const& rel) const { return m_path + "/" + rel; }

    // Writes `rel` (creating its parents) with `text` and `mode`.
    std::string write(std::string const& rel, std::string const& text, mode_t mode = 0755) const
    {
        std::string const full = *this / rel;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << text;
        ::chmod(full.c_str(), mode);
        return full;
    }

private:
    std::string m_path;
};

} // namespace byo_test
