#pragma once

// Qt's wait cursor while a call of the window's thread waits for the database server longer than
// half a second, until that wait ends; installed once at start-up. The waits are told by
// ServerWait (the store's statements, its reading again and its connects again); a wait of another
// thread (the live list's reading) changes nothing on screen.
namespace WaitCursor {

inline constexpr int showAfterMilliseconds = 500;

void install();

// Qt's wait cursor while it lives: for work of the window's thread over a whole list that may take
// longer than a tenth of a second (finding, ordering, filtering a large register).
class During {
public:
    During();
    ~During();
    During(const During &) = delete;
    During &operator=(const During &) = delete;
};
// How many times the wait cursor has been shown since the start, for the tests.
int timesShown();

}  // namespace WaitCursor
