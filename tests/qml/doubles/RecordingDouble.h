#pragma once
// The part every call-recording double shares: the calls a view made, as "name:argument,..."
// lines in the order made, which a test reads and forgets between its steps. Only "fake..."
// members live here, so the comparison with the real back ends still sees each double's own.
#include <QObject>
#include <QString>
#include <QStringList>

namespace tavrin::test {

class RecordingDouble : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE QStringList fakeCalls() const { return calls_; }
    // A double that records more than its calls forgets that too.
    Q_INVOKABLE virtual void fakeForget() { calls_.clear(); }

protected:
    void record(const QString& call) { calls_ << call; }

private:
    QStringList calls_;
};

} // namespace tavrin::test
