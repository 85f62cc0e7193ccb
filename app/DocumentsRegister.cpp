/*
 * Chooses the folder whose register the program will open and makes it the working directory. The
 * current documents folder comes first; if it holds no register, the earlier folders are tried
 * before an empty one is created. The result is empty unless an earlier folder was entered, and
 * then it is the text to show the user.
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

// Where earlier starts may have kept the register: under the documents folder's usual names.
QStringList earlierFolders()
{
    QStringList folders;
    // The order matters: when both folders hold a register, the one under "Documents" is entered.
    for (const char16_t *documents : {u"Documents", u"Документы"})
        folders << QDir::home().filePath(QString::fromUtf16(documents) + u'/' + folderName);
    return folders;
}

}  // namespace

QString enter()
{
    const QString folder = folderPath();
    const QString native = QDir::toNativeSeparators(folder);
    if (!QFileInfo::exists(QDir(folder).filePath(RegisterLocation::defaultFileName))) {
        for (const QString &earlier : earlierFolders()) {
            // Skips the folder already checked above, and a folder that cannot be entered counts
            // as having no register. With documents now in ~/Документы and the register in
            // ~/Documents/Анкета, the second is entered.
            if (earlier == folder || !QFileInfo::exists(QDir(earlier).filePath(RegisterLocation::defaultFileName))
                || !QDir::setCurrent(earlier))
                continue;
            return QStringLiteral("Реестр открыт там, где он был: в папке «%1». В нынешней папке документов «%2» реестра нет; "
                                  "чтобы программа открывала его там, перенесите в неё папку «%3», пока программа закрыта.")
                .arg(QDir::toNativeSeparators(earlier), QDir::toNativeSeparators(QFileInfo(folder).absolutePath()), folderName);
        }
    }
    // The parent is made first with ordinary rights; only the last folder goes through
    // PrivateFiles, whose non-empty result means failure. This runs for an existing register too.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()) || !PrivateFiles::makeFolder(folder).isEmpty())
        throw UserFacingError(QStringLiteral("Не удаётся создать папку «%1» для базы данных").arg(native));
    const QString registerPath = QDir(folder).filePath(RegisterLocation::defaultFileName);
    // An existing register is never created over.
    if (!QFileInfo::exists(registerPath))
        Schema::createStudentDatabase(registerPath);
    // Changed last, so that a failure above leaves the working directory as it was.
    if (!QDir::setCurrent(folder))
        throw UserFacingError(QStringLiteral("Не удаётся открыть папку «%1»").arg(native));
    return {};
}

}  // namespace DocumentsRegister
