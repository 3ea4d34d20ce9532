#pragma once
// JSON text written straight into a string, exactly as nlohmann::json's
// dump(-1, ' ', false, replace) writes the same value: strings escaped the
// same way, invalid UTF-8 replaced by U+FFFD. Producers of many small events
// write their payloads with it instead of building an object per event.
//
// Threads: a writer belongs to one thread at a time.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace app::json_text {

class Writer {
public:
    // Appends to `out`, which must outlive the writer.
    explicit Writer(std::string& out);

    // Text that is already JSON (punctuation, keys, literals).
    Writer& raw(std::string_view text)
    {
        m_out->append(text);
        return *this;
    }
    // `value` as a JSON string.
    Writer& string(std::string_view value);
    // Any value.
    Writer& value(nlohmann::json const& value);

private:
    std::string* m_out;
    nlohmann::detail::serializer<nlohmann::json> m_writer;
};

} // namespace app::json_text
