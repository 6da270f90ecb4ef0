import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The screenshot dialog over the real screenshot controller, its pictures taken from the real
// frame provider: fresh results at every showing, one chip and one result line per target in
// the targets' order, and the folder shortened in the middle with the whole path as a tip.
Item {
    id: root
    width: 800
    height: 600

    UiContext { id: ui }

    Item {
        id: slot
        anchors.fill: parent
        visible: false
        ScreenshotDialog { id: dialog; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        name: "ScreenshotDialog"
        when: windowShown

        readonly property string folder: testBed.workingFolder() + "/shots"

        function named(name) { return Probes.named(this, dialog, name) }
        function lines() {
            const list = named("captureResults")
            const found = []
            // The list scrolls: each line is brought into view before it is read.
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                found.push(list.itemAtIndex(i).text)
            }
            list.positionViewAtBeginning()
            return found
        }
        function chips() {
            const found = []
            const flow = named("captureChips")
            for (let i = 0; i < flow.children.length; ++i) {
                const chip = flow.children[i]
                if (chip.objectName === "captureChip")
                    found.push(Probes.named(this, chip, "captureChipText").text)
            }
            return found
        }
        function show() {
            slot.visible = true
            waitForRendering(dialog)
        }

        function init() {
            slot.visible = false
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "仅投屏"),
                                Phones.usbPhone("003", "连接中断"), Phones.usbPhone("004", "仅投屏"),
                                Phones.usbPhone("005", "仅投屏")])
            devicesBackend.clearSelection()
            devicesBackend.activeId = ""
            testBed.setFrame("001", 60, 120, "#336699")
            testBed.setStreaming("001", true)
            // 002 streams but has no frame yet; 003 lost its connection; 004 does not stream.
            testBed.setStreaming("002", true)
            testBed.setStreaming("005", true)
            screenshotBackend.directory = folder
        }

        function test_everyShowingStartsWaiting() {
            devicesBackend.activeId = "001"
            show()
            named("captureSelected").triggered()
            compare(lines().length, 1)
            verify(lines()[0].startsWith("001 · 已保存："), lines()[0])
            slot.visible = false
            show()
            compare(lines(), ["等待截图"])
            compare(screenshotBackend.results.length, 0, "the controller's results are reset")
        }

        function test_noTargetGivesOneLineWithoutId() {
            testBed.setDevices([])
            show()
            compare(named("captureTargetCount").text, "目标设备 · 0 台")
            compare(chips(), [])
            mouseClick(named("captureSelected"))
            compare(lines(), ["失败：没有可截图的设备"])
            compare(named("captureResults").itemAtIndex(0).color, Qt.color("#d04444"))
        }

        function test_chipAndResultPerTarget_data() {
            return [
                { tag: "picture", id: "001", chip: "●  001", result: "001 · 已保存：", ink: ui.ink },
                { tag: "no frame yet", id: "002", chip: "○  002 · 暂无画面", result: "002 · 失败：暂无可用投屏画面", ink: "#c44b42" },
                { tag: "connection lost", id: "003", chip: "○  003 · 连接中断", result: "003 · 失败：设备连接中断，请恢复投屏后重试", ink: "#c44b42" },
                { tag: "not streaming", id: "004", chip: "○  004 · 暂无画面", result: "004 · 失败：设备未在投屏，无法截图", ink: "#c44b42" }
            ]
        }

        function test_chipAndResultPerTarget(data) {
            devicesBackend.activeId = data.id
            show()
            compare(named("captureTargetCount").text, "目标设备 · 1 台")
            compare(chips(), [data.chip])
            compare(named("captureChipText").color, Qt.color(data.ink))
            mouseClick(named("captureSelected"))
            const line = lines()[0]
            verify(line.startsWith(data.result), line)
            if (data.tag === "picture") {
                verify(line.endsWith(".png"), line)
                verify(line.indexOf(folder + "/001_") > 0, line)
                compare(named("captureResults").itemAtIndex(0).color, ui.blue)
            }
        }

        function test_severalTargetsInTheirOrder() {
            devicesBackend.setSelection(["003", "001", "002"])
            show()
            compare(named("captureTargetCount").text, "目标设备 · 3 台")
            compare(chips(), ["○  003 · 连接中断", "●  001", "○  002 · 暂无画面"])
            mouseClick(named("captureSelected"))
            const found = lines()
            compare(found.length, 3)
            verify(found[0].startsWith("003 · 失败："), found[0])
            verify(found[1].startsWith("001 · 已保存："), found[1])
            verify(found[2].startsWith("002 · 失败："), found[2])
        }

        // The controller announces its targets at every frame: a hidden dialog builds no chips.
        function test_hiddenDialogBuildsNoChips() {
            devicesBackend.setSelection(["001", "005"])
            compare(dialog.targetDevices.length, 0)
            testBed.setFrame("001", 60, 120, "#446699")
            compare(dialog.targetDevices.length, 0)
            show()
            compare(chips(), ["●  001", "○  005 · 暂无画面"])
            testBed.setFrame("005", 60, 120, "#446699")
            compare(chips(), ["●  001", "●  005"], "while shown the chips follow the frames")
        }

        function test_longFolderShortenedInTheMiddle() {
            const longPath = folder + "/" + "很长的文件夹名".repeat(12) + "/末尾"
            show()
            const text = named("captureFolder")
            compare(text.text, folder, "the folder shows at once")
            screenshotBackend.directory = longPath
            compare(text.text, longPath, "a new folder shows at once")
            verify(text.truncated)
            mouseMove(text, 20, text.height / 2)
            tryVerify(() => named("captureFolderTip").visible, 3000, "the tip shows while the pointer rests")
            compare(named("captureFolderTip").text, longPath)
        }

        function test_markupShowsLiterally() {
            testBed.setDevices([Phones.usbPhone("<b>x</b>", "仅投屏")])
            devicesBackend.activeId = "<b>x</b>"
            screenshotBackend.directory = folder + "/<i>y</i>"
            show()
            compare(chips(), ["○  <b>x</b> · 暂无画面"])
            compare(named("captureChipText").textFormat, Text.PlainText)
            compare(named("captureFolder").textFormat, Text.PlainText)
        }

        function test_crossCloses() {
            panelsBackend.open("capture")
            show()
            mouseClick(named("captureCross"))
            compare(panelsBackend.currentPanel, "")
        }
    }
}
