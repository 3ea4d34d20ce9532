#pragma once
// A small result type for code that can fail: a value or an error.
// The error text names the failing call ("rename: No such file or directory");
// the user-facing Turkish sentence is produced at the command boundary.
// Callers tell failures apart by the error's kind (or errno), never by its
// text.

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace util {

enum class ErrorKind {
    Other,    // a failure with nothing more to tell (a tool's own error line)
    System,   // a system call failed: `code` holds its errno
    Timeout,  // a time limit passed
    NotFound, // what was asked for does not exist (a program, a file, a record)
    Invalid,  // the input or the data read was not acceptable
    Refused,  // the request was understood and declined
};

struct Error {
    std::string message;
    int code = 0; // errno when the failure came from a system call, else 0
    ErrorKind kind = ErrorKind::Other;

    // A missing file or program (ENOENT) is NotFound; every other errno System.
    static Error system(std::string message, int e)
    {
        return Error { std::move(message), e, e == ENOENT ? ErrorKind::NotFound : ErrorKind::System };
    }
    static Error from_errno(std::string_view what, int e = errno) { return system(std::string(what) + ": " + std::strerror(e), e); }
    static Error of(ErrorKind kind, std::string message) { return Error { std::move(message), 0, kind }; }

    bool is(ErrorKind k) const { return kind == k; }
};

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) { }
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) { }

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_v); }
    T const& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    Error const& error() const { return std::get<1>(m_v); }
    std::string const& message() const { return error().message; }

private:
    std::variant<T, Error> m_v;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) { }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    Error const& error() const { return m_error; }
    std::string const& message() const { return m_error.message; }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace util

