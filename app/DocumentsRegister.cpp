/*
 * Takes one folder path through three ordered steps: make the folder, put a register in it, enter
 * it. A folder that cannot be made or entered throws UserFacingError, and the working folder
 * changes only at the very end.
 */
#include "app/DocumentsRegister.h"

#include "records/files/PrivateFiles.h"
#include "records/engines/RegisterLocation.h"
#include "records/engines/Schema.h"
#include "records/UserFacingError.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace DocumentsRegister {

namespace {

const QString folderName = QStringLiteral("Анкета");

QString folderPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(folderName);
}

}  // namespace

void enter()
{
    const QString folder = folderPath();
    const QString native = QDir::toNativeSeparators(folder);
    // mkpath makes only the parents; the last folder is left to makeFolder, whose non-empty result
    // counts as failure.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()) || !PrivateFiles::makeFolder(folder).isEmpty())
        throw UserFacingError(QStringLiteral("Не удаётся создать папку «%1» для базы данных").arg(native));
    const QString registerPath = QDir(folder).filePath(RegisterLocation::defaultFileName);
    if (!QFileInfo::exists(registerPath))
        Schema::createStudentDatabase(registerPath);
    if (!QDir::setCurrent(folder))
        throw UserFacingError(QStringLiteral("Не удаётся открыть папку «%1»").arg(native));
}

}  // namespace DocumentsRegister
