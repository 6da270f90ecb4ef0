#pragma once
// The bridge's standard output cut into event lines: bytes are kept until their line feed comes.
#include <QByteArray>

#include <optional>

class BridgeEventLines {
public:
    // More than this many bytes without a line feed is a bridge that lost its framing.
    static constexpr qsizetype UnterminatedLimit = 65536;

    void append(const QByteArray& chunk) { buffer_.append(chunk); }
    // The next whole line without its line feed (a carriage return before it stays: it is JSON
    // white space); nothing while no line feed is buffered.
    std::optional<QByteArray> next();
    // No whole line is buffered and the rest is beyond the limit.
    bool overflowed() const { return !buffer_.contains('\n') && buffer_.size() > UnterminatedLimit; }
    void clear() { buffer_.clear(); }

private:
    QByteArray buffer_;
};
