#pragma once
// The fake core library variants of the binding's tests, and the test's own handle on one of
// them: its call counters and its script.
#include "fakecore/FakeSessionScript.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

namespace tavrin::test {

// The folder that holds the variant's libTavrin.Core.so ("complete", "version17", ...).
QString fakeCoreFolder(const QString& variant);

class FakeCore {
public:
    // The library in that folder, as the binding loads it (the same loaded instance).
    explicit FakeCore(const QString& folder);

    int calls(const char* exportName) const;
    // Each device-list call takes the next step; the last one repeats.
    void scriptRefresh(const QList<int>& results, const QList<unsigned>& counts, const QList<unsigned>& filled);
    // From now on the session exports answer from this script.
    void scriptSession(const FakeSessionScript& script);
    void resetCalls();
    // The last audio switch the library accepted: 1 on, 0 off, -1 none yet.
    int lastAudioEnabled() const;
    // Each libusb-0.1 probe takes the next step: its result and its flag; the last one repeats.
    // An empty script brings back the default (only "libusb-phone" is found).
    void scriptLibusb(const QList<int>& results, const QList<int>& available);
    QStringList logLines() const;
    // The wireless receiver's start result, status result and flags.
    void scriptWireless(int startResult, int statusResult = 0, int running = 1, int ready = 0);
    // The senders the wireless list reports, as (udid, name) pairs.
    void setWirelessSenders(const QList<QPair<QString, QString>>& senders);
    // A sender that connects between the next size query of the list and its fetch.
    void joinAfterSizeQuery(const QString& udid, const QString& name);
    void setLastError(const QString& text);
    QString receiverName() const;
    QString hostPath() const;
    QString lastUdid() const;
    unsigned lastWithMetadata() const;

private:
    template <typename Fn>
    Fn entry(const char* name) const;

    mutable QLibrary library_;
};

} // namespace tavrin::test
