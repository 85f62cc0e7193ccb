#include "records/dataset/LiveView.h"

#include "records/engines/Connection.h"
#include "records/dataset/TableDataSet.h"
#include "records/UserFacingError.h"

#include <QEventLoop>
#include <QLocale>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <cstdio>

#include <malloc.h>

namespace {

constexpr int settleMilliseconds = 100;  // before a read that was too early is made again
// Rows of the rest of a table read at once: few enough that taking them in never holds up typing.
constexpr int rowsPerPart = 20000;
constexpr int waitTickMilliseconds = 50;  // between a wait's reports of its progress

}  // namespace

// What one read on the reader's thread gave: the changes since the position, or the whole table
// when the journal could not tell them, or why nothing could be read.
struct LiveView::Read {
    std::optional<TableChanges> changes;
    std::optional<StoredTable> whole;
    QString wholeBecause;
    QString failure;
};

// One part of the rest of a table, as read on the reader's thread; or why it could not be.
struct LiveView::Part {
    std::uint64_t epoch = 0;
    std::vector<PackedRow> rows;
    bool last = false;
    QString failure;
};

LiveView::LiveView(TableDataSet &table, const Connection &connection, StatusHandler status, WaitProgress waitProgress)
    : m_table(table), m_statusHandler(std::move(status)), m_waitProgress(std::move(waitProgress)),
      m_position(table.readPosition()), m_reader(new QObject)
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
    if (!m_table.isWhole()) {
        m_table.setWholeTableWait([this] { awaitWholeTable(); });
        QMetaObject::invokeMethod(m_reader, [this, held = qint64(m_table.recordCount()), after = *m_table.readUpTo()] {
            try {
                if (m_readerStorage) {
                    const qint64 rest = m_readerStorage->countAfter(after);
                    arrive([this, expected = held + rest] {
                        m_expectedRows = expected;
                        showStatus();
                    });
                }
            } catch (const UserFacingError &) {
                // Without the count the line says how many are read; the parts tell a failure.
            }
        });
        readFollowing();
        showStatus();
    }
}

LiveView::~LiveView()
{
    m_table.setWholeTableWait({});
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
    if (status == m_liveStatus)
        return;
    m_liveStatus = status;
    if (!status.isEmpty())
        std::fprintf(stderr, "%s\n", status.toUtf8().constData());
    showStatus();
}

void LiveView::showStatus()
{
    const QLocale locale;
    if (m_table.isWhole())
        m_loadStatus.clear();
    else if (!m_loadFailure.isEmpty())
        m_loadStatus = QStringLiteral("загружено %1, остальное не читается: %2 (F5 прочтёт список целиком)")
                           .arg(locale.toString(m_table.recordCount()), m_loadFailure);
    else if (m_expectedRows > 0)
        m_loadStatus = QStringLiteral("загружено %1 из %2")
                           .arg(locale.toString(m_table.recordCount()), locale.toString(m_expectedRows));
    else
        m_loadStatus = QStringLiteral("загружено %1").arg(locale.toString(m_table.recordCount()));
    QStringList parts;
    for (const QString *part : {&m_loadStatus, &m_liveStatus})
        if (!part->isEmpty())
            parts << *part;
    const QString status = parts.join(QStringLiteral("; "));
    if (status == m_status)
        return;
    m_status = status;
    if (m_statusHandler)
        m_statusHandler(status);
}

void LiveView::arrive(std::function<void()> takeIn)
{
    QMetaObject::invokeMethod(&m_receiver, [this, takeIn = std::move(takeIn)] {
        m_arrived.push_back(takeIn);
        takeArrived();
    });
}

void LiveView::takeArrived()
{
    // A read taken in the middle of an operation (a question about the current record open) would
    // change the rows under it: it waits for the answer, and the reads after it wait behind it.
    while (!m_arrived.empty()) {
        if (m_table.isAsking() && !m_waiting) {
            if (!std::exchange(m_retryArrived, true))
                QTimer::singleShot(settleMilliseconds, &m_receiver, [this] {
                    m_retryArrived = false;
                    takeArrived();
                });
            return;
        }
        const std::function<void()> takeIn = std::move(m_arrived.front());
        m_arrived.pop_front();
        takeIn();
    }
}

void LiveView::readFollowing()
{
    m_writesBeforeParts = m_table.ownWrites();
    QMetaObject::invokeMethod(m_reader, [this, epoch = ++m_partsEpoch, after = *m_table.readUpTo(), key = m_table.keyField()] {
        m_readerEpoch = epoch;
        readPart(epoch, after, key);
    });
}

void LiveView::readPart(std::uint64_t epoch, qint64 after, int keyField)
{
    if (epoch != m_readerEpoch)
        return;
    auto part = std::make_shared<Part>();
    part->epoch = epoch;
    try {
        if (!m_readerStorage)
            throw DatabaseError(QStringLiteral("нет соединения для чтения"));
        part->rows = m_readerStorage->readAfter(after, rowsPerPart);
        part->last = part->rows.size() < std::size_t(rowsPerPart);
    } catch (const UserFacingError &e) {
        part->failure = e.message();
    }
    // The next part is read while this one is taken in; reads of changes queued meanwhile go between.
    if (part->failure.isEmpty() && !part->last) {
        const qint64 next = part->rows.back().utf8(keyField).toLongLong();
        QMetaObject::invokeMethod(m_reader, [this, epoch, next, keyField] { readPart(epoch, next, keyField); },
                                  Qt::QueuedConnection);
    }
    const bool last = part->last;
    arrive([this, part] { takeFollowing(part); });
    // What the reads used meanwhile (a server's results) goes back to the system, not only to the heap.
    if (last)
        malloc_trim(0);
}

void LiveView::takeFollowing(const std::shared_ptr<Part> &part)
{
    // Read whole meanwhile (F5, or a read of changes the journal could not tell), or a part of a
    // read begun anew.
    if (m_table.isWhole() || part->epoch != m_partsEpoch) {
        if (m_table.isWhole())
            QMetaObject::invokeMethod(m_reader, [this] { m_readerEpoch = 0; });  // no more parts
        showStatus();
        return;
    }
    if (!part->failure.isEmpty()) {
        m_loadFailure = part->failure;
    } else if (m_table.ownWrites() != m_writesBeforeParts) {
        // Perhaps read before this program's own write (a new record deleted again, say), it would
        // undo it: the rest is read anew from here.
        readFollowing();
        return;
    } else {
        m_table.takeFollowingRows(part->rows, part->last);
    }
    showStatus();
    if (m_waiting && (m_table.isWhole() || !m_loadFailure.isEmpty()))
        m_waiting->quit();
}

void LiveView::awaitWholeTable()
{
    const std::unique_ptr<WorkProgress> watched = m_waitProgress ? m_waitProgress() : nullptr;
    WorkProgress &progress = watched ? *watched : WorkProgress::unwatched();
    if (m_loadFailure.isEmpty()) {
        QEventLoop loop;
        const QScopedValueRollback<QEventLoop *> waiting(m_waiting, &loop);
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(waitTickMilliseconds);
        // What the reader's thread has read meanwhile waits no more for a question's answer.
        takeArrived();
        while (!m_table.isWhole() && m_loadFailure.isEmpty()) {
            progress.advance(m_table.recordCount(), m_expectedRows);  // 0: not yet counted
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    // The reader's thread could not read the rest: this connection reads the whole table.
    if (!m_table.isWhole())
        m_table.reread(progress);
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
        arrive([this, read, writesBefore] { take(read, writesBefore); });
    });
}

void LiveView::take(const std::shared_ptr<Read> &read, std::uint64_t writesBefore)
{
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
