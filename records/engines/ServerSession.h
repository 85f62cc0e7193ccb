#pragma once

#include <QString>

#include <optional>

typedef struct pg_conn PGconn;

// The one session with a server that the store's statements, the print query and the journal
// share: opened again after the server ended it, and its failures told in the user's words.
namespace ServerSession {

// Opens the session again, with the settings it was opened with, when the server has ended it
// while idle (a restart, an administrator) or an earlier statement lost it. Called before a
// statement is sent, so that a statement is never sent twice; when the server is still out of
// reach, the statement then fails.
void resumeIfEnded(PGconn *connection);

// What the statement that failed on a lost session was.
enum class Lost { Reading, ChangeUnsent, ChangeSent };
// What a lost session means for the user, with libpq's words on lines of their own; nullopt while
// the session is up.
std::optional<QString> lostMessage(PGconn *connection, Lost lost);

// The server refused the session's account a right (SQLSTATE 42501): told with the account's name,
// the server's words `serverWords` on a line of their own.
inline constexpr char insufficientPrivilege[] = "42501";
QString refusedMessage(PGconn *connection, const QString &serverWords);

// libpq's `words` as a message box shows them: trimmed, and without the tab that indents its hint
// lines (a wide gap in a box).
QString tidiedWords(const QString &words);

}  // namespace ServerSession
