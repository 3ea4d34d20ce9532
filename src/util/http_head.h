#pragma once
// Reading a response head line by line, as curl's header callback hands it
// over: a status line ("HTTP/1.1 302 Found"), a field ("Name: value"), or
// the blank line that ends one response block (an interim 1xx answer or a
// redirect is followed by another block).

#include <string>
#include <string_view>

namespace util::http {

struct HeadLine {
    enum class Kind {
        Status, // a status line: a new block starts
        Field,  // "name: value"
        End,    // the blank line closing the block
        Other,  // anything else (a line without a colon), ignored
    };
    Kind kind = Kind::Other;
    int status = 0;          // Status: the three-digit code, 0 when unreadable
    std::string_view reason; // Status: the reason phrase, without blanks and line end
    std::string name;        // Field: the name in ASCII lower case
    std::string_view value;  // Field: the value, without blanks and line end around it
};

// Views in the result point into `line`.
HeadLine read_head_line(std::string_view line);

} // namespace util::http
