#pragma once
// The deletion guard.
//
// Deleting a conversation's traces, or wiping all local engine data, stops
// the engines and then removes their files. An engine turn starting for that
// conversation meanwhile would write into directories being removed, so the
// delete and the wipe hold a DeleteMark for as long as they run, and every
// engine asks delete_in_progress() with its conversation key before it
// starts work, refusing with `deleting_text` when it answers true.
//
// Threads: any thread may mark, end a mark or ask. The set's mutex is held
// for one insert, removal or lookup only and no other lock is taken under
// it, so it sits below every engine lock.

#include <optional>
#include <string>
#include <string_view>

namespace local_data {

// The refusal of a start or send for a conversation under deletion.
inline constexpr std::string_view deleting_text = "Sohbet siliniyor.";

// A delete's mark (owns one conversation id) or a wipe's mark (owns none).
// Creating it sets the mark; destroying it, on every path out including an
// exception unwinding, removes it. Movable so it can be returned and stored;
// a moved-from mark removes nothing.
class [[nodiscard]] DeleteMark {
public:
    // Marks the conversation `conv` as being deleted. Marks of one id are
    // counted: the id stays marked until the last of them ends.
    static DeleteMark conv(std::string conv);
    // Raises the count of wipes in progress; every key is then "deleting".
    static DeleteMark wipe();

    DeleteMark(DeleteMark&& other) noexcept;
    DeleteMark& operator=(DeleteMark&& other) noexcept;
    DeleteMark(DeleteMark const&) = delete;
    DeleteMark& operator=(DeleteMark const&) = delete;
    ~DeleteMark();

private:
    enum class Kind { Conversation, Wipe, Released };
    DeleteMark(Kind kind, std::string conv);
    void release() noexcept;

    Kind m_kind;
    std::string m_conv;
};

// True while any wipe mark lives, or while a delete mark for `key` lives.
bool delete_in_progress(std::string_view key);

} // namespace local_data
