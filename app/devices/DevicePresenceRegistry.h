#pragma once
// The debounced view of physically attached phones: a phone that drops out of the observed list
// stays visible for a short grace, and for as long as an announced re-enumeration window lasts;
// each phone's connection is counted, so a re-plugged phone can be told from a flicker.
// A plain value used on one thread; it reads no clock, every time is passed in (milliseconds on
// the caller's monotonic clock).
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class DevicePresenceRegistry {
public:
    struct Entry {
        QVariantMap record;
        bool present = false;
        qint64 missingSinceMs = -1;
        qint64 reenumerationDeadlineMs = 0;
        quint64 connectionEpoch = 1;
    };

    static constexpr qint64 GraceMs = 750;

    static QString key(QString serial);
    static bool retained(const Entry& entry, qint64 now);

    // Takes the list as the complete set of phones attached at `now`.
    void observe(const QVariantList& records, qint64 now);
    // The retained phones in key order, with "presence" and "connectionEpoch" set.
    QVariantList visible(qint64 now) const;
    quint64 epoch(const QString& serial) const;
    // Opens or extends (never shortens) the window of a phone already observed.
    void expectReenumeration(const QString& serial, qint64 deadline);
    void finishReenumeration(const QString& serial);

private:
    QMap<QString, Entry> entries;
};
