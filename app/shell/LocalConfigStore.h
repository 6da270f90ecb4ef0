#pragma once
// The GUI's one settings file, "config.json" in the per-user configuration folder. The whole
// document lives in memory; writes by dotted key ("display.groupSize") are saved together 300 ms
// after the last change, through an atomic replacement of the file. A file that could not be
// loaded (unreadable, broken, of another version) is never overwritten during the run.
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>

class LocalConfigStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit LocalConfigStore(QObject* parent = nullptr);
    ~LocalConfigStore() override;

    QString filePath() const { return filePath_; }
    QString error() const { return error_; }

    QJsonValue value(const QString& key, const QJsonValue& defaultValue = QJsonValue()) const;
    void setValue(const QString& key, const QJsonValue& value);
    // Writes pending changes now; true when nothing was pending or the write succeeded.
    bool flush();

    // The file found at start could not be loaded: no change reaches the disk in this run.
    bool isWriteBlocked() const { return writeBlocked_; }
    // For owners that tell the operator whether a change reached the disk: writes pending changes
    // now and answers empty text when they are on disk, else the reason. Unlike `flush`, a run
    // whose file could not be loaded does not count as saved.
    QString saveNow();

signals:
    void errorChanged();

private:
    void load();
    void setError(const QString& text);

    QString filePath_;
    QString error_;
    QJsonObject root_;
    QTimer* saveTimer_ = nullptr;
    bool dirty_ = false;
    bool writeBlocked_ = false;
};
