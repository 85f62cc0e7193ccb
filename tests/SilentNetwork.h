#pragma once

#include "tests/TestServer.h"

#include <QString>

#include <memory>

// A network of the test's own that can fall silent, as when a cable is pulled: the calling thread
// (the test's main thread, and every thread and program it starts from then on) goes into a network
// namespace of its own, whose loopback a TestServer listens on over TLS. silence() drops every
// packet to or from that server's port where it arrives (nftables in the namespace), so that
// neither side hears the other and the kernel acknowledges nothing: keepalives and the TCP user
// timeout fire, as they do on a real network. speak() lets the packets through again. Nothing
// outside the namespace is touched, so other programs on the machine never notice.
class SilentNetwork {
public:
    // Empty when the fixture can be made; otherwise why the tests that need it are skipped (root,
    // a network namespace, nft of the package nftables).
    static QString unavailable();

    // Enters the namespace and starts the server there; qFatal when it cannot.
    SilentNetwork();
    // Stops the server and takes the thread back to the machine's network.
    ~SilentNetwork();
    SilentNetwork(const SilentNetwork &) = delete;
    SilentNetwork &operator=(const SilentNetwork &) = delete;

    TestServer &server() { return *m_server; }
    void silence();
    void speak();
    // Silent for `milliseconds`, then speaking again by itself, while the test's thread may wait.
    void silenceFor(int milliseconds);
    bool isSilent() const { return m_silent; }
    // Whether a connect to the server waits for its answer now (a TCP socket of this namespace
    // has sent its SYN and heard nothing).
    bool isConnecting() const;

private:
    void nft(const QString &script) const;

    int m_home = -1;  // the machine's network namespace, to go back to
    std::unique_ptr<TestServer> m_server;
    bool m_silent = false;
};
