#pragma once

#include "records/engines/ChangeWatcher.h"
#include "records/engines/ServerStop.h"
#include "records/engines/TableStorage.h"
#include "records/WorkProgress.h"

#include <QObject>
#include <QThread>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class Connection;
class QEventLoop;
class TableDataSet;

// Keeps an open table data set as the register holds it while other programs write to it: after
// each of their commits (ChangeWatcher) a thread of its own, through a connection of its own, reads
// what the journal says was committed since the last read and the rows of those records, and the
// data set takes them in (takeChanges) in this thread, so that neither the read nor its cost
// follows the register's size, and reading never holds up typing. Only when the journal cannot
// tell every change (none, a bulk fill, a gap, a restore) is the whole table read, and the status
// says why. Reads asked for while one runs make one more.
//
// A table opened with its first rows alone (TableDataSet::openFirstRows) gets the rest on the same
// thread, a part at a time between the reads of changes, so that each read answers for the rows
// the list held when it was made: a change to a record not yet read is left to the part that reads
// it later, and a part read before this program's own write is read again. What answers for the
// whole register waits for the rest (TableDataSet::awaitWholeTable) with its progress shown.
class LiveView {
public:
    // What the list's status line says: empty while the list is whole and follows every change by
    // the journal.
    using StatusHandler = std::function<void(const QString &status)>;
    // The progress of a wait for the rest of the table, as the user sees it.
    using WaitProgress = std::function<std::unique_ptr<WorkProgress>()>;

    // `table` is open on `connection`; both outlive this.
    LiveView(TableDataSet &table, const Connection &connection, StatusHandler status = {}, WaitProgress waitProgress = {});
    // Waits for a read in progress; its rows are dropped.
    ~LiveView();
    LiveView(const LiveView &) = delete;
    LiveView &operator=(const LiveView &) = delete;

    const QString &status() const { return m_status; }

private:
    struct Read;
    struct Part;

    void readAgain();
    void take(const std::shared_ptr<Read> &read, std::uint64_t writesBefore);
    void setStatus(const QString &status);
    // The rest of the table after the rows held, part after part on the reader's thread; a read
    // begun anew (a later `epoch`) ends the one before.
    void readFollowing();
    void readPart(std::uint64_t epoch, qint64 after, int keyField);  // on the reader's thread
    void takeFollowing(const std::shared_ptr<Part> &part);
    void awaitWholeTable();
    // What the reader's thread gave is taken in the order it was read, and only while no question
    // about the current record is open, except by a wait for the whole table, which asks for it.
    void arrive(std::function<void()> takeIn);
    void takeArrived();
    void showStatus();

    TableDataSet &m_table;
    StatusHandler m_statusHandler;
    WaitProgress m_waitProgress;
    QString m_status;        // as the list is told, what the two below say together
    QString m_liveStatus;    // about following other programs' changes
    QString m_loadStatus;    // while the rest of the table is read
    qint64 m_expectedRows = 0;  // the table's rows, once counted while not whole
    QString m_loadFailure;      // why the rest could not be read on the reader's thread
    std::uint64_t m_partsEpoch = 0;   // the read of the rest now running, as this thread began it
    std::uint64_t m_readerEpoch = 0;  // the same, as the reader's thread knows it
    std::uint64_t m_writesBeforeParts = 0;  // this program's own writes when that read began
    QEventLoop *m_waiting = nullptr;  // while a wait for the whole table runs
    std::deque<std::function<void()>> m_arrived;
    bool m_retryArrived = false;
    std::optional<FeedPosition> m_position;  // where the rows held stand in the journal
    ServerStop m_stop;  // ends the reader's wait on a server at once; before the thread, which it outlives
    QThread m_thread;
    QObject *m_reader;      // lives in m_thread, with the reading connection
    QObject m_receiver;     // takes the rows in, in this thread
    std::unique_ptr<Connection> m_readerConnection;  // opened, used and closed in m_thread
    std::unique_ptr<TableStorage> m_readerStorage;   // on it
    std::unique_ptr<ChangeWatcher> m_watcher;
    bool m_reading = false;
    bool m_readAgain = false;
};
