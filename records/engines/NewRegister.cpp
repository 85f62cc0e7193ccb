/*
 * The connection writes through the file's descriptor from construction until one of the two
 * naming calls closes it, so all SQL must be done before then.
 */
#include "records/engines/NewRegister.h"

#include "records/UserFacingError.h"

#include <QFileInfo>
#include <QUuid>

// Members are built in declaration order: the folder is held before the file is made in it.
NewRegister::NewRegister(const QString &path)
    : m_path(path), m_folder(FolderHandle::holding(path)), m_file(m_folder, QFileInfo(path).fileName()),
      m_connection(QStringLiteral("new-register-") + QUuid::createUuid().toString())
{
    m_connection.openNewFile(m_file.descriptor(), path);
}

void NewRegister::takeName()
{
    m_connection.close();
    if (!m_file.takeFreeName(QFileInfo(m_path).fileName()))
        throw DatabaseError(QStringLiteral("Файл «%1» уже существует; он не будет перезаписан").arg(m_path));
}

QString NewRegister::replaceKeeping(const std::function<QString(int number)> &keptName)
{
    m_connection.close();
    return m_file.replaceKeeping(QFileInfo(m_path).fileName(), keptName);
}
