import QtQuick
import Tavrin_iPhone

// The phone screens on a desktop: a gallery of every state word at card or window size, or one
// touchable phone whose touches are printed for the desktop test. In the drag mode the key "D"
// destroys the phone screen (keys reach the window's root, the phone screen handles none). The mode
// "other" is an empty window of another process, for taking the activation away mid-drag.
Window {
    id: host
    title: hostMode === "other" ? "其他窗口" : "手机画面"
    visible: true
    color: "#eef2f8"
    width: hostMode === "other" ? 300 : hostMode === "drag" ? 400 : (hostScale === "card" ? 1180 : 1340)
    height: hostMode === "other" ? 200 : hostMode === "drag" ? 860 : (hostScale === "card" ? 820 : 740)

    readonly property string frameUrl: "image://usbframe/phone?v=1"
    readonly property string longDetail: "USB 投屏会话已结束：设备在传输画面时断开了连接，可能是数据线松动、手机锁屏或系统回收了 USB 配置。请重新插拔数据线，解锁手机后点击重试；如果多次失败，请打开连接诊断查看 usbmuxd 与 lockdown 的详细记录。"
    readonly property string pathDetail: "/var/lib/tavrin/sessions/00008101-000A1D2E3F4G5H6I/stream-failure-0000000000000000000000.log"

    readonly property var cases: [
        { state: "仅投屏", frame: true, status: { phase: "Controlling", message: "正在连接 WDA 控制组件" } },
        { state: "可控制", frame: true, selected: true, status: { phase: "Ready" } },
        { state: "控制准备中", frame: true, status: { phase: "Controlling", message: "正在建立控制连接" } },
        { state: "待投屏", status: {} },
        { state: "等待信任", status: { phase: "UserAction", message: "请在手机上点按“信任”并输入密码" } },
        { state: "通信异常", status: { phase: "" } },
        { state: "投屏准备中", status: { phase: "Casting", message: "正在启动 USB 投屏…", driverReady: true } },
        { state: "停止中", status: { phase: "Casting", message: "正在停止投屏并恢复 USB 配置…" } },
        { state: "连接中断", detail: host.longDetail, status: { devicePresent: false } },
        { state: "投屏准备中", detail: host.pathDetail, status: { phase: "Failed", message: "驱动未就绪" } },
        { state: "已连接", status: { phase: "ProjectionOnly", message: "未安装 WDA，仅投屏" } },
        { state: "", status: {} }
    ]
    readonly property int perPage: hostScale === "card" ? 12 : 4
    readonly property var pageCases: cases.slice(hostPage * perPage, hostPage * perPage + perPage)

    Grid {
        visible: hostMode === "gallery"
        x: 10
        y: 10
        columns: hostScale === "card" ? 6 : 4
        spacing: 10

        Repeater {
            model: host.pageCases

            Rectangle {
                id: cell
                required property var modelData
                width: hostScale === "card" ? 184 : 326
                height: hostScale === "card" ? 394 : 700
                color: "#dce3ee"
                radius: 11

                PhoneScreen {
                    anchors.fill: parent
                    anchors.margins: 2
                    deviceState: cell.modelData.state
                    frameSource: cell.modelData.frame === true ? host.frameUrl : ""
                    selected: cell.modelData.selected === true
                    errorDetail: cell.modelData.detail || ""
                    workflowStatus: cell.modelData.status
                    touchEnabled: cell.modelData.state === "可控制"
                    keyboardDeviceId: "phone"
                    openOnDoubleClick: hostScale === "card"
                }
            }
        }
    }

    Item {
        id: dragRoot
        visible: hostMode === "drag"
        anchors.fill: parent
        focus: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_D) {
                phoneLoader.active = false
                console.info("destroyed")
            }
        }

        Loader {
            id: phoneLoader
            active: hostMode === "drag"
            x: 5
            y: 5
            width: 390
            height: 845
            sourceComponent: PhoneScreen {
                deviceState: "可控制"
                frameSource: host.frameUrl
                touchEnabled: true
                keyboardDeviceId: "phone"
                onTouchInput: (action, x, y) => console.info("touch " + action + " " + x.toFixed(3) + " " + y.toFixed(3))
            }
        }
    }

    onActiveChanged: console.info("active " + active)
}
