/*
 * Ties the connection, the student table and the data source together once, at construction, so
 * that opening only has to bring them to life in order. The live view comes last, over a table
 * already open, and goes first on the way down. The two message functions only build text for the
 * user and return an empty string when there is nothing to say.
 */
#include "records/Unit3.h"

#include "records/dataset/StudentIdentity.h"
#include "records/engines/RegisterLocation.h"
#include "records/engines/Schema.h"
#include "records/engines/TableStorage.h"
#include "records/files/FileKind.h"
#include "records/StudentRecord.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QStringList>

TDataModule3 *DataModule3 = nullptr;

namespace {

// Rows read before the window shows: a screenful on any screen, read in a few milliseconds.
constexpr int firstRows = 500;

}  // namespace

TDataModule3::TDataModule3()
    : ADOConnection1(QStringLiteral("ADOConnection1")), TInfSt(QStringLiteral("TInfSt")), DSInfST(QStringLiteral("DSInfST"))
{
    ADOConnection1.setRole(QStringLiteral("list"));
    TInfSt.setConnection(&ADOConnection1);
    TInfSt.setTableName(StudentRecord::tableName);
    DSInfST.setDataSet(&TInfSt);
}

TDataModule3::~TDataModule3()
{
    // The live view was given the table and the connection by reference, so it goes before either
    // is closed; left to member destruction, it would outlive both closings.
    m_liveView.reset();
    DSInfST.setDataSet(nullptr);
    TInfSt.close();
    ADOConnection1.close();
}

void TDataModule3::open()
{
    // Each step needs the one before it, and a throw from any of them leaves the live view
    // uncreated.
    ADOConnection1.openRegister(RegisterLocation::target());
    ADOConnection1.useWriteAheadLogWhereSafe();
    TInfSt.openFirstRows(firstRows);
    StudentIdentity::indexRecords(TInfSt);
    m_liveView = std::make_unique<LiveView>(
        TInfSt, ADOConnection1,
        [this](const QString &status) {
            // The handler is looked up at each call, so it may be set or replaced after open().
            if (m_listStatusHandler)
                m_listStatusHandler(status);
        },
        [this] { return m_waitProgress ? m_waitProgress() : nullptr; });
}

QString TDataModule3::missingFieldsMessage() const
{
    if (!TInfSt.isActive())
        return QString();
    QStringList missing;
    for (const QString &name : Schema::missingStudentFields(ADOConnection1.tableStorage(TInfSt.tableName())->declaredColumns()))
        missing << QStringLiteral("«%1» (%2)").arg(StudentRecord::captionOf(name), name);
    if (missing.isEmpty())
        return QString();
    // All three values go in through one arg() call, so a percent sign inside a name is not taken
    // for a placeholder.
    return QStringLiteral("В таблице «%1» реестра «%2» нет полей: %3. Введённое в них не будет записано")
        .arg(StudentRecord::tableName, ADOConnection1.target(), missing.join(QStringLiteral(", ")));
}

QString TDataModule3::sharedFolderMessage() const
{
    const QString file = ADOConnection1.filePath();
    // An empty path means there is no database file, hence no folder to check.
    const std::optional<int> mode = file.isEmpty() ? std::nullopt : FileKind::folderOpenToOthers(file);
    if (!mode)
        return QString();
    const QFileInfo info(file);
    // The mode is printed in octal, as chmod writes it: 509 appears as 775.
    return QStringLiteral("Папка «%1» с файлом базы данных «%2» открыта для записи другим пользователям (права %3): "
                          "любой из них (например, член группы, которой принадлежит папка) может подменить или удалить "
                          "сам файл базы данных. Нескольким сотрудникам надёжнее держать реестр на сервере PostgreSQL и "
                          "открывать его командой anketa --database postgresql://…; если реестр ведёт один владелец, "
                          "оставьте запись в папку только ему: chmod go-w \"%1\"")
        .arg(info.absolutePath(), info.fileName(), QString::number(*mode, 8));
}
