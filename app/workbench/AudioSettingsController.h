#pragma once
// The GUI's three sound choices: the microphone source of recordings and streams ("none" or the
// system's default microphone), whether that microphone is mixed into them, and the global mute
// of every mirroring session's sound on this PC, which also holds for sessions started later.
// The mute reaches the sessions through the projection controller's one atomic flag, which the
// session threads read on every turn.
#include <QObject>
#include <QString>

class LocalConfigStore;
class LogController;
class UsbProjectionController;

class AudioSettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString microphoneSource READ microphoneSource WRITE setMicrophoneSource NOTIFY changed)
    Q_PROPERTY(bool mixMicrophone READ mixMicrophone WRITE setMixMicrophone NOTIFY changed)
    Q_PROPERTY(bool serviceAvailable READ serviceAvailable CONSTANT)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    AudioSettingsController(LocalConfigStore* store, LogController* log, QObject* parent = nullptr);

    // Reads the stored mute and hands it to the projection; emits nothing.
    void bind(UsbProjectionController* projection);

    QString microphoneSource() const { return microphoneSource_; }
    bool mixMicrophone() const { return mixMicrophone_; }
    bool serviceAvailable() const { return true; }
    bool muted() const { return muted_; }
    QString status() const { return status_; }

    void setMicrophoneSource(const QString& source);
    void setMixMicrophone(bool requested);
    // Applied, stored and logged on every call, also when the value does not change.
    Q_INVOKABLE void muteAll(bool muted);

signals:
    void changed();

private:
    void setStatus(const QString& text);

    UsbProjectionController* projection_ = nullptr;
    bool muted_ = false;
    LocalConfigStore* store_;
    LogController* log_;
    QString microphoneSource_;
    bool mixMicrophone_ = false;
    QString status_;
};
