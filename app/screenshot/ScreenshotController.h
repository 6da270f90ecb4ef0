#pragma once
// Saves the newest mirrored picture of one or more phones as PNG files in the operator's folder
// and keeps one result per requested phone. The pictures are the ones the GUI already holds for
// display: nothing is asked of the phone. GUI thread only; a capture blocks it while it encodes.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class DeviceModel;
class LocalConfigStore;
class UsbFrameProvider;
class UsbProjectionController;

class ScreenshotController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList targetIds READ targetIds NOTIFY targetIdsChanged)
    Q_PROPERTY(QVariantList targetDevices READ targetDevices NOTIFY targetIdsChanged)
    Q_PROPERTY(QString directory READ directory WRITE setDirectory NOTIFY directoryChanged)
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)

public:
    ScreenshotController(DeviceModel* devices, UsbFrameProvider* frames, UsbProjectionController* projection,
                         LocalConfigStore* store, QObject* parent = nullptr);

    QStringList targetIds() const;
    QVariantList targetDevices() const;
    QString directory() const;
    void setDirectory(const QString& text);
    QVariantList results() const { return results_; }

    Q_INVOKABLE void resetResults();
    Q_INVOKABLE void captureSelected();
    Q_INVOKABLE void captureFor(const QString& id);
    Q_INVOKABLE void chooseDirectory();
    Q_INVOKABLE void openDirectory();
    void captureTargets(const QStringList& ids);

    // Trimmed, "/"-separated, absolute against the working folder and cleaned; empty stays empty.
    static QString normalizedFolder(const QString& text);
    // The display id with every character but A-Z, a-z, 0-9, '_' and '-' turned into '_'.
    static QString fileStem(const QString& id);

signals:
    void targetIdsChanged();
    void directoryChanged();
    void resultsChanged();

private:
    QVariantMap captureOne(const QString& id, const QString& stamp, bool& folderTried, bool& folderReady);

    DeviceModel* devices_;
    UsbFrameProvider* frames_;
    UsbProjectionController* projection_;
    LocalConfigStore* store_;
    QString folder_;
    QVariantList results_;
};
