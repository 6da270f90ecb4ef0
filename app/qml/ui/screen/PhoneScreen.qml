import QtQuick
import Tavrin_iPhone

// One phone's screen area: by its state word the live picture with a badge, the pending screen or
// the error screen, the workflow steps over them and the selection mark; a pointer area on top
// turns left-button presses, moves and releases into touches normalised to the painted picture.
// Every "down" that leaves gets exactly one "up", whatever ends the gesture.
Item {
    id: screen

    required property string deviceState
    property bool selected: false
    property string frameSource: ""
    property string errorDetail: ""
    property var workflowStatus: ({})
    property var workflowSteps: []
    property bool touchEnabled: false
    property string keyboardDeviceId: ""
    // Cards keep the double click for opening the phone's own window, so their presses wait.
    property bool openOnDoubleClick: false
    // Above 0, the picture is asked at the screen's size times this scale (the size a card of the
    // wall is drawn at): the provider hands a copy reduced once per frame, instead of the renderer
    // reducing the phone's full frame at every paint. At 0 the full frame is shown.
    property real pictureScale: 0
    // Whether the dark layer under the picture is painted here; false where what lies beneath
    // paints it in this colour (a card's tile on the software renderer).
    property bool paintsDarkLayer: true
    readonly property color darkLayerColor: "#080d17"

    readonly property var safeWorkflowStatus: workflowStatus === null || workflowStatus === undefined ? ({}) : workflowStatus
    readonly property var safeWorkflowSteps: Array.isArray(workflowSteps) ? workflowSteps : []
    readonly property string statusPhase: textOf(safeWorkflowStatus.phase)
    readonly property string statusMessage: textOf(safeWorkflowStatus.message)
    readonly property var displayWorkflowSteps: safeWorkflowSteps.length > 0 ? safeWorkflowSteps : derivedSteps()
    readonly property bool live: deviceState === "仅投屏" || deviceState === "可控制" || deviceState === "控制准备中"
    readonly property bool pending: deviceState === "待投屏" || deviceState === "等待信任" || deviceState === "通信异常"
                                    || deviceState === "投屏准备中" || deviceState === "停止中"
    readonly property bool interrupted: deviceState === "连接中断" || (statusPhase === "Failed" && !live)
    // A status without a phase at all still centres its steps; a phase of the empty text does not.
    readonly property bool centeredWorkflow: pending && !interrupted && deviceState !== "停止中"
                                             && !(safeWorkflowStatus.phase !== undefined && statusPhase === "")
                                             && displayWorkflowSteps.length > 0
    // The badge's and the workflow strip's pictures (null while not made), for a group that draws
    // them.
    readonly property Item badgePicture: badge
    readonly property Item workflowPanelPicture: workflowLayer.item ? (workflowLayer.item as WorkflowStatusBar).panelPicture : null
    readonly property Item workflowStepPicture: workflowLayer.item ? (workflowLayer.item as WorkflowStatusBar).stepPicture : null
    readonly property string keyboardTargetId: touchEnabled && live && visible && enabled && frameSource !== ""
                                               ? keyboardDeviceId : ""

    // Gesture state, written only here.
    property bool touchDown: false
    property bool pendingTouch: false
    property bool touchGestureSent: false
    property real pressX: 0
    property real pressY: 0
    property real lastTouchX: 0
    property real lastTouchY: 0

    readonly property bool windowActive: Window.active
    // The platform's double-click interval and distance and its drag-start distance.
    readonly property var styleHints: Qt.styleHints

    signal touchInput(string action, real x, real y)
    signal activated(bool additive)
    signal contextRequested(real x, real y)
    signal retryRequested()
    signal openWindowRequested()

    function textOf(value) {
        return value === null || value === undefined ? "" : String(value)
    }

    function step(title, status, state) {
        return { "title": title, "status": status, "state": state }
    }

    function derivedSteps() {
        const state = deviceState
        if (state === "" || state === "可控制")
            return []
        const status = safeWorkflowStatus
        const phase = statusPhase
        const message = statusMessage
        const projecting = state === "仅投屏" || state === "控制准备中"
        const connected = status.devicePresent !== undefined ? Boolean(status.devicePresent) : state !== "连接中断"
        const tooOld = message.indexOf("iPhone 版本过低") >= 0

        let connect
        if (state === "等待信任") connect = step("连接", "待授权", "action")
        else if (state === "通信异常") connect = step("连接", "待恢复", "action")
        else if (!connected) connect = step("连接", "已断开", "failed")
        else connect = step("连接", "已连接", "done")

        let cast
        if (projecting) cast = step("投屏", "投屏中", "done")
        else if (phase === "Casting") cast = step("投屏", "启动中", "active")
        else if (phase === "Failed") cast = step("投屏", "失败", "failed")
        else cast = step("投屏", "等待中", "waiting")

        let driver
        if (projecting || status.driverReady === true) driver = step("驱动", "已就绪", "done")
        else if (phase === "Installing") driver = step("驱动", "安装中", "active")
        else if (phase === "Recovering" || phase === "ReDetecting") driver = step("驱动", "重连中", "active")
        else if (phase === "Failed") driver = step("驱动", "未确认", "waiting")
        else driver = step("驱动", "检查中", "active")

        let control
        if (tooOld) control = step("控制", "不支持", "failed")
        else if (phase === "ProjectionOnly") control = step("控制", message.indexOf("WDA") >= 0 ? "需组件" : "待配置", "action")
        else if (phase === "Controlling" || state === "控制准备中") control = step("控制", "建立中", "active")
        else if (phase === "UserAction") control = step("控制", "待操作", "action")
        else if (phase === "Failed") control = step("控制", "未开始", "waiting")
        else control = step("控制", "等待中", "waiting")

        return [connect, cast, driver, control]
    }

    function pendingTitle() {
        if (statusPhase === "UserAction") return "等待必要的手机操作"
        if (statusPhase === "Installing") return "正在安装驱动"
        if (statusPhase === "Controlling") return "正在连接控制"
        if (deviceState === "通信异常") return "Apple 通信未就绪"
        if (deviceState === "投屏准备中") return "正在连接投屏"
        if (deviceState === "停止中") return "正在停止投屏"
        return ""
    }

    function pendingSubtitle() {
        if (statusMessage !== "") return statusMessage
        if (deviceState === "通信异常") return "请检查驱动并重新连接手机"
        if (deviceState === "投屏准备中") return "正在等待手机画面…"
        if (deviceState === "停止中") return "正在恢复 USB 连接…"
        return ""
    }

    function insideUnit(point) {
        return point.x >= 0 && point.x <= 1 && point.y >= 0 && point.y <= 1
    }

    function touchPoint(x, y) {
        if (!touchEnabled || !live || frameSource === "" || picture.paintedWidth <= 0 || picture.paintedHeight <= 0)
            return null
        const left = (width - picture.paintedWidth) / 2
        const top = (height - picture.paintedHeight) / 2
        return Qt.point((x - left) / picture.paintedWidth, (y - top) / picture.paintedHeight)
    }

    function sendTouch(action, x, y) {
        if (action === "up") {
            releaseTouch()
            return
        }
        const point = touchPoint(x, y)
        if (point === null)
            return
        if (action === "down") {
            if (!insideUnit(point))
                return
            if (keyboardTargetId !== "")
                forceActiveFocus(Qt.MouseFocusReason)
            touchDown = true
            touchGestureSent = true
        } else if (!touchDown) {
            return
        }
        lastTouchX = Math.min(1, Math.max(0, point.x))
        lastTouchY = Math.min(1, Math.max(0, point.y))
        touchInput(action, lastTouchX, lastTouchY)
    }

    function releaseTouch() {
        if (!touchDown)
            return
        touchDown = false
        touchInput("up", lastTouchX, lastTouchY)
    }

    function cancelTouch() {
        touchDelay.stop()
        pendingTouch = false
        releaseTouch()
    }

    // A waiting card tap goes out as a whole ("down", "up" at its press point).
    function sendPendingTap() {
        touchDelay.stop()
        pendingTouch = false
        sendTouch("down", pressX, pressY)
        releaseTouch()
    }

    function releaseKeyboard() {
        if (keyboardDeviceId === "" || typeof keyMappingsBackend === "undefined" || !keyMappingsBackend
                || typeof keyMappingsBackend.releaseKeyboard !== "function")
            return
        keyMappingsBackend.releaseKeyboard(keyboardDeviceId)
    }

    onTouchEnabledChanged: if (!touchEnabled) cancelTouch()
    onLiveChanged: if (!live) cancelTouch()
    onVisibleChanged: if (!visible) cancelTouch()
    onEnabledChanged: if (!enabled) cancelTouch()
    onWindowActiveChanged: if (!windowActive) cancelTouch()
    onActiveFocusChanged: if (!activeFocus) releaseKeyboard()
    onKeyboardTargetIdChanged: if (keyboardTargetId === "") releaseKeyboard()
    Component.onDestruction: cancelTouch()

    Timer {
        id: touchDelay
        interval: screen.styleHints.mouseDoubleClickInterval
        onTriggered: {
            if (!screen.pendingTouch)
                return
            screen.pendingTouch = false
            screen.sendTouch("down", screen.pressX, screen.pressY)
            if ((pointerArea.pressedButtons & Qt.LeftButton) === 0)
                screen.releaseTouch()
        }
    }

    // Sized by bindings, not anchors: anchors take hold only once the items are complete, after
    // the picture has made its first request, which would then ask for the full frame instead of
    // one reduced to the card.
    Rectangle {
        objectName: "liveLayer"
        width: screen.width
        height: screen.height
        visible: screen.live
        color: screen.paintsDarkLayer ? screen.darkLayerColor : "transparent"

        // Every frame is a new URL: loaded at once, never cached, without mipmaps so that fine
        // text stays sharp on a small card.
        Image {
            id: picture
            objectName: "livePicture"
            width: screen.width
            height: screen.height
            source: screen.frameSource
            sourceSize: screen.pictureScale > 0 && width > 0 && height > 0
                        ? Qt.size(Math.ceil(width * screen.pictureScale), Math.ceil(height * screen.pictureScale))
                        : undefined
            fillMode: Image.PreserveAspectFit
            asynchronous: false
            cache: false
            // A card's picture comes already reduced to the size it is shown at and then goes on
            // screen 1:1, unfiltered; any other is scaled smoothly. The fit is worked out from the
            // sizes, not read from the painted size, which is signalled anew with every frame.
            readonly property real devicePixels: Math.max(0, screen.pictureScale) * Screen.devicePixelRatio
            readonly property real fit: implicitWidth > 0 && implicitHeight > 0
                                        ? Math.min(width / implicitWidth, height / implicitHeight) : 0
            readonly property bool shownOneToOne: Math.abs(implicitWidth * fit * devicePixels - implicitWidth) < 1
                                                  && Math.abs(implicitHeight * fit * devicePixels - implicitHeight) < 1
            smooth: !shownOneToOne
            mipmap: false
        }
    }

    // The pending and error screens exist only while shown: a wall made of cards in every state
    // would otherwise build, and keep, both for each card it brings into view.
    Loader {
        objectName: "pendingLayer"
        anchors.fill: parent
        active: screen.pending && !screen.interrupted
        sourceComponent: PendingScreen {
            objectName: "pendingScreen"
            awaitingTrust: screen.deviceState === "等待信任"
            showGuidance: !screen.centeredWorkflow
            statusTitle: screen.pendingTitle()
            statusSubtitle: screen.pendingSubtitle()
            renderScale: screen.pictureScale > 0 ? screen.pictureScale : 1
        }
    }

    Loader {
        objectName: "errorLayer"
        anchors.fill: parent
        active: screen.interrupted
        sourceComponent: ErrorScreen {
            objectName: "errorScreen"
            detail: screen.errorDetail !== "" ? screen.errorDetail : screen.statusMessage
            steps: screen.displayWorkflowSteps
            renderScale: screen.pictureScale > 0 ? screen.pictureScale : 1
        }
    }

    PaintedBadge {
        id: badge
        objectName: "stateBadge"
        visible: screen.live
        x: 8
        y: 8
        width: textWidth + 14
        height: 22
        radius: 7
        renderScale: screen.pictureScale > 0 ? screen.pictureScale : 1
        color: screen.deviceState === "可控制" ? "#d9f8e6" : "#e3efff"
        text: screen.deviceState === "控制准备中" ? "准备控制" : screen.deviceState
        textColor: screen.deviceState === "可控制" ? "#177442" : "#2567af"
        pixelSize: 10
        demiBold: true
    }

    // Made only for a selected screen: most cards of a wall are not, and the tick's text would
    // otherwise be laid out for every card the wall brings into view.
    Loader {
        objectName: "selectionLayer"
        active: screen.selected
        width: 21
        height: 21
        x: screen.width - width - 9
        y: 9
        sourceComponent: Rectangle {
            objectName: "selectionMark"
            radius: 11
            color: "#317cf4"

            Text {
                anchors.centerIn: parent
                text: "✓"
                color: "white"
                font.pixelSize: 12
                font.bold: true
            }
        }
    }

    MouseArea {
        id: pointerArea
        objectName: "pointerArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: false
        cursorShape: screen.interrupted ? Qt.PointingHandCursor : Qt.ArrowCursor

        onPressed: mouse => {
            if (mouse.button !== Qt.LeftButton)
                return
            // A second card press that cannot end a double click must not drop the tap that
            // still waits for the interval: that tap goes out first.
            if (screen.openOnDoubleClick && screen.pendingTouch) {
                const reach = screen.styleHints.mouseDoubleClickDistance
                if (Math.abs(mouse.x - screen.pressX) > reach || Math.abs(mouse.y - screen.pressY) > reach)
                    screen.sendPendingTap()
            }
            screen.touchGestureSent = false
            screen.pressX = mouse.x
            screen.pressY = mouse.y
            if (!screen.openOnDoubleClick) {
                screen.sendTouch("down", mouse.x, mouse.y)
                return
            }
            const point = screen.touchPoint(mouse.x, mouse.y)
            screen.pendingTouch = point !== null && screen.insideUnit(point)
            screen.touchGestureSent = screen.pendingTouch
            if (screen.pendingTouch)
                touchDelay.restart()
        }
        onPositionChanged: mouse => {
            if (!pressed || (mouse.buttons & Qt.LeftButton) === 0)
                return
            if (screen.pendingTouch) {
                const dx = mouse.x - screen.pressX
                const dy = mouse.y - screen.pressY
                if (Math.sqrt(dx * dx + dy * dy) < screen.styleHints.startDragDistance)
                    return
                touchDelay.stop()
                screen.pendingTouch = false
                screen.sendTouch("down", screen.pressX, screen.pressY)
            }
            screen.sendTouch("move", mouse.x, mouse.y)
        }
        onReleased: mouse => {
            if (mouse.button === Qt.LeftButton)
                screen.sendTouch("up", mouse.x, mouse.y)
        }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                screen.contextRequested(mouse.x, mouse.y)
            } else if (screen.interrupted) {
                screen.retryRequested()
            } else if (screen.touchGestureSent) {
                screen.touchGestureSent = false
            } else {
                screen.activated((mouse.modifiers & Qt.ControlModifier) !== 0)
            }
        }
        onDoubleClicked: mouse => {
            if (mouse.button !== Qt.LeftButton || !screen.openOnDoubleClick)
                return
            screen.cancelTouch()
            screen.openWindowRequested()
        }
        onCanceled: screen.cancelTouch()
    }

    // The workflow strip, made only while shown: a controllable phone and an error screen (which
    // draws its own steps) have none.
    Loader {
        id: workflowLayer
        objectName: "workflowLayer"
        z: 1
        active: !screen.interrupted && screen.deviceState !== "可控制" && screen.displayWorkflowSteps.length > 0
        x: screen.centeredWorkflow ? 0 : 7
        width: screen.centeredWorkflow ? screen.width : Math.max(0, screen.width - 14)
        // The strip's own height (a loader takes on its item's implicit size).
        height: implicitHeight
        y: screen.centeredWorkflow ? (screen.height - height) / 2 : screen.height - height - 4
        sourceComponent: WorkflowStatusBar {
            objectName: "workflowOverlay"
            steps: screen.displayWorkflowSteps
            phase: screen.statusPhase
            message: screen.statusMessage
            centered: screen.centeredWorkflow
            renderScale: screen.pictureScale > 0 ? screen.pictureScale : 1
        }
    }
}
