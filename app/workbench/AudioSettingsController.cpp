#include "workbench/AudioSettingsController.h"

#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "usb/UsbProjectionController.h"

namespace {

const QString sourceKey = QStringLiteral("audio.microphoneSource");
const QString mixKey = QStringLiteral("audio.mixMicrophone");
const QString mutedKey = QStringLiteral("audio.muted");
const QString noSource = QStringLiteral("none");
const QString systemSource = QStringLiteral("system");

bool isSource(const QString& value)
{
    return value == noSource || value == systemSource;
}

} // namespace

AudioSettingsController::AudioSettingsController(LocalConfigStore* store, LogController* log, QObject* parent)
    : QObject(parent), store_(store), log_(log)
{
    // Corrections made here stay in memory: the file keeps what it holds until a setting is next
    // written.
    const QString source = store_->value(sourceKey, noSource).toString();
    microphoneSource_ = isSource(source) ? source : noSource;
    mixMicrophone_ = microphoneSource_ != noSource && store_->value(mixKey, false).toBool();
}

void AudioSettingsController::bind(UsbProjectionController* projection)
{
    projection_ = projection;
    muted_ = store_->value(mutedKey, false).toBool();
    if (projection_ != nullptr)
        projection_->setMuted(muted_);
}

void AudioSettingsController::setMicrophoneSource(const QString& source)
{
    if (!isSource(source) || source == microphoneSource_)
        return;
    microphoneSource_ = source;
    store_->setValue(sourceKey, source);
    if (source == noSource && mixMicrophone_) {
        mixMicrophone_ = false;
        store_->setValue(mixKey, false);
    }
    setStatus(source == noSource ? QStringLiteral("未选择麦克风") : QStringLiteral("使用系统默认麦克风"));
    emit changed();
}

void AudioSettingsController::setMixMicrophone(bool requested)
{
    const bool effective = requested && microphoneSource_ != noSource;
    if (effective == mixMicrophone_)
        return;
    mixMicrophone_ = effective;
    store_->setValue(mixKey, effective);
    setStatus(effective ? QStringLiteral("已保存麦克风混音偏好") : QStringLiteral("已关闭麦克风混音偏好"));
    emit changed();
}

void AudioSettingsController::muteAll(bool muted)
{
    muted_ = muted;
    if (projection_ != nullptr)
        projection_->setMuted(muted);
    store_->setValue(mutedKey, muted);
    setStatus(muted ? QStringLiteral("全部投屏已静音（新连接设备同样生效）") : QStringLiteral("已恢复全部投屏声音"));
    emit changed();
    if (log_ != nullptr)
        log_->record(QStringLiteral("音频设置"), status_);
}

void AudioSettingsController::setStatus(const QString& text)
{
    status_ = text;
}
