#include "records/dataset/LiveView.h"

#include "records/engines/Connection.h"
#include "records/dataset/TableDataSet.h"
#include "records/UserFacingError.h"

#include <QTimer>
#include <QUuid>

#include <cstdio>

namespace {

constexpr int settleMilliseconds = 100;  // before a read that was too early is made again

}  // namespace

LiveView::LiveView(TableDataSet &table, const Connection &connection) : m_table(table), m_reader(new QObject)
{
    m_reader->moveToThread(&m_thread);
    m_thread.start();
    // A file's own path, since the reading connection must not depend on the working folder.
    const QString target = connection.serverHandle() ? connection.target() : connection.filePath();
    QMetaObject::invokeMethod(m_reader, [this, target] {
        m_readerConnection = std::make_unique<Connection>(QStringLiteral("live-") + QUuid::createUuid().toString());
        m_readerConnection->setRole(QStringLiteral("list reread"));
        try {
            m_readerConnection->open(target);
        } catch (const UserFacingError &e) {
            std::fprintf(stderr, "Список не обновляется сам: %s\n", e.what());
            m_readerConnection.reset();
        }
    });
    m_watcher = ChangeWatcher::start(connection, [this] { readAgain(); });
}

LiveView::~LiveView()
{
    m_watcher.reset();
    // The reading connection goes in its own thread, which then ends.
    QMetaObject::invokeMethod(m_reader, [this] { m_readerConnection.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_reader;
}

void LiveView::readAgain()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const QString table = m_table.tableName();
    const std::uint64_t writesBefore = m_table.ownWrites();
    QMetaObject::invokeMethod(m_reader, [this, table, writesBefore] {
        auto read = std::make_shared<StoredTable>();
        QString failure;
        try {
            if (!m_readerConnection)
                throw DatabaseError(QStringLiteral("нет соединения для чтения"));
            *read = m_readerConnection->tableStorage(table)->readAll();
        } catch (const UserFacingError &e) {
            failure = e.message();
        }
        QMetaObject::invokeMethod(&m_receiver, [this, read, failure, writesBefore] { take(read, failure, writesBefore); });
    });
}

void LiveView::take(const std::shared_ptr<StoredTable> &read, const QString &failure, std::uint64_t writesBefore)
{
    // A read taken in the middle of an operation (a question about the current record open) would
    // change the rows under it: it waits for the answer, and changes meanwhile make one read after.
    if (m_table.isAsking() && m_table.ownWrites() == writesBefore) {
        QTimer::singleShot(settleMilliseconds, &m_receiver, [this, read, failure, writesBefore] { take(read, failure, writesBefore); });
        return;
    }
    m_reading = false;
    // A read that may have missed this program's own writes would undo them on screen.
    if (m_table.ownWrites() != writesBefore) {
        QTimer::singleShot(settleMilliseconds, &m_receiver, [this] { readAgain(); });
    } else {
        QString notTaken = failure;
        if (notTaken.isEmpty()) {
            try {
                m_table.takeStoredTable(*read);
            } catch (const UserFacingError &e) {
                notTaken = e.message();
            }
        }
        // The list stays as it was; F5 reads it again.
        if (!notTaken.isEmpty())
            std::fprintf(stderr, "Список не обновлён: %s\n", notTaken.toUtf8().constData());
        if (std::exchange(m_readAgain, false))
            readAgain();
    }
    // Freeing the rows that were not taken (most of them) takes longer than comparing them.
    QMetaObject::invokeMethod(m_reader, [read] { read->rows.clear(); });
}
