#pragma once
// The newest picture of every mirrored device, for the QML ("image://usbframe/<id>?v=<version>")
// and for the tools that read frames. Frames are implicitly shared images: storing or reading one
// unscaled copies no pixels. requestImage may run on the engine's image-loading thread.
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>

class UsbFrameProvider : public QQuickImageProvider {
public:
    UsbFrameProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    void setFrame(const QString& id, const QImage& image);
    void clearFrame(const QString& id);

private:
    QMutex mutex;
    QHash<QString, QImage> latestFrames;
};
