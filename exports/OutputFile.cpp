#include "exports/OutputFile.h"

#include "records/files/PrivateFiles.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

OutputFile::OutputFile(QString target)
    : m_target(std::move(target)), m_temporary(PrivateFiles::temporaryName(m_target))
{
}

OutputFile::~OutputFile()
{
    if (m_created)
        QFile::remove(m_temporary);
}

QString OutputFile::create()
{
    const QString reason = PrivateFiles::createFile(m_temporary);
    m_created = reason.isEmpty();
    return reason;
}

QString OutputFile::commit()
{
    // Whatever wrote the file may have put a new one under the name: it is synced by that name.
    const int fd = ::open(QFile::encodeName(m_temporary).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    QString reason = synced ? QString() : PrivateFiles::systemReason();
    if (fd >= 0)
        ::close(fd);
    if (reason.isEmpty())
        reason = PrivateFiles::replaceWith(m_temporary, m_target);
    if (reason.isEmpty())
        m_created = false;
    return reason;
}
