#pragma once
// PC keys bound to touches on the active phone, and the PC keyboard forwarded to the phone whose
// screen has the focus. Mappings are kept per phone under "control.keyMappings" in the
// configuration and read from there on every use. One application-wide event filter sees the key
// events of every window: a mapped key plays its touches (tap, double, long press, swipe on
// timers; "hold" stays down until the key comes up), any other key goes to the focused phone as
// the complete list of held HID keyboard usages. GUI thread only.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class DeviceModel;
class LocalConfigStore;
class LogController;
class PanelController;
class QKeyEvent;
class QQuickWindow;
class UsbControlController;

class KeyMappingController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
    Q_PROPERTY(QVariantList mappings READ mappings NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    KeyMappingController(DeviceModel* model, UsbControlController* control, LocalConfigStore* config,
                         LogController* log, QObject* parent = nullptr);

    QString deviceId() const;
    QVariantList mappings() const;
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    QString status() const { return status_; }

    Q_INVOKABLE void releaseAll();
    Q_INVOKABLE void releaseKeyboard(const QString& id);
    Q_INVOKABLE bool saveMapping(const QVariantMap& mapping);
    Q_INVOKABLE bool deleteMapping(const QString& key);
    Q_INVOKABLE bool executeKey(const QString& key);
    Q_INVOKABLE bool pressKey(const QString& key);
    Q_INVOKABLE void releaseKey(const QString& key);

    // While a tool panel is open, Esc is the main window's key that closes it, even with a
    // phone's screen focused under the veil: it is then not forwarded to the phone.
    void setPanelRegistry(const PanelController* panels) { panels_ = panels; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // What tests look at.
    QList<int> heldUsages() const { return heldUsages_; }
    QString keyboardOwnerId() const { return keyboardOwnerId_; }

signals:
    void changed();

private:
    struct HeldTouch {
        QString deviceId;
        QPointF point;
    };

    QVariantList mappingsOf(const QString& id) const;
    QVariantMap mappingForKey(const QString& key) const;
    void persist(const QString& id, const QVariantList& list);
    void setStatus(const QString& text);
    void record(const QString& id, const QString& message);
    void dispatch(const QVariantMap& mapping, const QString& id);
    bool playMappedKey(QKeyEvent* event);
    bool forwardKey(QQuickWindow* window, QKeyEvent* event);

    DeviceModel* model_;
    UsbControlController* control_;
    LocalConfigStore* config_;
    LogController* log_;
    const PanelController* panels_ = nullptr;
    bool enabled_ = false;
    QString status_;
    QHash<int, QString> pressedMappedKeys_;
    QString keyboardOwnerId_;
    QList<int> heldUsages_;
    QHash<QString, HeldTouch> heldTouches_;
};
