#pragma once

#include "records/engines/ChangeWatcher.h"
#include "records/engines/ServerStop.h"
#include "records/engines/TableStorage.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class Connection;
class TableDataSet;

// Keeps an open table data set as the register holds it while other programs write to it: after
// each of their commits (ChangeWatcher) a thread of its own, through a connection of its own, reads
// what the journal says was committed since the last read and the rows of those records, and the
// data set takes them in (takeChanges) in this thread, so that neither the read nor its cost
// follows the register's size, and reading never holds up typing. Only when the journal cannot
// tell every change (none, a bulk fill, a gap, a restore) is the whole table read, and the status
// says why. Reads asked for while one runs make one more.
class LiveView {
public:
    // What the list's status line says: empty while the list follows every change by the journal.
    using StatusHandler = std::function<void(const QString &status)>;

    // `table` is open on `connection`; both outlive this.
    LiveView(TableDataSet &table, const Connection &connection, StatusHandler status = {});
    // Waits for a read in progress; its rows are dropped.
    ~LiveView();
    LiveView(const LiveView &) = delete;
    LiveView &operator=(const LiveView &) = delete;

    const QString &status() const { return m_status; }

private:
    struct Read;

    void readAgain();
    void take(const std::shared_ptr<Read> &read, std::uint64_t writesBefore);
    void setStatus(const QString &status);

    TableDataSet &m_table;
    StatusHandler m_statusHandler;
    QString m_status;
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
