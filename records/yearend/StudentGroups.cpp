/*
 * Renames groups across the student table and finds where a rename would run groups together.
 * Group sizes are counted from the table on each call, and mergesIn() works out the merges from
 * them and the requested renames. merges() gives that answer beforehand; rename() works it out
 * again inside its own transaction, so a group that appeared in between is still noticed. On a
 * server connection resumeIfEnded() comes before the first query.
 */
#include "records/yearend/StudentGroups.h"

#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/engines/Schema.h"
#include "records/engines/ServerSession.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

namespace StudentGroups {

namespace {

using Schema::quoted;

const QString groupField = QStringLiteral("Группа");

Schema::Engine engineOf(const Connection &connection)
{
    return connection.serverHandle() ? Schema::Engine::Server : Schema::Engine::File;
}

// Null and empty group values are left out, so a student without a group is counted nowhere here.
std::map<QString, qint64> groupSizes(const QSqlDatabase &db)
{
    QSqlQuery read = executedQuery(db, QStringLiteral("SELECT %1, count(*) FROM %2 WHERE %1 IS NOT NULL AND %1 <> '' GROUP BY %1")
                                           .arg(quoted(groupField), quoted(StudentRecord::tableName)));
    std::map<QString, qint64> sizes;
    while (read.next())
        sizes[read.value(0).toString()] = read.value(1).toLongLong();
    return sizes;
}

// A target merges when it has students and is not itself renamed away, or when several renames
// share it. With ПИ-21 to ПИ-31 and ПИ-31 to ПИ-41, ПИ-31 is in renamedAway and is no merge. A
// shared target that has no students, or is renamed away itself, is listed with 0.
std::vector<Merge> mergesIn(const std::map<QString, qint64> &sizes, const std::vector<Rename> &renames)
{
    std::set<QString> renamedAway;
    for (const Rename &rename : renames)
        renamedAway.insert(rename.from);
    std::map<QString, int> targets;
    for (const Rename &rename : renames)
        ++targets[rename.to];
    std::vector<Merge> merges;
    for (const auto &[group, count] : targets) {
        const auto size = sizes.find(group);
        const bool existing = size != sizes.end() && !renamedAway.count(group);
        if (existing || count > 1)
            merges.push_back({group, existing ? size->second : 0});
    }
    return merges;
}

// Runs before any SQL. A group named twice would give the CASE in rename() two branches for one
// value, and the second would never apply.
void check(const std::vector<Rename> &renames)
{
    const int size = StudentRecord::fields[StudentRecord::fieldIndex(groupField)].declaredSize;
    std::set<QString> named;
    for (const Rename &rename : renames) {
        if (rename.from.isEmpty() || rename.to.isEmpty())
            throw DatabaseError(QStringLiteral("Название группы не может быть пустым"));
        if (rename.to.size() > size)
            throw DatabaseError(QStringLiteral("Название группы «%1» длиннее %2 знаков, которые вмещает поле «Группа»")
                                    .arg(rename.to, QString::number(size)));
        if (!named.insert(rename.from).second)
            throw DatabaseError(QStringLiteral("Группа «%1» названа для перевода дважды").arg(rename.from));
    }
}

}  // namespace

std::vector<Group> groups(const Connection &connection)
{
    if (PGconn *server = connection.serverHandle())
        ServerSession::resumeIfEnded(server);
    std::vector<Group> list;
    for (const auto &[name, count] : groupSizes(connection.database()))
        list.push_back({name, count});
    // Names that differ only in case are separate groups; they compare equal here and keep the
    // map's order.
    std::stable_sort(list.begin(), list.end(),
                     [](const Group &a, const Group &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    return list;
}

std::vector<Merge> merges(const Connection &connection, const std::vector<Rename> &renames)
{
    if (PGconn *server = connection.serverHandle())
        ServerSession::resumeIfEnded(server);
    return mergesIn(groupSizes(connection.database()), renames);
}

QString studentsText(qint64 count)
{
    // The last two digits decide first: 112 gives tens 12 and «студентов», though it ends in 2; 21
    // gives «студент» and 24 «студента».
    const qint64 tens = count % 100, ones = count % 10;
    const char16_t *word = (tens >= 11 && tens <= 14) || ones == 0 || ones >= 5 ? u"студентов" : ones == 1 ? u"студент" : u"студента";
    return QStringLiteral("%1 %2").arg(QString::number(count), QString::fromUtf16(word));
}

QString mergeQuestion(const Merge &merge)
{
    if (merge.students == 0)
        return QStringLiteral("В группу %1 переводятся несколько групп. Объединить?").arg(merge.group);
    return QStringLiteral("Группа %1 уже есть: %2. Объединить?").arg(merge.group, studentsText(merge.students));
}

qint64 rename(const Connection &connection, const std::vector<Rename> &renames, bool mergeAllowed)
{
    check(renames);
    // Without renames the statement would hold a CASE with no branches, which is not valid SQL.
    if (renames.empty())
        return 0;
    if (PGconn *server = connection.serverHandle())
        ServerSession::resumeIfEnded(server);
    const QSqlDatabase db = connection.database();
    qint64 changed = 0;
    inTransaction(db, [&] {
        const std::vector<Merge> found = mergesIn(groupSizes(db), renames);
        if (!found.empty() && !mergeAllowed)
            throw DatabaseError(mergeQuestion(found.front()));
        // One statement renames every group at once, so that one group's new name is never taken
        // for another's old one.
        QStringList cases, olds;
        // Bound by position: the old and new name of each WHEN first, then the old names for the
        // IN list.
        QVariantList parameters;
        for (const Rename &rename : renames) {
            cases << QStringLiteral("WHEN ? THEN ?");
            parameters << rename.from << rename.to;
        }
        for (const Rename &rename : renames) {
            olds << QStringLiteral("?");
            parameters << rename.from;
        }
        JournalSchema::writeAsThisAccount(db, engineOf(connection), [&] {
            // The CASE has no ELSE and would give null for an unlisted group; the WHERE over the
            // same old names keeps such rows out.
            QSqlQuery update = executedQuery(db, QStringLiteral("UPDATE %1 SET %2 = CASE %2 %3 END WHERE %2 IN (%4)")
                                                     .arg(quoted(StudentRecord::tableName), quoted(groupField), cases.join(u' '),
                                                          olds.join(u',')),
                                             parameters);
            changed = update.numRowsAffected();
        });
    });
    return changed;
}

// Steps back over the trailing ASCII digits and raises the first of them: in ПИ-21 start stops at
// 3, and the 2 there becomes 3. isDigit() accepts other scripts' digits too, hence the bound of
// 128.
QString nextCourseName(const QString &group)
{
    int start = int(group.size());
    while (start > 0 && group[start - 1].isDigit() && group[start - 1].unicode() < 128)
        --start;
    // The length test comes first, because without trailing digits group[start] would lie past the
    // end; an empty name stops here as well.
    if (start == group.size() || group[start] == u'9')
        return {};
    QString next = group;
    next[start] = QChar(group[start].unicode() + 1);
    return next;
}

}  // namespace StudentGroups
