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

// An engine's leave to write for one conversation. A send or start asks
// admit() where it checks the guard and keeps the pass until what it
// started is in its engine's table (where a stop finds it) or it has given
// up; meanwhile it may create the conversation's folders. A delete, after
// stopping the engines, waits until no pass of its key is out (a wipe: no
// pass at all), so nothing it then removes is written again behind it.
class [[nodiscard]] Pass {
public:
    Pass() = default; // holds nothing
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&& other) noexcept;
    Pass(Pass const&) = delete;
    Pass& operator=(Pass const&) = delete;
    ~Pass();

    bool held() const { return m_held; }
    void release() noexcept;

private:
    friend std::optional<Pass> admit(std::string_view key);
    explicit Pass(std::string key);

    std::string m_key;
    bool m_held = false;
};

// A pass for `key`, or none while the key is being deleted or a wipe runs
// (checked and counted in one step under the guard's lock).
std::optional<Pass> admit(std::string_view key);

// Returns once no pass of `key` is out (passes cannot be given for it
// while it is marked, so this ends).
void wait_passes(std::string_view key);
// Returns once no pass of any key is out.
void wait_all_passes();

} // namespace local_data
