// The driver inventory over fixture roots laid out as a Debian system is (rules folders, the
// usbmuxd unit, usbfs, the library folders, the kernel's module lists, /sys/module), with real
// listening sockets for usbmuxd and udevd; and once over this machine.
#include "usb/UsbDriverInventory.h"

#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavrin::test;

namespace {

// Names the module folder the fixture writes and is also handed to the inventory, so both use the
// same one.
constexpr char Release[] = "6.1.0-18-amd64";

// A listening Unix socket at a path below the fixture root, closed with the fixture.
class Listener {
public:
    // Takes SOCK_STREAM or SOCK_SEQPACKET. On any failure the descriptor ends as -1, which the
    // test reads through listening(), since a constructor has no result to return.
    Listener(const std::filesystem::path& path, int type)
    {
        // bind() creates the socket file but not the folders above it.
        std::filesystem::create_directories(path.parent_path());
        fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most 107 of the 108 bytes of sun_path; the zeroed structure supplies the
        // terminator. The fixture path must therefore stay within 107 bytes.
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        // Nothing here ever accepts. The kernel completes a client's connect() as long as the
        // small queue has room, which is enough to look like a running daemon.
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Listener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool listening() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The pieces a fixture system may have, by name.
struct FixtureSystem {
    explicit FixtureSystem(const QStringList& pieces)
    {
        for (const QString& piece : pieces)
            add(piece);
    }
    // The default text leaves an empty file, used for the pieces that are represented by a file's
    // presence alone.
    void file(const std::string& relative, const std::string& text = "")
    {
        const auto path = root.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // May also be called on a fixture already in use, to change the system between two refreshes.
    // A misspelt name fails the running test, but QFAIL leaves only this function, so the caller
    // carries on.
    void add(const QString& piece)
    {
        if (piece == "usbmuxd rules")
            file("lib/udev/rules.d/39-usbmuxd.rules");
        else if (piece == "usbmuxd unit")
            file("lib/systemd/system/usbmuxd.service");
        else if (piece == "usbmuxd listening")
            sockets.push_back(std::make_unique<Listener>(root.path() / "var/run/usbmuxd", SOCK_STREAM));
        else if (piece == "access rule")
            file("etc/udev/rules.d/69-tavrin-apple-usb.rules");
        else if (piece == "usbfs")
            std::filesystem::create_directories(root.path() / "dev/bus/usb/001");
        else if (piece == "libusb-0.1")
            file("lib/x86_64-linux-gnu/libusb-0.1.so.4");
        else if (piece == "udevd listening")
            sockets.push_back(std::make_unique<Listener>(root.path() / "run/udev/control", SOCK_SEQPACKET));
        else if (piece == "ipheth module")
            file(std::string("lib/modules/") + Release + "/modules.dep",
                 "kernel/drivers/net/usb/usbnet.ko.xz:\nkernel/drivers/net/usb/ipheth.ko.xz: kernel/drivers/net/usb/usbnet.ko.xz\n");
        else if (piece == "ipheth built in")
            file(std::string("lib/modules/") + Release + "/modules.builtin", "kernel/drivers/net/usb/ipheth.ko\n");
        else if (piece == "ipheth loaded")
            std::filesystem::create_directories(root.path() / "sys/module/ipheth");
        else
            QFAIL(qPrintable("unknown fixture piece " + piece));
    }
    // Points the inventory at the fixture folder and its kernel release instead of the running
    // system.
    platform::drivers::SystemRoots roots() const { return {root.path(), Release}; }

    // Declared before the sockets, so it is destroyed after them: the sockets are closed before
    // the folder that holds their files is given up.
    TempDir root;
    std::vector<std::unique_ptr<Listener>> sockets;
};

// The built-in variant of ipheth is left out, because the loadable module already provides it; a
// row of its own covers the other case.
const QStringList everything{"usbmuxd rules", "usbmuxd unit", "usbmuxd listening", "access rule", "usbfs",
                             "libusb-0.1", "udevd listening", "ipheth module", "ipheth loaded"};

// The statuses in row order, so a comparison checks the order of the rows as well.
QStringList statuses(const QVariantList& entries)
{
    QStringList list;
    for (const QVariant& row : entries)
        list << row.toMap().value("status").toString();
    return list;
}

// Works on its own copy of the list, so the shared one stays complete. A name that is not in the
// list removes nothing and raises no error.
QStringList without(QStringList pieces, const QStringList& removed)
{
    for (const QString& piece : removed)
        pieces.removeAll(piece);
    return pieces;
}

} // namespace

class UsbDriverInventoryTest : public QObject {
    Q_OBJECT

private slots:
    // The expected texts follow the fixed row order: Apple USB driver, usbmuxd, libusb-0.1,
    // AppleKmdfFilter, AppleLowerFilter, ipheth. The count is the number of rows flagged as
    // installed, which the status alone does not always show.
    void rowsFollowTheSystem_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("installedCount");
        // The two filter rows read as running even on an empty root, since Linux needs no such
        // driver. They make up the count of 2, which is the lowest value in this table.
        QTest::newRow("nothing") << QStringList{}
                                 << QStringList{"未安装", "未安装", "未安装", "运行中", "运行中", "未安装"} << 2;
        QTest::newRow("everything") << everything
                                    << QStringList{"已安装", "运行中", "运行中", "运行中", "运行中", "运行中"} << 6;
        QTest::newRow("daemons silent") << without(everything, {"usbmuxd listening", "udevd listening", "ipheth loaded"})
                                        << QStringList{"已安装", "已安装", "已安装", "运行中", "运行中", "已安装"} << 6;
        // A missing file changes the third row's status but not its installed flag, which follows
        // the access rule; the count stays at 6.
        QTest::newRow("runtime missing") << without(everything, {"libusb-0.1"})
                                         << QStringList{"已安装", "运行中", "文件缺失", "运行中", "运行中", "运行中"} << 6;
        QTest::newRow("device nodes missing") << without(everything, {"usbfs"})
                                              << QStringList{"已安装", "运行中", "文件缺失", "运行中", "运行中", "运行中"} << 6;
        // Now the rule itself is missing: the row is no longer installed although its files are
        // there, and the count drops to 5.
        QTest::newRow("rule missing, the rest there") << without(everything, {"access rule"})
                                                      << QStringList{"已安装", "运行中", "未安装", "运行中", "运行中", "运行中"} << 5;
        // The two filter rows plus ipheth give 3: a driver built into the kernel counts as
        // installed without any module file.
        QTest::newRow("module built in") << QStringList{"ipheth built in", "ipheth loaded"}
                                         << QStringList{"未安装", "未安装", "未安装", "运行中", "运行中", "运行中"} << 3;
        // Not installed outranks running: the socket answers, yet without the unit the row stays
        // not installed and the count stays at 2.
        QTest::newRow("service listening, not installed") << QStringList{"usbmuxd listening"}
                                                          << QStringList{"未安装", "未安装", "未安装", "运行中", "运行中", "未安装"} << 2;
    }

    void rowsFollowTheSystem()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, expected);
        QFETCH(int, installedCount);
        FixtureSystem system(pieces);
        // Checked first, so that a socket problem on the machine is not mistaken for a wrong
        // status.
        for (const auto& socket : system.sockets)
            QVERIFY2(socket->listening(), "a fixture socket could not listen");
        UsbDriverInventory inventory(nullptr, system.roots());
        QCOMPARE(statuses(inventory.entries()), expected);
        QCOMPARE(inventory.installedCount(), installedCount);
        // QMap returns its keys sorted, hence the alphabetical list. The comparison is exact: a
        // key added to or dropped from any row fails here.
        for (const QVariant& row : inventory.entries())
            QCOMPARE(row.toMap().keys(),
                     (QStringList{"category", "detail", "installed", "name", "running", "source", "status"}));
    }

    void theCaptureRowExplainsItself()
    {
        FixtureSystem missing(without(everything, {"libusb-0.1"}));
        // Index 2 is the libusb-0.1 row. The map is a copy, so it outlives the temporary inventory
        // it came from.
        QVariantMap row = UsbDriverInventory(nullptr, missing.roots()).entries().at(2).toMap();
        QCOMPARE(row.value("installed").toBool(), true);
        QCOMPARE(row.value("running").toBool(), false);
        QCOMPARE(row.value("detail").toString(), QStringLiteral("访问规则已安装，但系统文件不完整"));

        // udevd listens and the files are there, but the access rule is not: running, not installed.
        FixtureSystem noRule(without(everything, {"access rule"}));
        row = UsbDriverInventory(nullptr, noRule.roots()).entries().at(2).toMap();
        QCOMPARE(row.value("installed").toBool(), false);
        QCOMPARE(row.value("running").toBool(), true);
        // The installed flag is false and the running flag true; the status text follows the first
        // of them.
        QCOMPARE(row.value("status").toString(), QStringLiteral("未安装"));
        QCOMPARE(row.value("detail").toString(), QStringLiteral("未安装 Apple 设备访问规则 69-tavrin-apple-usb.rules"));

        FixtureSystem complete(everything);
        row = UsbDriverInventory(nullptr, complete.roots()).entries().at(2).toMap();
        QCOMPARE(row.value("detail").toString(), QStringLiteral("Apple 设备访问规则、USB 设备节点和 libusb-0.1 运行库齐全"));
        QCOMPARE(row.value("category").toString(), QStringLiteral("投屏过滤驱动"));
    }

    void namesAndSourcesOfTheRows()
    {
        // With no pieces at all, the details must say what is missing, while the filter row
        // explains why nothing is needed.
        FixtureSystem empty({});
        const QVariantList rows = UsbDriverInventory(nullptr, empty.roots()).entries();
        QStringList names;
        for (const QVariant& row : rows)
            names << row.toMap().value("name").toString();
        QCOMPARE(names, (QStringList{"Apple USB 设备驱动", "usbmuxd", "libusb-0.1", "AppleKmdfFilter", "AppleLowerFilter", "ipheth"}));
        QCOMPARE(rows.at(0).toMap().value("detail").toString(), QStringLiteral("未在系统 udev 规则目录中找到 39-usbmuxd.rules"));
        QCOMPARE(rows.at(1).toMap().value("detail").toString(), QStringLiteral("需要 usbmuxd 软件包"));
        QCOMPARE(rows.at(3).toMap().value("detail").toString(), QStringLiteral("Linux 无需此驱动：内核直接支持 Apple USB 设备"));
        QCOMPARE(rows.at(5).toMap().value("detail").toString(), QStringLiteral("Apple Mobile Device Ethernet"));
    }

    void everyRefreshEmitsAndRereads()
    {
        FixtureSystem system({});
        UsbDriverInventory inventory(nullptr, system.roots());
        // Connected after construction, so only the refreshes below are counted.
        QSignalSpy changes(&inventory, &UsbDriverInventory::entriesChanged);
        const QVariantList before = inventory.entries();
        inventory.refresh();
        inventory.refresh();
        // Both refreshes emit although nothing changed, so a receiver cannot take the signal as
        // proof of new content.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(inventory.entries(), before);
        system.add("usbmuxd rules");
        inventory.refresh();
        QCOMPARE(inventory.entries().at(0).toMap().value("status").toString(), QStringLiteral("已安装"));
        // The two filter rows plus the rules file just added.
        QCOMPARE(inventory.installedCount(), 3);
    }

    // The default roots read the real system, whose state is unknown here. Only the number of rows
    // is checked; their content is printed for the reader of the test log.
    void thisMachine()
    {
        UsbDriverInventory inventory;
        QCOMPARE(inventory.entries().size(), 6);
        for (const QVariant& row : inventory.entries()) {
            const QVariantMap entry = row.toMap();
            qInfo().noquote() << entry.value("name").toString() << "|" << entry.value("status").toString() << "|"
                              << entry.value("detail").toString();
        }
    }
};

// Creates a QCoreApplication without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(UsbDriverInventoryTest)
#include "UsbDriverInventoryTest.moc"
