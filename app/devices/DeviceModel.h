#pragma once
// The GUI's one list of phones. Discovery hands it the USB records, the projection side the
// AirPlay records and the projection state of mirrored phones; the model joins the records of
// one phone, lays aliases and groups over them, keeps mirrored phones through re-enumeration,
// sorts the list, and keeps the selection and the active device valid.
#include "devices/DeviceListModel.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class DeviceProfileStore;
class DeviceGroupStore;

class DeviceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList visibleDevices READ visibleDevices NOTIFY visibleDevicesChanged)
    Q_PROPERTY(QString filterMode READ filterMode WRITE setFilterMode NOTIFY visibleDevicesChanged)
    Q_PROPERTY(QString groupFilter READ groupFilter WRITE setGroupFilter NOTIFY visibleDevicesChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY visibleDevicesChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY selectedIdsChanged)
    Q_PROPERTY(QString activeId READ activeId WRITE setActiveId NOTIFY activeIdChanged)
    Q_PROPERTY(QVariantMap previewRotations READ previewRotations NOTIFY previewRotationsChanged)
    Q_PROPERTY(QVariantMap independentRotations READ independentRotations NOTIFY independentRotationsChanged)
    Q_PROPERTY(int connectedCount READ connectedCount NOTIFY devicesChanged)
    Q_PROPERTY(int castingCount READ castingCount NOTIFY devicesChanged)
    Q_PROPERTY(int readyCount READ readyCount NOTIFY devicesChanged)
    Q_PROPERTY(QAbstractItemModel* visibleModel READ visibleModel CONSTANT)

public:
    explicit DeviceModel(QObject* parent = nullptr);

    void setProfileStore(DeviceProfileStore* store);
    void setGroupStore(DeviceGroupStore* store);

    void setDevices(const QVariantList& records);
    void setWirelessDevices(const QVariantList& records);
    void setProjectionState(const QString& id, const QString& state);
    void clearProjectionState(const QString& id);
    void refreshProfiles();
    void refreshGroups();

    QVariantList devices() const { return devices_; }
    QAbstractItemModel* visibleModel() { return &visibleModel_; }
    Q_INVOKABLE QVariantMap deviceById(const QString& id) const;

    QVariantList visibleDevices() const;
    QString filterMode() const { return filterMode_; }
    QString groupFilter() const { return groupFilter_; }
    QString searchText() const { return searchText_; }
    QStringList selectedIds() const { return selectedIds_; }
    QString activeId() const { return activeId_; }
    QVariantMap previewRotations() const { return previewRotations_; }
    QVariantMap independentRotations() const { return independentRotations_; }
    int connectedCount() const;
    int castingCount() const;
    int readyCount() const;

    void setFilterMode(const QString& mode);
    void setGroupFilter(const QString& group);
    void setSearchText(const QString& text);
    void setActiveId(const QString& id);

    Q_INVOKABLE int countForGroup(const QString& group) const;
    Q_INVOKABLE QVariantList devicesForGroup(const QString& group) const;
    Q_INVOKABLE int selectedCountForGroup(const QString& group) const;
    Q_INVOKABLE void toggleGroupSelection(const QString& group);
    Q_INVOKABLE void startCasting(const QString& id);
    Q_INVOKABLE void retryCasting(const QString& id);
    Q_INVOKABLE void toggleSelection(const QString& id, bool additive);
    Q_INVOKABLE void setSelection(const QStringList& ids);
    Q_INVOKABLE void selectVisible();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void rotatePreview();
    Q_INVOKABLE void rotatePreviewFor(const QString& id);
    Q_INVOKABLE void rotateIndependent();
    Q_INVOKABLE void rotateIndependentFor(const QString& id);
    Q_INVOKABLE void setGroupForDevice(const QString& id, const QString& group);

signals:
    void castingRequested(const QString& id);
    void devicesChanged();
    void visibleDevicesChanged();
    void selectedIdsChanged();
    void activeIdChanged();
    void previewRotationsChanged();
    void independentRotationsChanged();

private:
    QVariantList mergedRecords(const QVariantList& input, QSet<QString>& reportedUdids) const;
    void retainMirroredDevices(QVariantList& merged, const QSet<QString>& reportedUdids);
    void applyStores(QVariantList& merged) const;
    void repairSelection();
    bool deviceExists(const QString& id) const;
    void storeSelection(const QStringList& ids);
    void setTextFilter(QString& field, const QString& value);
    using ChangeSignal = void (DeviceModel::*)();
    // Rotates each target that names a device by a quarter turn, then signals in every case.
    void rotate(QVariantMap& rotations, const QStringList& targets, ChangeSignal changed);
    QStringList rotationTargets() const;
    void scheduleSync();

    DeviceListModel visibleModel_;
    bool syncQueued_ = false;
    DeviceProfileStore* profileStore_ = nullptr;
    DeviceGroupStore* groupStore_ = nullptr;
    QVariantList devices_;
    QString filterMode_;
    QString groupFilter_;
    QString searchText_;
    QStringList selectedIds_;
    QString activeId_;
    QVariantMap previewRotations_;
    QVariantMap independentRotations_;
    QHash<QString, QString> projectionStates_;
    QVariantList wiredDevices_;
    QVariantList wirelessDevices_;
};
