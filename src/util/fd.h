#pragma once
// Owning file descriptors.
//
// An Fd closes its descriptor when it goes out of scope; it moves but does
// not copy, and release() hands the raw descriptor over explicitly. Every
// descriptor the host opens is close-on-exec (see util/system.h), so no
// child started later inherits one by accident.

#include <utility>

namespace util {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) { }
    Fd(Fd&& other) noexcept : m_fd(other.release()) { }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives up ownership: the caller closes the returned descriptor.
    int release() { return std::exchange(m_fd, -1); }

    // Closes the owned descriptor (if any) and takes `fd` instead.
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The two ends of a pipe.
struct Pipe {
    Fd read;
    Fd write;
};

} // namespace util
