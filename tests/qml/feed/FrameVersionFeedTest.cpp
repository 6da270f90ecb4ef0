// The feed against a source that raises versions the way the projection does: the map is
// rewritten and signalled once per frame of any phone.
#include "feed/FrameVersionFeed.h"
#include "feed/FrameVersionHub.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include <memory>

using tavrin::qml::FrameVersionFeed;
using tavrin::qml::FrameVersionHub;

namespace {

class VersionSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap frameVersions READ frameVersions NOTIFY frameVersionsChanged)

public:
    QVariantMap frameVersions() const { return versions; }
    void raise(const QString& id)
    {
        versions.insert(id, versions.value(id).toLongLong() + 1);
        emit frameVersionsChanged();
    }
    void drop(const QString& id)
    {
        versions.remove(id);
        emit frameVersionsChanged();
    }
    QVariantMap versions;

signals:
    void frameVersionsChanged();
};

class NoVersions : public QObject {
    Q_OBJECT
};

std::unique_ptr<FrameVersionFeed> feedFor(QObject* source, const QString& id, QQuickWindow* window = nullptr)
{
    auto feed = std::make_unique<FrameVersionFeed>();
    feed->setWindow(window);
    feed->setDeviceId(id);
    feed->setSource(source);
    return feed;
}

} // namespace

class FrameVersionFeedTest : public QObject {
    Q_OBJECT

private slots:
    void startsFromTheCurrentEntry()
    {
        VersionSource source;
        source.versions = {{QStringLiteral("001"), 7}};
        auto known = feedFor(&source, QStringLiteral("001"));
        auto unknown = feedFor(&source, QStringLiteral("002"));
        QCOMPARE(known->version(), 7.0);
        QCOMPARE(unknown->version(), 0.0);
        // Another device id takes that device's entry at once.
        unknown->setDeviceId(QStringLiteral("001"));
        QCOMPARE(unknown->version(), 7.0);

        NoVersions other;
        auto none = feedFor(&other, QStringLiteral("001"));
        QCOMPARE(none->version(), 0.0);
        QVERIFY(FrameVersionHub::of(&other) == nullptr);
        // All feeds of one source share one hub.
        QCOMPARE(source.findChildren<FrameVersionHub*>().size(), 1);
    }

    void manyFramesBeforeATurnAreOneHandOverOfTheNewest()
    {
        VersionSource source;
        auto moving = feedFor(&source, QStringLiteral("001"));
        auto still = feedFor(&source, QStringLiteral("002"));
        QSignalSpy movingChanges(moving.get(), &FrameVersionFeed::versionChanged);
        QSignalSpy stillChanges(still.get(), &FrameVersionFeed::versionChanged);
        for (int frame = 0; frame < 10; ++frame)
            source.raise(QStringLiteral("001"));
        QCOMPARE(moving->version(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(moving->version(), 10.0, 5000);
        QCOMPARE(movingChanges.size(), 1);
        QCOMPARE(stillChanges.size(), 0);
        QCOMPARE(FrameVersionHub::of(&source)->deliveries(), 1);

        // A removed entry (the session ended) reads 0 again.
        source.drop(QStringLiteral("001"));
        QTRY_COMPARE_WITH_TIMEOUT(moving->version(), 0.0, 5000);
        QCOMPARE(stillChanges.size(), 0);
    }

    void aShownWindowTakesVersionsAtItsFrames()
    {
        QQuickWindow window;
        window.resize(64, 64);
        window.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&window, 5000), "the window was not exposed within 5 s");
        VersionSource source;
        auto feed = feedFor(&source, QStringLiteral("001"), &window);
        QSignalSpy frames(&window, &QQuickWindow::afterAnimating);
        QSignalSpy changes(feed.get(), &FrameVersionFeed::versionChanged);
        for (int frame = 0; frame < 5; ++frame)
            source.raise(QStringLiteral("001"));
        // The change asks the window for a frame; the version comes with it, not before.
        QCOMPARE(feed->version(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(feed->version(), 5.0, 5000);
        QVERIFY2(!frames.isEmpty(), "the version came without a frame of the window");
        QCOMPARE(changes.size(), 1);
        // Never more hand-overs than frames.
        for (int round = 0; round < 20; ++round) {
            source.raise(QStringLiteral("001"));
            source.raise(QStringLiteral("001"));
            QTest::qWait(5);
        }
        QTRY_COMPARE_WITH_TIMEOUT(feed->version(), 45.0, 5000);
        QVERIFY2(FrameVersionHub::of(&source)->deliveries() <= frames.size(),
                 qPrintable(QStringLiteral("%1 hand-overs for %2 frames")
                                .arg(FrameVersionHub::of(&source)->deliveries())
                                .arg(frames.size())));
    }

    void aFeedGoneMidwayIsNotTouched()
    {
        VersionSource source;
        auto first = feedFor(&source, QStringLiteral("001"));
        auto second = feedFor(&source, QStringLiteral("002"));
        // The first feed's change destroys the second, as a binding may destroy a card.
        connect(first.get(), &FrameVersionFeed::versionChanged, this, [&second] { second.reset(); });
        source.raise(QStringLiteral("001"));
        source.raise(QStringLiteral("002"));
        QTRY_COMPARE_WITH_TIMEOUT(first->version(), 1.0, 5000);
        QVERIFY(second == nullptr);
        // And the source may go before its feeds.
        auto orphan = std::make_unique<VersionSource>();
        auto feed = feedFor(orphan.get(), QStringLiteral("001"));
        orphan.reset();
        QVERIFY(feed->source() == nullptr);
    }
};

QTEST_MAIN(FrameVersionFeedTest)
#include "FrameVersionFeedTest.moc"
