// The device list on the 750 ms discovery cycle with 200 phones: an unchanged pass through
// `setDevices` and through the list-model sync must stay well under a millisecond and emit
// nothing, so views and controllers are not disturbed.
#include "support/BenchApplication.h"
#include "devices/DeviceListModel.h"
#include "devices/DeviceModel.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

namespace {

constexpr int phoneCount = 200;

QCoreApplication& application() { return tavrin::bench::application("device_list_benchmark"); }

QVariantList phones()
{
    QVariantList list;
    for (int i = 1; i <= phoneCount; ++i) {
        const QString udid = QStringLiteral("00008030-%1").arg(i, 16, 16, QLatin1Char('0'));
        list.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'))},
                                {QStringLiteral("udid"), udid},
                                {QStringLiteral("name"), QStringLiteral("Phone %1").arg(i)},
                                {QStringLiteral("osVersion"), QStringLiteral("17.4")},
                                {QStringLiteral("source"), QStringLiteral("USB")},
                                {QStringLiteral("group"), QStringLiteral("未分组")},
                                {QStringLiteral("state"), QStringLiteral("待投屏")},
                                {QStringLiteral("detail"), QString()},
                                {QStringLiteral("lockdownAccessible"), true},
                                {QStringLiteral("pairRecordPresent"), true},
                                {QStringLiteral("wallpaper"), 0},
                                {QStringLiteral("physicalInstanceId"),
                                 QStringLiteral("USB\\VID_05AC&PID_12A8\\") + QString(udid).remove(QLatin1Char('-'))},
                                {QStringLiteral("presence"), QStringLiteral("Present")},
                                {QStringLiteral("connectionEpoch"), QVariant::fromValue<quint64>(1)}});
    }
    return list;
}

void unchangedSetDevices(benchmark::State& state)
{
    application();
    DeviceModel model;
    const QVariantList list = phones();
    model.setDevices(list);
    QSignalSpy changed(&model, &DeviceModel::devicesChanged);
    for (auto _ : state)
        model.setDevices(list);
    if (changed.count() != 0)
        state.SkipWithError("an unchanged pass emitted devicesChanged");
}
BENCHMARK(unchangedSetDevices)->Unit(benchmark::kMicrosecond);

// Discovery builds new records every pass: equal in content, sharing no data with the last list.
void unchangedSetDevicesFreshRecords(benchmark::State& state)
{
    application();
    DeviceModel model;
    model.setDevices(phones());
    QSignalSpy changed(&model, &DeviceModel::devicesChanged);
    for (auto _ : state) {
        state.PauseTiming();
        const QVariantList fresh = phones();
        state.ResumeTiming();
        model.setDevices(fresh);
    }
    if (changed.count() != 0)
        state.SkipWithError("an unchanged pass emitted devicesChanged");
}
BENCHMARK(unchangedSetDevicesFreshRecords)->Unit(benchmark::kMicrosecond);

void unchangedListModelSync(benchmark::State& state)
{
    application();
    DeviceListModel model;
    const QVariantList list = phones();
    model.sync(list);
    int signalCount = 0;
    const auto count = [&signalCount] { ++signalCount; };
    QObject::connect(&model, &QAbstractItemModel::dataChanged, count);
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, count);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, count);
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, count);
    for (auto _ : state)
        model.sync(list);
    if (signalCount != 0)
        state.SkipWithError("an unchanged sync emitted model signals");
}
BENCHMARK(unchangedListModelSync)->Unit(benchmark::kMicrosecond);

// One phone's state changes per pass: the work a real change costs on top.
void oneStateChangePerPass(benchmark::State& state)
{
    application();
    DeviceModel model;
    QVariantList list = phones();
    model.setDevices(list);
    int pass = 0;
    for (auto _ : state) {
        QVariantMap phone = list.at(pass % phoneCount).toMap();
        phone.insert(QStringLiteral("state"), pass % 2 ? QStringLiteral("待投屏") : QStringLiteral("等待信任"));
        list[pass % phoneCount] = phone;
        model.setDevices(list);
        ++pass;
    }
}
BENCHMARK(oneStateChangePerPass)->Unit(benchmark::kMicrosecond);

} // namespace
