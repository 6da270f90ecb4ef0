import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Finders.js" as Finders

Item {
    id: root
    width: 1000
    height: 760

    UiContext { id: ui }
    PanelDialog { id: host; ui: ui; anchors.fill: parent }

    SignalSpy {
        id: refreshes
        target: logsBackend
        signalName: "textChanged"
    }

    TestCase {
        id: testCase
        name: "LogDialog"
        when: windowShown

        property var dialog: Probes.named(testCase, host, "logDialog")
        property var flick: Probes.named(testCase, dialog, "logScroll").contentItem
        property int lineNumber: 0

        function init() {
            panelsBackend.close()
            dialog.followLatest = true
            testBed.removeLog()
            lineNumber = 0
            logsBackend.refresh()
        }

        function lines(count) {
            let text = ""
            for (let i = 0; i < count; ++i)
                text += "2026-12-27 10:00:00.000 [tid=1] [seq=" + (++lineNumber) + "] [level=INFO] [category=gui] [session=s] event=line n="
                        + lineNumber + "\n"
            return text
        }
        function atEnd() { return Math.abs(flick.contentY - Math.max(0, flick.contentHeight - flick.height)) < 1 }

        function test_missingFile() {
            panelsBackend.open("logs")
            compare(logsBackend.text, "日志文件尚未生成。")
            compare(Probes.named(testCase, dialog, "logText").text, "日志文件尚未生成。")
            compare(Probes.named(testCase, dialog, "logPathField").text, logsBackend.filePath)
        }

        function test_followingKeepsTheEnd() {
            testBed.appendLog(lines(200))
            panelsBackend.open("logs")
            verify(logsBackend.text.indexOf("[INFO][gui] event=line n=200") >= 0, "lines are shortened")
            tryVerify(function() { return flick.contentHeight > flick.height && atEnd() }, 3000, "the view at the end on opening")
            testBed.appendLog(lines(40))
            tryVerify(function() { return logsBackend.text.indexOf("n=240") >= 0 }, 3000, "the timer's refresh shows new lines")
            tryVerify(atEnd, 2000, "the view follows to the new end")
        }

        function test_notFollowingLeavesTheView() {
            testBed.appendLog(lines(200))
            panelsBackend.open("logs")
            tryVerify(atEnd, 3000, "the view at the end on opening")
            const follow = Probes.named(testCase, dialog, "followLatest")
            mouseClick(follow)
            verify(!dialog.followLatest)
            compare(follow.label, "跟随最新")
            flick.contentY = 0
            testBed.appendLog(lines(40))
            mouseClick(Probes.named(testCase, dialog, "refreshLog"))
            verify(logsBackend.text.indexOf("n=240") >= 0, "刷新 refreshes at once")
            wait(50)
            compare(flick.contentY, 0)
            // Switching following on jumps to the end at once.
            mouseClick(follow)
            compare(follow.label, "跟随最新 ✓")
            tryVerify(atEnd, 2000, "the view jumps to the end")
        }

        function test_refreshOnlyWhileVisible() {
            testBed.appendLog(lines(1))
            panelsBackend.open("logs")
            verify(logsBackend.text.indexOf("n=1") >= 0)
            panelsBackend.close()
            testBed.appendLog(lines(1))
            wait(1300)
            verify(logsBackend.text.indexOf("n=2") < 0, "no refresh while hidden")
            // Reopening shows the current end at once.
            panelsBackend.open("logs")
            verify(logsBackend.text.indexOf("n=2") >= 0)
            testBed.appendLog(lines(1))
            tryVerify(function() { return logsBackend.text.indexOf("n=3") >= 0 }, 2500, "the 1000 ms refresh while shown")
        }

        function test_doneAndCloseBox() {
            panelsBackend.open("logs")
            mouseClick(Finders.button(testCase, dialog, "完成"))
            compare(panelsBackend.currentPanel, "")
            panelsBackend.open("logs")
            mouseClick(Probes.named(testCase, dialog, "panelClose"))
            compare(panelsBackend.currentPanel, "")
        }

        function test_hostClosesOnOutsideClickAndEsc() {
            panelsBackend.open("logs")
            mouseClick(root, 5, 5)
            compare(panelsBackend.currentPanel, "")
            panelsBackend.open("logs")
            mouseClick(dialog, dialog.width / 2, dialog.height - 100)
            compare(panelsBackend.currentPanel, "logs")
            host.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(panelsBackend.currentPanel, "")
        }
    }
}
