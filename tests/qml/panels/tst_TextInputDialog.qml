import QtQuick
import QtTest
import Tavrin_iPhone
import "qrc:/qt/qml/Tavrin_iPhone/ui/text/TextRequests.js" as Requests
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

Item {
    id: root
    width: 900
    height: 700

    UiContext { id: ui }

    // The dialog sits in a slot of its own, so that hiding and showing it is as in the host.
    Item {
        id: slot
        anchors.fill: parent
        TextInputDialog { id: dialog; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        name: "TextRequests"

        function test_requestId_data() {
            return [
                { tag: "usb id", id: "001", counter: 1, expect: "17000000000001001" },
                { tag: "markup and punctuation dropped", id: "<b>a-1</b> ·é", counter: 2, expect: "17000000000002ba1b" },
                { tag: "empty id", id: "", counter: 13, expect: "170000000000013" },
            ]
        }

        function test_requestId(data) {
            const id = Requests.requestId(1700000000000, data.counter, data.id)
            compare(id, data.expect)
            verify(/^[A-Za-z0-9]+$/.test(id))
        }

        function test_chipWord_data() {
            return [
                { tag: "ready with text", state: { ready: true, textSupported: true }, outcome: undefined, word: "可发送" },
                { tag: "ready without text", state: { ready: true, textSupported: false }, outcome: undefined, word: "不支持文本输入" },
                { tag: "not ready", state: { ready: false, textSupported: true }, outcome: undefined, word: "控制未就绪" },
                { tag: "truthy but not true", state: { ready: 1, textSupported: "yes" }, outcome: undefined, word: "控制未就绪" },
                { tag: "no state", state: {}, outcome: undefined, word: "控制未就绪" },
                { tag: "outcome wins", state: { ready: true, textSupported: true }, outcome: "桥接已执行", word: "桥接已执行" },
            ]
        }

        function test_chipWord(data) {
            compare(Requests.chipWord(data.state, data.outcome), data.word)
        }
    }

    TestCase {
        name: "TextInputDialog"
        when: windowShown

        readonly property var readyForText: ({ ready: true, textSupported: true })

        function init() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制"),
                                Phones.usbPhone("003", "仅投屏")])
            usbControlBackend.fakeStates({ "001": readyForText, "002": readyForText })
            usbControlBackend.fakeForget()
            devicesBackend.setSelection(["001", "002"])
            dialog.pending = ({})
            dialog.text = ""
            reshow()
        }

        function named(name) { return Probes.named(this, dialog, name) }
        function reshow() {
            slot.visible = false
            slot.visible = true
            waitForRendering(dialog)
        }
        function chipTexts() {
            const texts = []
            const chips = named("chips")
            for (let i = 0; i < chips.count; ++i)
                texts.push(chips.itemAt(i).label)
            return texts
        }
        function requestsSent() { return usbControlBackend.fakeTexts() }
        function ctrlReturn() {
            const input = named("textInput")
            input.forceActiveFocus()
            keyClick(Qt.Key_Return, Qt.ControlModifier)
        }

        function test_twoReadyPhonesGetTheExactText() {
            compare(named("targetLine").text, "目标设备 · 2 台（控制就绪 2 台）")
            dialog.text = "你好，世界😀"
            ctrlReturn()
            const sent = requestsSent()
            compare(sent.length, 2)
            compare(sent.map(request => request.id), ["001", "002"])
            for (const request of sent) {
                compare(request.text, "你好，世界😀")
                verify(/^[0-9]+001$|^[0-9]+002$/.test(request.requestId), request.requestId)
            }
            verify(sent[0].requestId !== sent[1].requestId)
            compare(dialog.result, "正在发送到 2 台设备…")
            compare(chipTexts(), ["001 · iPhone 001 · 发送中", "002 · iPhone 002 · 发送中"])
            const button = named("sendButton")
            compare(button.label, "发送中…")
            verify(!button.enabled)
            compare(button.opacity, 0.48)
            compare(dialog.text, "你好，世界😀", "sending keeps the text")

            usbControlBackend.fakeAnswer("001", sent[0].requestId, true, "OK")
            compare(dialog.result, "正在发送到 2 台设备…")
            usbControlBackend.fakeAnswer("002", sent[1].requestId, true, "OK")
            compare(chipTexts(), ["001 · iPhone 001 · 桥接已执行", "002 · iPhone 002 · 桥接已执行"])
            compare(dialog.result, "桥接完成：已执行 2 台，失败 0 台。请在手机确认文字已进入输入框。")
            compare(named("sendButton").label, "发送到所选设备")
            compare(String(named("resultLine").color), String(ui.blue))
        }

        // Each row: which phones refuse at once, then the answers (true, false, or "timeout").
        function test_outcomes_data() {
            return [
                { tag: "one failure turns the line red", refuse: [], answers: [true, false],
                  result: "桥接完成：已执行 1 台，失败 1 台。请在手机确认文字已进入输入框。", red: true,
                  words: ["桥接已执行", "发送失败"] },
                { tag: "a time-out counts as failed", refuse: [], answers: ["timeout", true],
                  result: "桥接完成：已执行 1 台，失败 1 台。请在手机确认文字已进入输入框。", red: true,
                  words: ["发送失败", "桥接已执行"] },
                { tag: "one refusal, one answer", refuse: ["001"], answers: [true],
                  sending: "正在发送到 1 台设备…",
                  result: "桥接完成：已执行 1 台，失败 1 台。请在手机确认文字已进入输入框。", red: true,
                  words: ["发送失败", "桥接已执行"] },
                { tag: "every phone refuses", refuse: ["001", "002"], answers: [],
                  result: "发送失败：控制通道不可用。", red: true, words: ["发送失败", "发送失败"] },
            ]
        }

        function test_outcomes(data) {
            usbControlBackend.fakeRefuseText(data.refuse)
            dialog.text = "abc"
            mouseClick(named("sendButton"))
            const accepted = requestsSent().filter(request => request.accepted)
            if (data.sending)
                compare(dialog.result, data.sending)
            compare(accepted.length, data.answers.length)
            data.answers.forEach((answer, i) => {
                usbControlBackend.fakeAnswer(accepted[i].id, accepted[i].requestId, answer === true,
                                             answer === "timeout" ? "TIMEOUT" : "FAILED")
            })
            compare(dialog.result, data.result)
            compare(chipTexts().map(text => text.split(" · ")[2]), data.words)
            compare(String(named("resultLine").color), data.red ? "#c44b42" : String(ui.blue))
        }

        function test_refusals_data() {
            return [
                { tag: "blank text", text: "  \n\t", selection: ["001", "002"], result: "请输入要发送的文字。" },
                { tag: "no phone ready", text: "abc", selection: ["003"], result: "所选设备的 USB 控制尚未就绪。" },
                { tag: "nothing selected", text: "abc", selection: [], result: "所选设备的 USB 控制尚未就绪。" },
                { tag: "nothing selected, blank", text: "", selection: [], result: "请输入要发送的文字。" },
            ]
        }

        function test_refusals(data) {
            devicesBackend.setSelection(data.selection)
            dialog.text = data.text
            verify(!named("sendButton").enabled)
            ctrlReturn()
            compare(dialog.result, data.result)
            compare(requestsSent().length, 0)
        }

        function test_noTargets() {
            devicesBackend.setSelection([])
            compare(named("targetLine").text, "目标设备 · 0 台（控制就绪 0 台）")
            verify(named("noTargets").visible)
            compare(named("noTargets").text, "未选中设备：请先在主页勾选目标手机")
            compare(named("resultLine").text, "等待发送", "no hint without targets")
        }

        function test_chipsOfPhonesNotReady() {
            usbControlBackend.fakeStates({ "001": readyForText, "002": { ready: true, textSupported: false } })
            devicesBackend.setSelection(["001", "002", "003"])
            compare(named("targetLine").text, "目标设备 · 3 台（控制就绪 1 台）")
            compare(chipTexts(), ["001 · iPhone 001 · 可发送", "002 · iPhone 002 · 不支持文本输入",
                                  "003 · iPhone 003 · 控制未就绪"])
            dialog.text = "x"
            ctrlReturn()
            compare(requestsSent().map(request => request.id), ["001"])
            compare(named("resultLine").text, "正在发送到 1 台设备…  请先点选手机输入框；发送会替换手机剪贴板文字。")
        }

        function test_keys_data() {
            return [
                { tag: "Ctrl+Return sends", key: Qt.Key_Return, modifiers: Qt.ControlModifier, sends: true },
                { tag: "Ctrl+Shift+Return sends", key: Qt.Key_Return, modifiers: Qt.ControlModifier | Qt.ShiftModifier, sends: true },
                { tag: "Return breaks the line", key: Qt.Key_Return, modifiers: Qt.NoModifier, sends: false },
                { tag: "keypad Enter with Ctrl does not send", key: Qt.Key_Enter,
                  modifiers: Qt.ControlModifier | Qt.KeypadModifier, sends: false },
            ]
        }

        function test_keys(data) {
            dialog.text = "ab"
            const input = named("textInput")
            input.forceActiveFocus()
            input.cursorPosition = 2
            keyClick(data.key, data.modifiers)
            compare(requestsSent().length, data.sends ? 2 : 0)
            if (!data.sends && data.key === Qt.Key_Return)
                compare(dialog.text, "ab\n")
        }

        function test_pendingBlocksAnotherSend() {
            dialog.text = "one"
            ctrlReturn()
            compare(requestsSent().length, 2)
            ctrlReturn()
            mouseClick(named("sendButton"))
            compare(requestsSent().length, 2)
            compare(dialog.result, "正在发送到 2 台设备…")
        }

        // Reopened while sending: the summary and chips start again, the answers still count.
        function test_reopenedWhileSending() {
            dialog.text = "keep"
            ctrlReturn()
            const sent = requestsSent()
            reshow()
            compare(dialog.result, "等待发送")
            compare(chipTexts(), ["001 · iPhone 001 · 可发送", "002 · iPhone 002 · 可发送"])
            compare(dialog.text, "keep")
            compare(named("sendButton").label, "发送中…", "the requests are still pending")
            usbControlBackend.fakeAnswer("001", sent[0].requestId, true, "OK")
            usbControlBackend.fakeAnswer("002", sent[1].requestId, false, "TIMEOUT")
            compare(dialog.result, "桥接完成：已执行 1 台，失败 1 台。请在手机确认文字已进入输入框。")
        }

        function test_unknownAnswersAreIgnored() {
            dialog.text = "x"
            ctrlReturn()
            usbControlBackend.fakeAnswer("001", "999", true, "OK")
            compare(dialog.result, "正在发送到 2 台设备…")
            compare(Object.keys(dialog.pending).length, 2)
        }

        // The dialog counts no length: the control service decides, in UTF-8 bytes.
        function test_longTextGoesWhole() {
            dialog.text = "😀".repeat(16384)
            mouseClick(named("sendButton"))
            compare(requestsSent()[0].text.length, 32768)
            compare(requestsSent()[0].text, "😀".repeat(16384))
        }

        function test_clearEmptiesOnlyTheText() {
            dialog.text = "abc"
            mouseClick(named("clearButton"))
            compare(dialog.text, "")
            verify(!named("sendButton").enabled)
        }

        function test_markupInNamesShowsLiterally() {
            testBed.setDevices([Phones.airPlaySender("A01", "仅投屏", "<b>客厅</b>&amp;")])
            usbControlBackend.fakeStates({})
            devicesBackend.setSelection(["A01"])
            const chip = named("chips").itemAt(0)
            compare(chip.label, "A01 · <b>客厅</b>&amp; · 控制未就绪")
            compare(Probes.named(this, chip, "chipText").textFormat, Text.PlainText)
        }
    }
}
