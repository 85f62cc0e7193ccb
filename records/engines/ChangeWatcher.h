#pragma once

#include <QObject>

#include <functional>
#include <memory>

class Connection;

// Tells when another program has committed a change to the register a connection has open, without
// reading the table meanwhile: on a file, from the file system's notices of its writes and SQLite's
// data version, which only other connections' commits change; on a server, from the notices the
// table's trigger sends at every commit that changed it. The connection's own writes are not told.
class ChangeWatcher : public QObject {
public:
    using Handler = std::function<void()>;

    // Watches the register `connection` has open from now on, calling `changed` in this thread's
    // event loop after another program's commit.
    static std::unique_ptr<ChangeWatcher> start(const Connection &connection, Handler changed);

protected:
    explicit ChangeWatcher(Handler changed) : m_changed(std::move(changed)) {}
    void tell() const { m_changed(); }

private:
    Handler m_changed;
};
