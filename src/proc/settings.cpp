/*
 * Holds one process-wide Settings value behind a mutex, so a reader never copies a half-replaced
 * one.
 */
#include "proc/settings.h"

#include <mutex>

namespace proc {

namespace {
std::mutex g_mutex;
Settings g_settings;
} // namespace

Settings settings()
{
    std::lock_guard lock(g_mutex);
    return g_settings;
}

void configure(Settings settings)
{
    std::lock_guard lock(g_mutex);
    g_settings = std::move(settings);
}

} // namespace proc
