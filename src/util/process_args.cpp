/*
 * Keeps the argument array by pointer, without copying, so the array must outlive every view
 * first_arg returns.
 */
#include "util/process_args.h"

namespace util {
namespace {
int g_argc = 0;
char** g_argv = nullptr;
} // namespace

void set_process_args(int argc, char** argv)
{
    g_argc = argc;
    g_argv = argv;
}

std::optional<std::string_view> first_arg()
{
    if (g_argc < 2 || !g_argv || !g_argv[1])
        return std::nullopt;
    return std::string_view(g_argv[1]);
}

} // namespace util
