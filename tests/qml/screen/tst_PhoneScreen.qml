import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes

// Layers, badge, steps and the picture of the phone screen, by its state word and workflow status.
Item {
    id: root
    width: 400
    height: 400

    Component {
        id: screenComponent
        PhoneScreen {
            width: 300
            height: 300
            deviceState: ""
        }
    }

    TestCase {
        id: testCase
        name: "PhoneScreen"
        when: windowShown

        function init() {
            // A picture whose size is bound to what it reports must not re-read it while resized.
            failOnWarning(/Binding loop/)
            keyMappingsBackend.fakeClear()
        }

        function makeScreen(props) {
            const screen = createTemporaryObject(screenComponent, root, props)
            verify(screen !== null, "the phone screen was not created")
            return screen
        }

        function steps(screen) {
            return screen.displayWorkflowSteps.map(s => s.title + ":" + s.status + ":" + s.state)
        }

        function test_stateWords_data() {
            const given = [{ title: "连接", status: "已连接", state: "done" }]
            return [
                { tag: "仅投屏", state: "仅投屏", status: {}, layer: "live", badge: "仅投屏", badgeColour: "#e3efff", bar: "bottom" },
                { tag: "可控制", state: "可控制", status: {}, layer: "live", badge: "可控制", badgeColour: "#d9f8e6", bar: "none" },
                { tag: "可控制 with steps given", state: "可控制", status: {}, steps: given, layer: "live", badge: "可控制", badgeColour: "#d9f8e6", bar: "none" },
                { tag: "控制准备中", state: "控制准备中", status: {}, layer: "live", badge: "准备控制", badgeColour: "#e3efff", bar: "bottom" },
                { tag: "待投屏 without a phase key", state: "待投屏", status: {}, layer: "pending", bar: "centred" },
                { tag: "待投屏 with the empty phase", state: "待投屏", status: { phase: "" }, layer: "pending", bar: "bottom" },
                { tag: "等待信任", state: "等待信任", status: { phase: "UserAction" }, layer: "pending", bar: "centred" },
                { tag: "通信异常", state: "通信异常", status: { phase: "Checking" }, layer: "pending", bar: "centred" },
                { tag: "投屏准备中", state: "投屏准备中", status: { phase: "Casting" }, layer: "pending", bar: "centred" },
                { tag: "停止中", state: "停止中", status: { phase: "Casting" }, layer: "pending", bar: "bottom" },
                { tag: "连接中断", state: "连接中断", status: {}, layer: "error", bar: "none" },
                { tag: "Failed over 投屏准备中", state: "投屏准备中", status: { phase: "Failed" }, layer: "error", bar: "none" },
                { tag: "Failed over 已连接", state: "已连接", status: { phase: "Failed" }, layer: "error", bar: "none" },
                { tag: "Failed keeps 仅投屏 live", state: "仅投屏", status: { phase: "Failed" }, layer: "live", badge: "仅投屏", badgeColour: "#e3efff", bar: "bottom" },
                { tag: "已连接", state: "已连接", status: {}, layer: "none", bar: "bottom" },
                { tag: "empty state", state: "", status: {}, layer: "none", bar: "none" },
                { tag: "empty state with steps given", state: "", status: {}, steps: given, layer: "none", bar: "bottom" },
                { tag: "null status", state: "待投屏", status: null, layer: "pending", bar: "centred" }
            ]
        }

        function test_stateWords(data) {
            const screen = makeScreen({ deviceState: data.state, workflowStatus: data.status,
                                        workflowSteps: data.steps || [] })
            const live = Probes.named(testCase, screen, "liveLayer")
            // The pending and error screens exist only while shown.
            const pendingScreen = Probes.named(testCase, screen, "pendingLayer").item
            const errorScreen = Probes.named(testCase, screen, "errorLayer").item
            const badge = Probes.named(testCase, screen, "stateBadge")
            // So is the workflow strip.
            const bar = Probes.named(testCase, screen, "workflowLayer").item
            const barAt = bar === null ? null : bar.mapToItem(screen, 0, 0)
            compare(live.visible, data.layer === "live")
            compare(pendingScreen !== null && pendingScreen.visible, data.layer === "pending")
            compare(errorScreen !== null && errorScreen.visible, data.layer === "error")
            compare(pendingScreen !== null || errorScreen !== null, data.layer === "pending" || data.layer === "error")
            compare(badge.visible, data.layer === "live")
            if (data.badge !== undefined) {
                compare(badge.text, data.badge)
                compare(String(badge.color), data.badgeColour)
                compare(badge.height, 22)
                verify(badge.textWidth > 0, "the badge measured no text")
                compare(badge.width, badge.textWidth + 14)
            }
            compare(bar !== null && bar.visible, data.bar !== "none")
            compare(bar !== null, data.bar !== "none")
            if (data.bar === "centred") {
                verify(bar.centered)
                compare(barAt.x, 0)
                compare(bar.width, 300)
                compare(bar.height, bar.implicitHeight)
                compare(barAt.y, (300 - bar.height) / 2)
                verify(!pendingScreen.showGuidance)
            } else if (data.bar === "bottom") {
                verify(!bar.centered)
                compare(barAt.x, 7)
                compare(bar.width, 286)
                compare(bar.height, bar.implicitHeight)
                compare(barAt.y, 300 - bar.height - 4)
            }
            if (data.layer === "pending")
                compare(pendingScreen.showGuidance, data.bar !== "centred")
            if (data.layer === "error")
                compare(Probes.named(testCase, errorScreen, "errorWorkflow").visible, true)
        }

        function test_derivedSteps_data() {
            const ok = "连接:已连接:done"
            return [
                { tag: "等待信任", state: "等待信任", status: {}, index: 0, expected: "连接:待授权:action" },
                { tag: "通信异常", state: "通信异常", status: {}, index: 0, expected: "连接:待恢复:action" },
                { tag: "device gone", state: "待投屏", status: { devicePresent: false }, index: 0, expected: "连接:已断开:failed" },
                { tag: "连接中断 without devicePresent", state: "连接中断", status: {}, index: 0, expected: "连接:已断开:failed" },
                { tag: "连接中断 with devicePresent", state: "连接中断", status: { devicePresent: true }, index: 0, expected: ok },
                { tag: "connected", state: "待投屏", status: {}, index: 0, expected: ok },
                { tag: "devicePresent false while 仅投屏", state: "仅投屏", status: { devicePresent: false }, index: 0, expected: "连接:已断开:failed" },
                { tag: "projecting", state: "仅投屏", status: { devicePresent: false }, index: 1, expected: "投屏:投屏中:done" },
                { tag: "Casting", state: "投屏准备中", status: { phase: "Casting" }, index: 1, expected: "投屏:启动中:active" },
                { tag: "cast Failed", state: "连接中断", status: { phase: "Failed" }, index: 1, expected: "投屏:失败:failed" },
                { tag: "cast waiting", state: "待投屏", status: {}, index: 1, expected: "投屏:等待中:waiting" },
                { tag: "driver while projecting", state: "控制准备中", status: {}, index: 2, expected: "驱动:已就绪:done" },
                { tag: "driverReady true", state: "待投屏", status: { driverReady: true }, index: 2, expected: "驱动:已就绪:done" },
                { tag: "driverReady truthy but not true", state: "待投屏", status: { driverReady: 1 }, index: 2, expected: "驱动:检查中:active" },
                { tag: "Installing", state: "待投屏", status: { phase: "Installing" }, index: 2, expected: "驱动:安装中:active" },
                { tag: "Recovering", state: "待投屏", status: { phase: "Recovering" }, index: 2, expected: "驱动:重连中:active" },
                { tag: "ReDetecting", state: "待投屏", status: { phase: "ReDetecting" }, index: 2, expected: "驱动:重连中:active" },
                { tag: "driver Failed", state: "连接中断", status: { phase: "Failed" }, index: 2, expected: "驱动:未确认:waiting" },
                { tag: "driver checking", state: "待投屏", status: {}, index: 2, expected: "驱动:检查中:active" },
                { tag: "too old whatever the phase", state: "待投屏", status: { phase: "Controlling", message: "iPhone 版本过低，无法控制" }, index: 3, expected: "控制:不支持:failed" },
                { tag: "ProjectionOnly with WDA", state: "仅投屏", status: { phase: "ProjectionOnly", message: "缺少 WDA 组件" }, index: 3, expected: "控制:需组件:action" },
                { tag: "ProjectionOnly", state: "仅投屏", status: { phase: "ProjectionOnly", message: "仅投屏模式" }, index: 3, expected: "控制:待配置:action" },
                { tag: "Controlling", state: "仅投屏", status: { phase: "Controlling" }, index: 3, expected: "控制:建立中:active" },
                { tag: "控制准备中", state: "控制准备中", status: {}, index: 3, expected: "控制:建立中:active" },
                { tag: "UserAction", state: "等待信任", status: { phase: "UserAction" }, index: 3, expected: "控制:待操作:action" },
                { tag: "control Failed", state: "连接中断", status: { phase: "Failed" }, index: 3, expected: "控制:未开始:waiting" },
                { tag: "control waiting", state: "待投屏", status: {}, index: 3, expected: "控制:等待中:waiting" }
            ]
        }

        function test_derivedSteps(data) {
            const screen = makeScreen({ deviceState: data.state, workflowStatus: data.status })
            const shown = steps(screen)
            compare(shown.length, 4)
            compare(shown.map(s => s.split(":")[0]), ["连接", "投屏", "驱动", "控制"])
            compare(shown[data.index], data.expected)
        }

        function test_stepsGivenOrNot() {
            const given = [{ title: "甲", status: "乙", state: "done" }]
            compare(steps(makeScreen({ deviceState: "待投屏", workflowSteps: given })), ["甲:乙:done"])
            compare(steps(makeScreen({ deviceState: "待投屏", workflowSteps: "不是列表" })).length, 4)
            compare(steps(makeScreen({ deviceState: "可控制" })), [])
            compare(steps(makeScreen({ deviceState: "" })), [])
        }

        function test_pendingTexts_data() {
            return [
                { tag: "UserAction", state: "等待信任", status: { phase: "UserAction" }, title: "等待必要的手机操作", subtitle: "" },
                { tag: "Installing", state: "通信异常", status: { phase: "Installing" }, title: "正在安装驱动", subtitle: "请检查驱动并重新连接手机" },
                { tag: "Controlling", state: "投屏准备中", status: { phase: "Controlling" }, title: "正在连接控制", subtitle: "正在等待手机画面…" },
                { tag: "通信异常", state: "通信异常", status: {}, title: "Apple 通信未就绪", subtitle: "请检查驱动并重新连接手机" },
                { tag: "投屏准备中", state: "投屏准备中", status: {}, title: "正在连接投屏", subtitle: "正在等待手机画面…" },
                { tag: "停止中", state: "停止中", status: {}, title: "正在停止投屏", subtitle: "正在恢复 USB 连接…" },
                { tag: "a message wins", state: "停止中", status: { message: "正在释放会话" }, title: "正在停止投屏", subtitle: "正在释放会话" },
                { tag: "待投屏", state: "待投屏", status: {}, title: "", subtitle: "" }
            ]
        }

        function test_pendingTexts(data) {
            const screen = makeScreen({ deviceState: data.state, workflowStatus: data.status })
            const pendingScreen = Probes.named(testCase, screen, "pendingScreen")
            compare(pendingScreen.statusTitle, data.title)
            compare(pendingScreen.statusSubtitle, data.subtitle)
            compare(pendingScreen.awaitingTrust, data.state === "等待信任")
        }

        // The pending and error screens come and go with the state, made anew with what holds now.
        function test_screensFollowStateChanges() {
            const screen = makeScreen({ deviceState: "等待信任", workflowStatus: {} })
            const pendingLayer = Probes.named(testCase, screen, "pendingLayer")
            const errorLayer = Probes.named(testCase, screen, "errorLayer")
            const workflowLayer = Probes.named(testCase, screen, "workflowLayer")
            verify(pendingLayer.item.awaitingTrust)
            compare(errorLayer.item, null)
            verify(workflowLayer.item.centered)
            screen.deviceState = "仅投屏"
            compare([pendingLayer.item, errorLayer.item], [null, null])
            verify(!workflowLayer.item.centered)
            compare(workflowLayer.item.steps[1].status, "投屏中")
            screen.deviceState = "可控制"
            compare(workflowLayer.item, null)
            screen.errorDetail = "会话结束"
            screen.deviceState = "连接中断"
            compare(pendingLayer.item, null)
            compare(workflowLayer.item, null)
            compare(errorLayer.item.detail, "会话结束")
            screen.deviceState = "待投屏"
            compare(errorLayer.item, null)
            verify(!pendingLayer.item.awaitingTrust)
            verify(pendingLayer.item.visible)
            compare(workflowLayer.item.steps[1].status, "等待中")
        }

        function test_errorDetail() {
            const screen = makeScreen({ deviceState: "连接中断", workflowStatus: { message: "流程消息" } })
            const errorScreen = Probes.named(testCase, screen, "errorScreen")
            compare(errorScreen.detail, "流程消息")
            screen.errorDetail = "<i>会话结束</i>"
            compare(errorScreen.detail, "<i>会话结束</i>")
            compare(Probes.named(testCase, errorScreen, "errorNotes").detail, "<i>会话结束</i>")
        }

        function test_selectionMark() {
            const screen = makeScreen({ deviceState: "待投屏", selected: true })
            const layer = Probes.named(testCase, screen, "selectionLayer")
            const mark = layer.item
            compare(mark.objectName, "selectionMark")
            compare(mark.mapToItem(screen, 0, 0), Qt.point(300 - 21 - 9, 9))
            compare([mark.width, mark.height], [21, 21])
            compare(String(mark.color), "#317cf4")
            compare(Probes.colorAt(testCase, screen, 300 - 9 - 3, 9 + 10), "#317cf4")
            screen.selected = false
            compare(layer.item, null)
            screen.selected = true
            verify(layer.item.visible)
        }

        // A 100 x 200 frame in a 300 x 300 screen: painted 150 x 300, centred, dark bars each side.
        function test_pictureCentredWithBars() {
            testBed.setFrame("probe", 100, 200, "#ff0000")
            const screen = makeScreen({ deviceState: "仅投屏", frameSource: "image://usbframe/probe?v=1" })
            const picture = Probes.named(testCase, screen, "livePicture")
            compare(picture.status, Image.Ready)
            compare(picture.paintedWidth, 150)
            compare(picture.paintedHeight, 300)
            verify(!picture.cache)
            verify(!picture.asynchronous)
            verify(!picture.mipmap)
            verify(picture.smooth)
            compare(picture.fillMode, Image.PreserveAspectFit)
            compare(picture.sourceSize, Qt.size(100, 200))
            compare(Probes.colorAt(testCase, screen, 150, 150), "#ff0000")
            compare(Probes.colorAt(testCase, screen, 77, 150), "#ff0000")
            compare(Probes.colorAt(testCase, screen, 30, 150), "#080d17")
            compare(Probes.colorAt(testCase, screen, 270, 150), "#080d17")
            // A new version of the URL loads the provider's newest frame at once.
            testBed.setFrame("probe", 100, 200, "#00ff00")
            screen.frameSource = "image://usbframe/probe?v=2"
            compare(Probes.colorAt(testCase, screen, 150, 150), "#00ff00")
        }

        // A screen drawn at a scale asks for its picture at the size it is drawn: the provider's
        // reduced copy, painted over the same area as the full frame and put on screen unfiltered
        // when it is drawn 1:1; at scale 0 the full frame, smoothly scaled. A frame smaller than
        // the drawn size is not enlarged by the provider and is scaled smoothly. A new screen's
        // first request already asks at the drawn size: the full frame is never fetched first.
        function test_pictureAskedAtTheDrawnSize_data() {
            return [
                { tag: "card at half size", frame: [600, 1200], scale: 0.5, asked: Qt.size(150, 150),
                  loaded: Qt.size(75, 150), smooth: false, requests: ["150x150"] },
                { tag: "card at full size", frame: [600, 1200], scale: 1, asked: Qt.size(300, 300),
                  loaded: Qt.size(150, 300), smooth: false, requests: ["300x300"] },
                { tag: "full frame", frame: [600, 1200], scale: 0, asked: Qt.size(600, 1200),
                  loaded: Qt.size(600, 1200), smooth: true, requests: ["-1x-1"] },
                { tag: "frame smaller than the card", frame: [100, 200], scale: 1, asked: Qt.size(300, 300),
                  loaded: Qt.size(100, 200), smooth: true, requests: ["300x300"] }
            ]
        }
        function test_pictureAskedAtTheDrawnSize(data) {
            testBed.setFrame("sized", data.frame[0], data.frame[1], "#3366cc")
            testBed.forgetFrameRequests()
            const screen = makeScreen({ deviceState: "仅投屏", pictureScale: data.scale,
                                        frameSource: "image://usbframe/sized?v=1" })
            const picture = Probes.named(testCase, screen, "livePicture")
            compare(picture.status, Image.Ready)
            compare(testBed.frameRequests("sized"), data.requests)
            compare(picture.sourceSize, data.asked)
            compare(Qt.size(picture.implicitWidth, picture.implicitHeight), data.loaded)
            compare(picture.paintedWidth, 150)
            compare(picture.paintedHeight, 300)
            compare(picture.smooth, data.smooth)
            compare(Probes.colorAt(testCase, screen, 150, 150), "#3366cc")
            compare(Probes.colorAt(testCase, screen, 30, 150), "#080d17")
        }

        // A card drawn at half size, at a fractional place: its picture, reduced to 75 x 150 pixels,
        // goes on screen 1:1 and the dark bars meet it with no pixel left out or painted twice.
        function test_cardPictureMeetsItsBars() {
            testBed.setFrame("bars", 600, 1200, "#3366cc")
            const card = createTemporaryQmlObject("import QtQuick; Item { x: 20.3; y: 10; scale: 0.5; "
                                                  + "transformOrigin: Item.TopLeft }", root)
            const screen = createTemporaryObject(screenComponent, card, {
                deviceState: "仅投屏", pictureScale: 0.5, frameSource: "image://usbframe/bars?v=1" })
            const picture = Probes.named(testCase, screen, "livePicture")
            compare(Qt.size(picture.implicitWidth, picture.implicitHeight), Qt.size(75, 150))
            verify(!picture.smooth)
            const image = grabImage(root)
            let row = ""
            for (let x = 18; x < 20 + 150 + 3; ++x) {
                const colour = String(image.pixel(x, 10 + 75))
                row += colour === "#3366cc" ? "p" : colour === "#080d17" ? "b" : "?"
            }
            verify(/^\?*b+p{75}b+\?*$/.test(row), row)
            compare(row.indexOf("b"), 20 - 18)
            compare(row.lastIndexOf("b"), 20 + 150 - 1 - 18)
        }

        function test_noFrameShowsBackdrop() {
            const screen = makeScreen({ deviceState: "仅投屏", touchEnabled: true, keyboardDeviceId: "d1" })
            compare(Probes.colorAt(testCase, screen, 150, 200), "#080d17")
            compare(screen.keyboardTargetId, "")
            compare(screen.touchPoint(150, 150), null)
        }

        function test_keyboardTarget() {
            testBed.setFrame("kb", 100, 200, "#ffffff")
            const screen = makeScreen({ deviceState: "可控制", frameSource: "image://usbframe/kb?v=1",
                                        touchEnabled: true, keyboardDeviceId: "kb" })
            compare(screen.keyboardTargetId, "kb")
            const cases = [["touchEnabled", false], ["deviceState", "待投屏"], ["visible", false],
                           ["enabled", false], ["frameSource", ""]]
            for (const [name, value] of cases) {
                const before = screen[name]
                keyMappingsBackend.fakeClear()
                screen[name] = value
                compare(screen.keyboardTargetId, "", name)
                compare(keyMappingsBackend.fakeReleased(), ["kb"], name)
                screen[name] = before
                compare(screen.keyboardTargetId, "kb", name)
            }
        }

        function test_focusOnDownAndReleaseOnFocusLoss() {
            testBed.setFrame("kb", 100, 200, "#ffffff")
            const screen = makeScreen({ deviceState: "可控制", frameSource: "image://usbframe/kb?v=1",
                                        touchEnabled: true, keyboardDeviceId: "kb" })
            const other = createTemporaryQmlObject("import QtQuick; Item { focus: true }", root)
            mousePress(screen, 150, 150)
            verify(screen.activeFocus, "the down did not take the focus")
            mouseRelease(screen, 150, 150)
            keyMappingsBackend.fakeClear()
            other.forceActiveFocus()
            compare(keyMappingsBackend.fakeReleased(), ["kb"])
        }
    }
}
