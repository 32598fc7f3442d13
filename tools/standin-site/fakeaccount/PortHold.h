#pragma once
// A port of 127.0.0.1 kept while the server that listened on it is away: a
// socket bound to it that never listens, so a connection is still refused,
// yet no other program can take the port meanwhile (a server of its own
// asking the system for any free port, or a connection's local end), and
// the server can listen there again however long it was away. The hold
// shares the port as the server's listener does (SO_REUSEPORT, the same
// user), so it is taken while the server still listens and let go once the
// server listens again: at no moment is the port free.
namespace pw::test {

class PortHold {
public:
    PortHold() = default;
    ~PortHold() { release(); }
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;

    // False when the port cannot be held (errno says why); any earlier
    // hold is let go first.
    bool hold(int port);
    void release();

private:
    int m_fd = -1;
};

} // namespace pw::test
