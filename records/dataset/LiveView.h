#pragma once

#include "records/engines/ChangeWatcher.h"
#include "records/engines/TableStorage.h"

#include <QObject>
#include <QThread>

#include <memory>

class Connection;
class TableDataSet;

// Keeps an open table data set as the register holds it while other programs write to it: after
// each of their commits (ChangeWatcher) the whole table is read again on a thread of its own,
// through a connection of its own, and the data set takes in what changed (takeStoredTable) in
// this thread, so that reading never holds up typing. Reads asked for while one runs make one more.
class LiveView {
public:
    // `table` is open on `connection`; both outlive this.
    LiveView(TableDataSet &table, const Connection &connection);
    // Waits for a read in progress; its rows are dropped.
    ~LiveView();
    LiveView(const LiveView &) = delete;
    LiveView &operator=(const LiveView &) = delete;

private:
    void readAgain();
    void take(const std::shared_ptr<StoredTable> &read, const QString &failure, std::uint64_t writesBefore);

    TableDataSet &m_table;
    QThread m_thread;
    QObject *m_reader;      // lives in m_thread, with the reading connection
    QObject m_receiver;     // takes the rows in, in this thread
    std::unique_ptr<Connection> m_readerConnection;  // opened, used and closed in m_thread
    std::unique_ptr<ChangeWatcher> m_watcher;
    bool m_reading = false;
    bool m_readAgain = false;
};
