#pragma once
// Recording of the active phone's picture to an MP4 file and its live stream to a server. Nothing
// is encoded here: each output is a job that runs the outside FFmpeg tool as a child and writes the
// phone's frames into the tool's input as raw BGRA images. There are exactly two jobs, recording
// and streaming, each with its own process and source phone, both able to run at once. The
// controller also keeps the "output." settings and the list of finished recordings that wait in
// the staging folder to be saved or discarded.
//
// A job's tool outlives a quit of the GUI: the quit closes its input, and the tool finishes its
// file and exits on its own.
#include "platform/audio_input.h"
#include "platform/clock.h"
#include "process/ChildProcess.h"

#include <QTimer>
#include <QUrl>
#include <QJsonValue>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

class AudioSettingsController;
class DeviceModel;
class LocalConfigStore;
class LogController;
class UsbFrameProvider;
class UsbProjectionActivity;
class RecordingSaveDialog;

class MediaOutputController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(int fps READ fps WRITE setFps NOTIFY changed)
    Q_PROPERTY(int bitrate READ bitrate WRITE setBitrate NOTIFY changed)
    Q_PROPERTY(QString encoder READ encoder WRITE setEncoder NOTIFY changed)
    Q_PROPERTY(QString protocol READ protocol WRITE setProtocol NOTIFY changed)
    Q_PROPERTY(QString streamUrl READ streamUrl WRITE setStreamUrl NOTIFY changed)
    Q_PROPERTY(bool serviceAvailable READ serviceAvailable CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(bool streaming READ streaming NOTIFY changed)
    Q_PROPERTY(QString recordingDevice READ recordingDevice NOTIFY changed)
    Q_PROPERTY(QString streamingDevice READ streamingDevice NOTIFY changed)
    Q_PROPERTY(QVariantList pendingRecordings READ pendingRecordings NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    // One output run; the process object is reused for every run of the job.
    struct Job {
        ChildProcess process;
        QString deviceId;
        QString outputPath; // recording: the staged file of the current or last run
        QSize frameSize{-1, -1};
        // When the process started, on the controller's clock; unset before.
        std::optional<platform::Clock::MonotonicTime> startedAt;
        qint64 framesWritten = 0;
        int fps = 30;
        bool stopping = false;
        QByteArray errorTail;
        // Counts the runs, so a stop guard armed for one run never reaches a later one.
        quint64 run = 0;
        // The picture last sent and its raw form, so an unchanged picture is not converted again.
        QImage lastPicture;
        QByteArray lastRaw;
    };
    enum class JobKind { Recording, Streaming };

    // What one run is started with, prepared by the launch.
    struct JobStart {
        QString deviceId;
        QSize frameSize;
        int fps = 30;
        QString program;
        QStringList arguments;
        QString outputPath; // recording only
    };

    struct Limits {
        // After the input was closed, how long the tool has to finish before it is asked to end.
        std::chrono::milliseconds stopGuard{5000};
        // At the controller's destruction, how long a stopped tool has before it is killed.
        std::chrono::milliseconds destructionGrace{5000};
        // How long the sound server may take to name its default source.
        std::chrono::milliseconds microphoneLookup{2000};
    };
    // The system microphone a launch mixes in; the sound server's default source by default.
    using MicrophoneLookup = std::function<std::optional<platform::audio::InputSource>(std::chrono::milliseconds)>;

    MediaOutputController(LocalConfigStore* store, LogController* log, QObject* parent = nullptr);
    ~MediaOutputController() override;

    // The projection is asked only whether a phone still mirrors.
    void bind(DeviceModel* devices, UsbFrameProvider* frames, UsbProjectionActivity* projection,
              AudioSettingsController* audio);
    void setLimits(const Limits& limits) { limits_ = limits; }
    void setClock(platform::Clock* clock) { clock_ = clock; }
    void setMicrophoneLookup(MicrophoneLookup lookup) { microphoneLookup_ = std::move(lookup); }
    // The dialog chooseSaveRecording asks; the desktop's own save dialog by default.
    void setSaveDialog(RecordingSaveDialog* dialog) { saveDialog_ = dialog; }
    // Where recordings are written until they are saved: "recordings" in the per-user local
    // application data folder.
    static QString stagingFolder();
    // The folder the bundled tool is looked for in (the program's own folder by default).
    void setProgramFolder(const QString& folder) { programFolder_ = folder; }

    QString size() const { return size_; }
    int fps() const { return fps_; }
    int bitrate() const { return bitrate_; }
    QString encoder() const { return encoder_; }
    QString protocol() const { return protocol_; }
    QString streamUrl() const { return streamUrl_; }
    bool serviceAvailable() const { return serviceAvailable_; }
    bool recording() const { return recording_.process.running(); }
    bool streaming() const { return streaming_.process.running(); }
    QString recordingDevice() const { return recording() ? recording_.deviceId : QString(); }
    QString streamingDevice() const { return streaming() ? streaming_.deviceId : QString(); }
    QVariantList pendingRecordings() const { return pendingRecordings_; }
    QString status() const { return status_; }

    void setSize(const QString& value);
    void setFps(int value);
    void setBitrate(int value);
    void setEncoder(const QString& value);
    void setProtocol(const QString& value);
    void setStreamUrl(const QString& value);

    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void stopStreaming();
    Q_INVOKABLE bool saveRecording(const QString& path, const QUrl& destination);
    Q_INVOKABLE void chooseSaveRecording(const QString& path);
    Q_INVOKABLE void discardRecording(const QString& path);
    Q_INVOKABLE bool saveConfiguration();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void startStreaming();
    Q_INVOKABLE void startVirtualCamera();

    // The tool's path, looked up again on every call; empty when there is none.
    QString ffmpeg() const;
    // The last step of a launch: the job takes the run's values and its tool is started. False
    // when the job still runs (nothing changes) or the tool could not be started (reported).
    bool startJob(JobKind kind, const JobStart& start);
    // Queues one raw frame for the job's tool; false when the job takes no frames now.
    bool feed(JobKind kind, const QByteArray& frame);
    const Job& job(JobKind kind) const { return kind == JobKind::Recording ? recording_ : streaming_; }
    // One launch of the job, every refusal reported through the status.
    void launch(JobKind kind);
    // One step of the frame pump; the pump timer runs it every 10 ms for both jobs.
    void pump(JobKind kind);

signals:
    void changed();

private:
    Job& jobOf(JobKind kind) { return kind == JobKind::Recording ? recording_ : streaming_; }
    void connectHandlers(Job& job, JobKind kind);
    void onErrorOutput(Job& job, const QByteArray& chunk);
    void onStarted(Job& job, JobKind kind);
    void onFailedToStart(Job& job, JobKind kind, int error);
    void onFinished(Job& job, JobKind kind, int exitCode, ChildProcess::ExitStatus exitStatus);
    void stop(Job& job);
    void setStatus(const QString& text);
    void saveValue(const QString& key, const QJsonValue& value);
    void loadPending();
    void addPending(const Job& job, bool recovered);
    void persistPending();
    qint64 elapsedMs(const Job& job) const;
    // The frame as the job's tool takes it: the job's size, 32-bit ARGB, rows unpadded.
    static QByteArray rawFrame(const QImage& frame, QSize frameSize);
    int pendingIndex(const QString& path) const;

    DeviceModel* devices_ = nullptr;
    UsbFrameProvider* frames_ = nullptr;
    UsbProjectionActivity* projection_ = nullptr;
    AudioSettingsController* audio_ = nullptr;
    Job recording_;
    Job streaming_;
    QVariantList pendingRecordings_;
    LocalConfigStore* store_;
    LogController* log_;
    QString size_;
    int fps_ = 30;
    int bitrate_ = 8000;
    QString encoder_;
    QString protocol_;
    QString streamUrl_;
    QString status_;
    QString programFolder_;
    bool serviceAvailable_ = false;
    Limits limits_;
    platform::Clock* clock_ = &platform::systemClock();
    MicrophoneLookup microphoneLookup_;
    RecordingSaveDialog* saveDialog_ = nullptr;
    QTimer pumpTimer_;
};
