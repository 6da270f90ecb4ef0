// Discovery with 64 phones: one 750 ms scan cycle (the answer of a scan merged into the model,
// nothing changed), the 250 ms reconciliation when nothing changed, and the presence poll's walk
// of a device tree with 64 phones (plus the machine's own tree) with its change test.
#include "support/BenchApplication.h"
#include "devtree/SysfsFixture.h"

#include "devices/DeviceIdentityStore.h"
#include "devices/DeviceModel.h"
#include "devices/PhysicalPhoneEnumeration.h"
#include "devices/UsbDeviceDiscovery.h"
#include "shell/LocalConfigStore.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int phoneCount = 64;

QCoreApplication& application()
{
    QCoreApplication& app = tavrin::bench::application("discovery_benchmark");
    QStandardPaths::setTestModeEnabled(true);
    return app;
}

QString serial(int index)
{
    return QStringLiteral("00008110%1").arg(index, 16, 16, QLatin1Char('0')).toUpper();
}

QVariantList corePhones()
{
    QVariantList list;
    for (int i = 0; i < phoneCount; ++i)
        list.append(QVariantMap{{"udid", serial(i).insert(8, QLatin1Char('-'))},
                                {"name", QStringLiteral("Phone %1").arg(i)},
                                {"productType", "iPhone14,2"},
                                {"osVersion", "17.4"},
                                {"state", 4},
                                {"usbConnected", true},
                                {"pairRecordPresent", true},
                                {"lockdownAccessible", true},
                                {"status", "ready"}});
    return list;
}

QVariantList physicalPhones()
{
    QVariantList list;
    for (int i = 0; i < phoneCount; ++i)
        list.append(QVariantMap{{"udid", serial(i)},
                                {"name", "iPhone"},
                                {"instanceId", QStringLiteral("USB\\VID_05AC&PID_12A8\\") + serial(i)}});
    return list;
}

struct SeededDiscovery {
    SeededDiscovery() : ids(&config), discovery(nullptr, &model)
    {
        discovery.setIdentityStore(&ids);
        discovery.observePhysical(physicalPhones());
        discovery.applyScan(0, 0, core, {});
    }

    LocalConfigStore config;
    DeviceIdentityStore ids;
    DeviceModel model;
    UsbDeviceDiscovery discovery;
    const QVariantList core = corePhones();
};

void BM_ScanCycleWith64Phones(benchmark::State& state)
{
    application();
    SeededDiscovery seeded;
    for (auto _ : state)
        seeded.discovery.applyScan(0, 0, seeded.core, {});
    if (seeded.model.devices().size() != phoneCount)
        state.SkipWithError("the merge lost phones");
}
BENCHMARK(BM_ScanCycleWith64Phones)->Unit(benchmark::kMicrosecond);

void BM_UnchangedReconciliationWith64Phones(benchmark::State& state)
{
    application();
    SeededDiscovery seeded;
    for (auto _ : state)
        seeded.discovery.reconcilePresence();
}
BENCHMARK(BM_UnchangedReconciliationWith64Phones)->Unit(benchmark::kMicrosecond);

// One tick of the presence poll: the walk plus the change test against the previous list.
void pollTick(benchmark::State& state, const platform::devtree::DeviceTree& tree)
{
    PhysicalScanCounters first;
    const QVariantList previous = enumeratePhysicalPhones(tree, &first);
    for (auto _ : state) {
        PhysicalScanCounters counters;
        const QVariantList phones = enumeratePhysicalPhones(tree, &counters);
        benchmark::DoNotOptimize(phones == previous);
    }
    state.counters["phones"] = static_cast<double>(previous.size());
}

void BM_PresencePollTickWith64Phones(benchmark::State& state)
{
    tavrin::test::SysfsFixture fixture;
    for (int bus = 1; bus <= 4; ++bus) {
        fixture.addRootHub(bus, 16);
        for (int port = 1; port <= 16; ++port) {
            tavrin::test::FixtureDevice described;
            described.sysName = std::to_string(bus) + "-" + std::to_string(port);
            described.serial = serial((bus - 1) * 16 + port - 1).toStdString();
            fixture.addDevice(described);
        }
    }
    pollTick(state, fixture.tree());
}
BENCHMARK(BM_PresencePollTickWith64Phones)->Unit(benchmark::kMicrosecond);

void BM_PresencePollTickOnThisMachine(benchmark::State& state)
{
    pollTick(state, platform::devtree::DeviceTree());
}
BENCHMARK(BM_PresencePollTickOnThisMachine)->Unit(benchmark::kMicrosecond);

} // namespace
