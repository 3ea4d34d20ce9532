#include "app_core/json_text.h"

namespace app::json_text {

Writer::Writer(std::string& out)
    : m_out(&out)
    , m_writer(nlohmann::detail::output_adapter<char>(out), ' ', nlohmann::json::error_handler_t::replace)
{
}

Writer& Writer::string(std::string_view value)
{
    // The escaper reads a JSON string value: this thread's scratch one keeps
    // its room from call to call.
    thread_local nlohmann::json scratch = "";
    auto& text = scratch.get_ref<std::string&>();
    text.assign(value);
    m_writer.dump(scratch, false, false, 0);
    if (text.capacity() > 64 * 1024)
        std::string().swap(text);
    return *this;
}

Writer& Writer::value(nlohmann::json const& value)
{
    m_writer.dump(value, false, false, 0);
    return *this;
}

} // namespace app::json_text
