#include "tests/Clerk.h"

#include "records/StudentRecord.h"

Clerk::Clerk(const QString &target, int lockTimeout)
    : connection(QStringLiteral("clerk-") + QString::number(quintptr(this))), students(QStringLiteral("TInfSt"))
{
    connection.setLockTimeout(lockTimeout);
    connection.open(target);
    students.setConnection(&connection);
    students.setTableName(StudentRecord::tableName);
    students.open();
}

Clerk::~Clerk()
{
    students.close();
}

QString Clerk::current(const QString &field) const
{
    return students.fieldAsText(field);
}

void Clerk::change(const QString &field, const QString &text)
{
    students.edit();
    students.setFieldValue(field, text);
}
