/*
 * Joins fixed relative paths onto the given folder, without creating or checking anything on disk.
 */
#include "byo_grok/home.h"

namespace byo_grok {

std::filesystem::path home_dir(std::filesystem::path const& data_dir) { return data_dir / "grok/home"; }

std::filesystem::path grok_dir(std::filesystem::path const& home) { return home / ".grok"; }

} // namespace byo_grok
