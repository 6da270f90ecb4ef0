#pragma once
// Clients of the local API for tests that run the server on their own thread's event loop: curl
// as a real peer, and raw bytes on a socket for what curl never sends. Both keep the loop running
// while they wait, each wait bounded.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavrin::test {

struct HttpAnswer {
    QByteArray raw; // the whole answer as received (head and body)
    int code = 0;
    QByteArray head;
    QByteArray body;
    bool finished = false; // the client ended (curl exited, or the server closed the connection)
};

// Runs a peer program while this thread's event loop keeps running (the server under test lives
// on it); its standard output is collected. Ended through the shared helper after `limitMs`.
struct SpunRun {
    bool ended = false;
    QByteArray output;
};
SpunRun runSpinning(const QString& program, const QStringList& arguments, int limitMs);

// Runs curl with `-s -i` and the arguments, the answer written to a file; waits at most 10 s.
HttpAnswer curl(const QStringList& arguments);
// Writes `bytes` on a new connection to 127.0.0.1:port and collects what comes back until the
// server closes it or `limitMs` passes.
HttpAnswer rawExchange(quint16 port, const QByteArray& bytes, int limitMs = 10000);
// Splits a raw answer into its code, head and body.
HttpAnswer parseAnswer(const QByteArray& raw);
// A loopback port that nothing listens on right now.
quint16 freeLoopbackPort();

} // namespace tavrin::test
