#pragma once
// The visible devices as a one-column list model for QML views: one role, "entry", holding the
// whole record. It is brought to a new list by single-row removals, moves, insertions and data
// changes matched by a key of the phone, never reset, so views keep a phone's delegate.
#include <QAbstractListModel>
#include <QVariantList>

class DeviceListModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int EntryRole = Qt::UserRole + 1;

    explicit DeviceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The identity of a row: the source, ':' and the UDID (or the display id without one).
    static QString key(const QVariant& record);
    void sync(const QVariantList& records);

private:
    QVariantList rows_;
    // The key of each row, kept in step with rows_ so that a sync computes each key once.
    QStringList rowKeys_;
};
