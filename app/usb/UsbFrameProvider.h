#pragma once
// The newest picture of every mirrored device, for the QML ("image://usbframe/<id>?v=<version>")
// and for the tools that read frames. Frames are implicitly shared images: storing or reading one
// unscaled copies no pixels. requestImage may run on the engine's image-loading thread.
//
// A view that asks with a size (an Image's sourceSize, as the wall's cards do) gets the frame
// reduced once to that box: the producer's reduced copy when it handed one of that size, else one
// made on the first request and kept with the frame, so that a frame is scaled at most once per
// box however often it is read. The box last asked for is kept per device so that the producer
// can make the next frame's reduced copy off the GUI thread.
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class UsbFrameProvider : public QQuickImageProvider {
public:
    UsbFrameProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    // `reduced` is the producer's copy of `image` made by reducedFrame for some box, or null.
    void setFrame(const QString& id, const QImage& image, const QImage& reduced = QImage());
    void clearFrame(const QString& id);
    // The box a view last asked the picture of `id` in (device pixels); invalid until one asked.
    QSize requestedBox(const QString& id);

    // `frame` smoothly reduced (never enlarged) to fit `box`, keeping its aspect. Phone frames are
    // opaque, so the alpha bytes of a 32-bit frame are not read: the copy is opaque RGB32, which
    // scales without a premultiplying pass and is drawn without blending.
    static QImage reducedFrame(const QImage& frame, const QSize& box);

private:
    struct Stored {
        QImage frame;
        QList<QImage> reduced; // this frame's reduced copies, at most one per box size
        QSize requestedBox;
    };

    QMutex mutex;
    QHash<QString, Stored> latestFrames;
};
