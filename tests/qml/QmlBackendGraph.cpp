#include "QmlBackendGraph.h"

#include "devices/MirrorCoreBridge.h"
#include "screenshot/ScreenshotController.h"
#include "usb/UsbFrameProvider.h"

#include <QHostAddress>
#include <QTcpServer>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>

namespace tavrin::test {

QmlBackendGraph::QmlBackendGraph(QObject* parent, Tools tools)
    : QObject(parent),
      tools_(tools),
      logs_(logFolder_.filePath(QStringLiteral("workbench.log")))
{
    devices_.setProfileStore(&profiles_);
    devices_.setGroupStore(&groups_);
    // The stores' changes reach the device model's records, as the program wires them.
    connect(&profiles_, &DeviceProfileStore::profilesChanged, &devices_, &DeviceModel::refreshProfiles);
    connect(&groups_, &DeviceGroupStore::changed, &devices_, &DeviceModel::refreshGroups);
}

QmlBackendGraph::~QmlBackendGraph() = default;

void QmlBackendGraph::publish(QQmlEngine* engine)
{
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("settingsBackend"), &settings_);
    context->setContextProperty(QStringLiteral("devicesBackend"), &devices_);
    context->setContextProperty(QStringLiteral("deviceProfilesBackend"), &profiles_);
    context->setContextProperty(QStringLiteral("deviceGroupsBackend"), &groups_);
    context->setContextProperty(QStringLiteral("panelsBackend"), &panels_);
    context->setContextProperty(QStringLiteral("logsBackend"), &logs_);
    context->setContextProperty(QStringLiteral("localConfigBackend"), &config_);
    context->setContextProperty(QStringLiteral("synchronizedControlBackend"), &synchronizedControl_);
    context->setContextProperty(QStringLiteral("usbProjectionBackend"), &projection_);
    context->setContextProperty(QStringLiteral("usbDiscoveryBackend"), &discovery_);
    context->setContextProperty(QStringLiteral("usbControlBackend"), &control_);
    context->setContextProperty(QStringLiteral("appShutdownBackend"), &shutdown_);
    context->setContextProperty(QStringLiteral("usbDriversBackend"), &drivers_);
    context->setContextProperty(QStringLiteral("usbDriverInventoryBackend"), &driverInventory_);
    context->setContextProperty(QStringLiteral("usbPreflightBackend"), &preflight_);
    context->setContextProperty(QStringLiteral("usbWorkflowBackend"), &workflow_);
    context->setContextProperty(QStringLiteral("windowManagementBackend"),
                                tools_ == Tools::Real ? static_cast<QObject*>(&windows_) : &windowManagement_);
    context->setContextProperty(QStringLiteral("keyMappingsBackend"), &keyMappings_);
    context->setContextProperty(QStringLiteral("audioSettingsBackend"), &audioSettings_);
    context->setContextProperty(QStringLiteral("deviceActionsBackend"), &deviceActions_);
    context->setContextProperty(QStringLiteral("mediaOutputBackend"), &mediaOutput_);
    context->setContextProperty(QStringLiteral("localApiBackend"), &localApi_);
    context->setContextProperty(QStringLiteral("testBed"), this);
    frames_ = new RecordingFrameProvider;
    engine->addImageProvider(QStringLiteral("usbframe"), frames_);
    mediaOutput_.bind(&devices_, frames_, &projection_, &audioSettings_);
    mediaOutput_.setSaveDialog(&saveDialog_);
    localApi_.bind(&devices_, &actionControl_, frames_, &projection_);
    // The screenshot controller reads the pictures of this engine's provider, as in the program.
    core_ = std::make_unique<MirrorCoreBridge>();
    mirrored_ = std::make_unique<MirroredProjection>(core_.get(), &devices_, frames_);
    screenshots_ = std::make_unique<ScreenshotController>(&devices_, frames_, mirrored_.get(), &config_);
    context->setContextProperty(QStringLiteral("screenshotBackend"),
                                tools_ == Tools::Real ? static_cast<QObject*>(screenshots_.get()) : &screenshot_);
}

void QmlBackendGraph::setStreaming(const QString& id, bool streaming)
{
    if (mirrored_)
        mirrored_->setStreaming(id, streaming);
}

QStringList QmlBackendGraph::controlCalls() const
{
    QStringList lines;
    for (const ControlCall& call : actionControl_.calls) {
        if (call.kind == QLatin1String("button"))
            lines << QStringLiteral("%1 button %2 %3").arg(call.id).arg(call.usage, 0, 16).arg(call.action);
        else
            lines << QStringLiteral("%1 %2 %3").arg(call.id, call.kind, call.action);
    }
    return lines;
}

void QmlBackendGraph::setFrame(const QString& id, int width, int height, const QString& colour)
{
    QImage frame(width, height, QImage::Format_ARGB32);
    frame.fill(QColor(colour));
    setFrameImage(id, frame);
}

QStringList QmlBackendGraph::frameRequests(const QString& id) const
{
    return frames_ != nullptr ? frames_->requests(id) : QStringList();
}

void QmlBackendGraph::forgetFrameRequests()
{
    if (frames_ != nullptr)
        frames_->forgetRequests();
}

void QmlBackendGraph::setFrameImage(const QString& id, const QImage& frame)
{
    if (frames_ != nullptr)
        frames_->setFrame(id, frame);
    // A new frame is announced as the projection announces one.
    if (mirrored_)
        emit mirrored_->frameVersionsChanged();
}

QStringList QmlBackendGraph::publishedNames()
{
    QStringList names = {QStringLiteral("settingsBackend"),       QStringLiteral("devicesBackend"),
                         QStringLiteral("deviceProfilesBackend"), QStringLiteral("deviceGroupsBackend"),
                         QStringLiteral("panelsBackend"),         QStringLiteral("logsBackend"),
                         QStringLiteral("localConfigBackend"),    QStringLiteral("synchronizedControlBackend"),
                         QStringLiteral("usbProjectionBackend"),  QStringLiteral("usbDiscoveryBackend"),
                         QStringLiteral("usbControlBackend"),     QStringLiteral("appShutdownBackend"),
                         QStringLiteral("usbDriversBackend"),     QStringLiteral("usbDriverInventoryBackend"),
                         QStringLiteral("usbPreflightBackend"),   QStringLiteral("usbWorkflowBackend"),
                         QStringLiteral("screenshotBackend"),     QStringLiteral("windowManagementBackend"),
                         QStringLiteral("keyMappingsBackend"),    QStringLiteral("audioSettingsBackend"),
                         QStringLiteral("deviceActionsBackend"),  QStringLiteral("mediaOutputBackend"),
                         QStringLiteral("localApiBackend")};
    return names;
}

QString QmlBackendGraph::readConfigFile() const
{
    QFile file(config_.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace tavrin::test

namespace tavrin::test {

void QmlBackendGraph::appendLog(const QString& text)
{
    QFile file(logs_.filePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(text.toUtf8());
}

QString QmlBackendGraph::workingFolder() const
{
    return QDir::currentPath();
}

void QmlBackendGraph::removeLog()
{
    QFile::remove(logs_.filePath());
}

} // namespace tavrin::test

namespace tavrin::test {

QVariantList QmlBackendGraph::controlTouches() const
{
    QVariantList touches;
    for (const ControlCall& call : actionControl_.calls) {
        if (call.kind == QLatin1String("touch"))
            touches.append(QVariantMap{{QStringLiteral("id"), call.id}, {QStringLiteral("action"), call.action},
                                       {QStringLiteral("x"), call.x}, {QStringLiteral("y"), call.y}});
    }
    return touches;
}

void QmlBackendGraph::answerSaveDialog(const QString& path)
{
    saveDialog_.answer = path.isEmpty() ? RecordingSaveDialog::Answer{RecordingSaveDialog::Outcome::Cancelled, {}}
                                        : RecordingSaveDialog::Answer{RecordingSaveDialog::Outcome::Chosen, path};
}

bool QmlBackendGraph::fileExists(const QString& path) const
{
    return QFile::exists(path);
}

int QmlBackendGraph::freeLoopbackPort() const
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace tavrin::test
