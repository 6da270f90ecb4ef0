#pragma once
// The GUI's handle on the run's diagnostic log file: GUI records go into it (through the core
// when one takes them), and the end of the file is prepared for the log dialog.
#include <QObject>
#include <QString>

class CoreLogSink;

class LogController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit LogController(const QString& logPath, QObject* parent = nullptr);

    QString filePath() const { return filePath_; }
    QString text() const { return text_; }

    void setCore(CoreLogSink* core);
    void record(const QString& category, const QString& message);
    // Appends the record to the file directly, past the core's buffer: for the last record of a
    // process that ends without flushing anything.
    void recordToFile(const QString& category, const QString& message);
    // True when the core took the last record (it then sits in the core's buffer); false when
    // `record` wrote it to the file itself.
    bool lastRecordTakenByCore() const { return lastTakenByCore_; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void copyPath() const;

signals:
    void textChanged();

private:
    void appendLine(const QString& line);

    QString filePath_;
    QString text_;
    CoreLogSink* core_ = nullptr;
    bool lastTakenByCore_ = false;
};
