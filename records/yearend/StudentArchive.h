#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

class Connection;

// Why a student left the current list, and on which day.
struct ArchiveReason {
    QString text;  // "выпуск", "отчисление", "перевод в другое учреждение" or the clerk's own
    QDate date;
};

// A student kept in the archive, as its list shows them.
struct ArchivedStudent {
    qint64 key = 0;
    std::optional<QString> surname, name, patronymic, group;
    QDate date;
    QString reason;
    // "Фамилия Имя Отчество", the parts it has.
    QString fullName() const;
};

// The students who left the current list (graduates, the expelled), kept whole beside it
// (ArchiveSchema): a move into the archive takes the record out of the student table with every
// value, a return puts it back under its key. Each move is one transaction, journalled as its own
// action. Failures are thrown as DatabaseError.
class StudentArchive {
public:
    explicit StudentArchive(const Connection &connection);

    // Throws DatabaseError, saying why, when the register has no archive (one made by an earlier
    // version that this session may not give it).
    static void requireTable(const Connection &connection);
    // The reasons the windows offer; any other text is taken as well.
    static const QStringList &usualReasons();
    // The day as the tool takes it: ДД.ММ.ГГГГ; none when it is not one.
    static std::optional<QDate> dateFromText(const QString &text);

    // Moves the student with this key, or every student of the group, into the archive. Refused
    // for an empty reason, a key that no current student has, or a group without students. The
    // group's returns how many moved.
    void archive(qint64 key, const ArchiveReason &reason) const;
    qint64 archiveGroup(const QString &group, const ArchiveReason &reason) const;
    // Puts the archived student back into the list with their key and every value. Refused when
    // the archive has no such key, or a current student has it.
    void unarchive(qint64 key) const;

    // The archived students (of one group only), by key.
    std::vector<ArchivedStudent> students(const std::optional<QString> &group = std::nullopt) const;
    // The archived record's fields, in the student table's order, by field name; none when the
    // archive has no such key.
    std::optional<std::vector<std::pair<QString, std::optional<QString>>>> record(qint64 key) const;

private:
    qint64 move(const QString &condition, const QVariant &value, const ArchiveReason &reason) const;

    const Connection &m_connection;
};
