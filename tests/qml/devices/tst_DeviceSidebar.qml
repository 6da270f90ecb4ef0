import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Phones.js" as Phones
import "../support/Probes.js" as Probes
import "WallReset.js" as Wall

// The sidebar: search written on every change, its layout, and vertical scrolling only.
Item {
    id: root
    width: 600
    height: 500

    DeviceWallUi { id: wallUi }
    DeviceSidebar { id: sidebar; ui: wallUi; width: 264; height: 500 }

    TestCase {
        name: "DeviceSidebar"
        when: windowShown

        function init() {
            Wall.reset(testBed, devicesBackend, settingsBackend, wallUi,
                       [Phones.usbPhone("001", "待投屏"), Phones.usbPhone("002", "待投屏"), Phones.airPlaySender("003", "已连接", "客厅")])
            const field = Probes.named(this, sidebar, "deviceSearch")
            field.text = ""
        }

        function test_layout() {
            const field = Probes.named(this, sidebar, "deviceSearch")
            compare(sidebar.implicitWidth, 264)
            compare(field.width, 232)
            compare(field.height, 34)
            compare(field.placeholderText, "⌕  搜索设备编号 / 名称")
            compare(field.mapToItem(sidebar, 0, 0), Qt.point(16, 16))
            const actions = Probes.named(this, sidebar, "quickActions")
            compare(actions.width, 232)
            compare(actions.y, field.height + 14)
            compare(String(sidebar.color), "#f6f8fc")
            wallUi.darkMode = true
            compare(String(sidebar.color), "#1c2533")
            compare(Probes.named(this, sidebar, "groupSelector").width, 232)
        }

        function test_searchOnEveryKey() {
            const field = Probes.named(this, sidebar, "deviceSearch")
            field.forceActiveFocus()
            keyClick(Qt.Key_0)
            compare(devicesBackend.searchText, "0")
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_3)
            compare(devicesBackend.searchText, "003")
            compare(devicesBackend.visibleDevices.map(d => d.id), ["003"])
            keyClick(Qt.Key_Backspace)
            compare(devicesBackend.searchText, "00")
            compare(devicesBackend.visibleDevices.length, 3)
            // Names match too, ignoring case; a miss leaves the sidebar as it was.
            field.text = "客厅"
            compare(devicesBackend.visibleDevices.map(d => d.id), ["003"])
            field.text = "nothing"
            compare(devicesBackend.visibleDevices.length, 0)
            field.text = ""
            compare(devicesBackend.searchText, "")
            compare(devicesBackend.visibleDevices.length, 3)
        }

        function test_hiddenKeepsTheSearch() {
            Probes.named(this, sidebar, "deviceSearch").text = "002"
            sidebar.visible = false
            compare(devicesBackend.searchText, "002")
            sidebar.visible = true
        }

        function test_scrollsVerticallyOnly() {
            sidebar.height = 300
            const scroll = Probes.named(this, sidebar, "sidebarScroll")
            const flick = scroll.contentItem
            verify(flick.contentHeight > flick.height)
            compare(flick.contentWidth, flick.width)
            mouseWheel(sidebar, 100, 150, 0, -240)
            tryVerify(() => flick.contentY > 0, 3000, "the sidebar did not scroll")
            compare(flick.contentX, 0)
            sidebar.height = 500
        }
    }
}
