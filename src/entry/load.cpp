// The desktop personality lives in a library beside the executable, loaded
// only when the app starts. The gates never pay for loading GTK and WebKit
// (about 70 ms here), so they answer in about a millisecond.

#include "entry/entry.h"
#include "util/start_trace.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#ifndef VZ_APP_LIBRARY
#    error "VZ_APP_LIBRARY names the desktop library"
#endif

namespace {

[[noreturn]] void fail(std::string const& why)
{
    std::fprintf(stderr, "velorin-zelt başlatılamadı: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

std::string executable_dir()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

void run()
{
    std::string path = executable_dir() + "/" VZ_APP_LIBRARY;
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        fail(::dlerror());
    util::start_trace("library loaded");
    using Entry = void (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(lib, "velorin_zelt_run"));
    if (!entry)
        fail("velorin_zelt_run missing in " + path);
    entry();
    std::_Exit(0);
}
