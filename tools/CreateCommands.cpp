/*
 * Makes a register from the command line, either empty or filled with fictional students. Both
 * commands take the path from the first argument or fall back to the default name, and refuse bad
 * arguments with 2 before any database is touched. A UserFacingError from the making becomes text
 * on err and code 1, so the success line is printed only after the work is done.
 */
#include "tools/Commands.h"

#include "records/engines/Schema.h"
#include "records/UserFacingError.h"
#include "tools/DemoStudents.h"

int createCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() > 1)
        return 2;
    const QString path = arguments.value(0, RegisterLocation::defaultFileName);
    if (anyEmptyFileName({path}, err))
        return 2;
    try {
        Schema::createStudentDatabase(path);
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    out << QStringLiteral("Создана пустая база данных «%1»").arg(path) << Qt::endl;
    return 0;
}

int demoCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() > 2)
        return 2;
    const QString path = arguments.value(0, RegisterLocation::defaultFileName);
    if (anyEmptyFileName({path}, err))
        return 2;
    int count = 200;
    if (arguments.size() == 2) {
        bool ok = false;
        count = arguments[1].toInt(&ok);
        // Text such as "12x" fails the conversion and -1 the range; 0 is accepted and asks for no
        // students.
        if (!ok || count < 0) {
            err << QStringLiteral("Число студентов должно быть целым неотрицательным числом, а не «%1»")
                       .arg(arguments[1])
                << Qt::endl;
            return 2;
        }
    }
    // False after the call means that an existing server table was filled; it changes only the
    // wording below.
    bool made = false;
    try {
        made = DemoStudents::createDemoDatabase(path, count);
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    out << (made ? QStringLiteral("Создана демонстрационная база данных «%1»: студентов %2")
                 : QStringLiteral("Демонстрационные данные записаны в базу данных «%1»: студентов %2"))
               .arg(path, QString::number(count))
        << Qt::endl;
    return 0;
}
