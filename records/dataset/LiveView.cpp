#include "records/dataset/LiveView.h"

#include "records/engines/Connection.h"
#include "records/dataset/TableDataSet.h"
#include "records/UserFacingError.h"

#include <QTimer>
#include <QUuid>

#include <cstdio>

#include <malloc.h>

namespace {

constexpr int settleMilliseconds = 100;  // before a read that was too early is made again

}  // namespace

// What one read on the reader's thread gave: the changes since the position, or the whole table
// when the journal could not tell them, or why nothing could be read.
struct LiveView::Read {
    std::optional<TableChanges> changes;
    std::optional<StoredTable> whole;
    QString wholeBecause;
    QString failure;
};

LiveView::LiveView(TableDataSet &table, const Connection &connection, StatusHandler status)
    : m_table(table), m_statusHandler(std::move(status)), m_position(table.readPosition()), m_reader(new QObject)
{
    m_reader->moveToThread(&m_thread);
    m_thread.start();
    // A file's own path, since the reading connection must not depend on the working folder.
    const QString target = connection.serverHandle() ? connection.target() : connection.filePath();
    QMetaObject::invokeMethod(m_reader, [this, target, table = table.tableName()] {
        m_readerConnection = std::make_unique<Connection>(QStringLiteral("live-") + QUuid::createUuid().toString());
        m_readerConnection->setRole(QStringLiteral("list reread"));
        try {
            m_readerConnection->open(target);
            m_stop.attach(m_readerConnection->serverHandle());
            m_readerStorage = m_readerConnection->tableStorage(table);
        } catch (const UserFacingError &e) {
            m_readerStorage.reset();
            m_stop.detach(m_readerConnection->serverHandle());
            m_readerConnection.reset();
            QMetaObject::invokeMethod(&m_receiver, [this, failure = e.message()] {
                setStatus(QStringLiteral("Список не обновляется сам: %1").arg(failure));
            });
        }
    });
    if (!m_position)
        setStatus(QStringLiteral("Список обновляется чтением всей таблицы: журнал изменений базы данных недоступен"));
    m_watcher = ChangeWatcher::start(connection, [this] { readAgain(); });
}

LiveView::~LiveView()
{
    // A read waiting on a silent network ends at once; the reading connection goes in its own
    // thread, which then ends.
    m_stop.stop();
    m_watcher.reset();
    QMetaObject::invokeMethod(m_reader, [this] {
        m_readerStorage.reset();
        if (m_readerConnection)
            m_stop.detach(m_readerConnection->serverHandle());
        m_readerConnection.reset();
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_reader;
}

void LiveView::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    if (!status.isEmpty())
        std::fprintf(stderr, "%s\n", status.toUtf8().constData());
    if (m_statusHandler)
        m_statusHandler(status);
}

void LiveView::readAgain()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const std::uint64_t writesBefore = m_table.ownWrites();
    QMetaObject::invokeMethod(m_reader, [this, position = m_position, writesBefore] {
        auto read = std::make_shared<Read>();
        try {
            if (!m_readerStorage)
                throw DatabaseError(QStringLiteral("нет соединения для чтения"));
            if (position) {
                read->changes = m_readerStorage->readChanges(*position);
                read->wholeBecause = read->changes->untrusted;
            } else {
                read->wholeBecause = QStringLiteral("журнал изменений базы данных недоступен");
            }
            if (!read->wholeBecause.isEmpty()) {
                read->changes.reset();
                read->whole = m_readerStorage->readAll();
            }
        } catch (const UserFacingError &e) {
            read->failure = e.message();
        }
        QMetaObject::invokeMethod(&m_receiver, [this, read, writesBefore] { take(read, writesBefore); });
    });
}

void LiveView::take(const std::shared_ptr<Read> &read, std::uint64_t writesBefore)
{
    // A read taken in the middle of an operation (a question about the current record open) would
    // change the rows under it: it waits for the answer, and changes meanwhile make one read after.
    if (m_table.isAsking() && m_table.ownWrites() == writesBefore) {
        QTimer::singleShot(settleMilliseconds, &m_receiver, [this, read, writesBefore] { take(read, writesBefore); });
        return;
    }
    m_reading = false;
    // A read that may have missed this program's own writes would undo them on screen.
    if (m_table.ownWrites() != writesBefore) {
        QTimer::singleShot(settleMilliseconds, &m_receiver, [this] { readAgain(); });
        return;
    }
    QString notTaken = read->failure;
    if (notTaken.isEmpty()) {
        try {
            if (read->changes) {
                m_table.takeChanges(*read->changes);
                m_position = read->changes->position;
                setStatus({});
            } else {
                m_table.takeStoredTable(*read->whole);
                m_position = read->whole->position;
                setStatus(QStringLiteral("Список обновлён чтением всей таблицы: %1").arg(read->wholeBecause));
            }
        } catch (const UserFacingError &e) {
            notTaken = e.message();
        }
    }
    // The list stays as it was; F5 reads it again.
    if (!notTaken.isEmpty())
        setStatus(QStringLiteral("Список не обновляется сам: %1").arg(notTaken));
    if (std::exchange(m_readAgain, false))
        readAgain();
    // Freeing the rows that were not taken (most of a whole read) takes longer than comparing them.
    if (read->whole)
        QMetaObject::invokeMethod(m_reader, [read] {
            read->whole->rows = std::vector<PackedRow>();
            malloc_trim(0);  // back to the system, not only to the heap
        });
}
