#pragma once

#include "records/dataset/TableDataSet.h"
#include "records/UserFacingError.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

// The application's title: the executable's file name without directory and without everything
// from its first "."; first character as it is, the rest in lower case.
QString titleFromExecutable(const QString &executablePath);
QString applicationTitle();

// The run-time error display's rule: "." is added when the message is not empty and its last
// character comes after "." in character code.
QString withRuntimeFullStop(const QString &message);

// The start-up failure's rule: "." is added when the message is not empty and does not end with one.
QString withStartupFullStop(const QString &message);

// Modal boxes, centred on the screen.
// "Application Error": the error's kind and where it was raised, then its message.
void showStartupFailure(const QString &kind, const QString &message);
void showErrorMessage(const QString &message);   // application title, error icon, OK
void showInformation(const QString &text);       // application title, no icon, OK (Enter and Escape too)
bool confirmDelete();                            // "Delete record?" / "Confirm": true on OK
// Whether to go on deleting the current record of `table`: a table the account may only read
// refuses with its reason, so it is not asked first; otherwise confirmDelete's answer.
bool mayDelete(TableDataSet &table);
// Closing, the pending change could not be written for `reason`: true when the user chooses to
// close and discard it; keeping the window open is the default.
bool confirmCloseDiscarding(const QString &reason);

// Whether to destroy the data of the student `name` with key `key` for good: «Уничтожить», or
// «Отмена», the default that Escape also gives.
bool confirmErasure(const QString &name, const QString &key);

// Whether to merge groups as a move of groups would: `question` is the merge's (StudentGroups::
// mergeQuestion), answered «Объединить», or «Отмена», the default that Escape also gives.
bool confirmMerge(const QString &question);

// A record in conflict that an action would write: the question (which fields both changed), with
// «Записать мои изменения поверх», «Отменить мои изменения» and «Вернуться к записи», the default
// that Escape also gives.
ConflictChoice askAboutConflict(const QString &question);

// Saving a student whom the register probably holds already (`name`: surname and first name, as
// stored; `groups`: where the register has them). True when the user chooses «Добавить всё
// равно»; «Вернуться к анкете» is the default, which Escape also gives.
bool confirmAddingProbableDuplicate(const QString &name, const QString &birthDate, const QStringList &groups);

// Runs `handler`; the message of the error that ended it, if one did.
template <typename Handler>
std::optional<QString> failureOf(Handler &&handler)
{
    try {
        handler();
        return std::nullopt;
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Runs `handler`; whether it ended because the user withdrew the action (ActionWithdrawn).
template <typename Handler>
bool isWithdrawnIn(Handler &&handler)
{
    try {
        handler();
        return false;
    } catch (const ActionWithdrawn &) {
        return true;
    }
}

// Runs an event handler: an error ends it and is shown by the error display; nothing crosses
// into Qt. An action the user withdrew ends it without a box. Returns whether the handler completed.
template <typename Handler>
bool guarded(Handler &&handler)
{
    bool withdrawn = false;
    const std::optional<QString> failure = failureOf([&] { withdrawn = isWithdrawnIn(handler); });
    if (failure) {
        showErrorMessage(*failure);
        return false;
    }
    return !withdrawn;
}
