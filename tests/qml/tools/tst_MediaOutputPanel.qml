import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The media output panel over the real media output controller and Debian's ffmpeg: choices and
// fields reach the controller (the bitrate only in range), a recording keeps its phone while the
// picker moves on, and a finished recording is saved or discarded from its row.
Item {
    id: root
    width: 800
    height: 760

    UiContext { id: ui }

    Item {
        id: slot
        anchors.fill: parent
        MediaOutputPanel { id: panel; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        id: testCase
        name: "MediaOutputPanel"
        when: windowShown

        function named(name) { return Probes.named(this, panel, name) }
        function cardPart(card, part) { return Probes.named(this, named(card), part) }
        function folderOf(path) { return path.substring(0, path.lastIndexOf("/")) }

        // Clicks an item of the scrolling content after scrolling it into view.
        // Rows the model just added are placed at the next polish: a frame is drawn first.
        function clickInView(item) {
            waitForRendering(panel)
            const flick = named("outputScroll").contentItem
            const at = item.mapToItem(flick.contentItem, 0, 0)
            flick.contentY = Math.max(0, Math.min(at.y - 20, flick.contentHeight - flick.height))
            waitForRendering(panel)
            mouseClick(item)
        }

        function typeInto(field, text) {
            named("outputScroll").contentItem.contentY = 0
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const character of text)
                keyClick(character)
            keyClick(Qt.Key_Return)
        }

        // The row that lists the staged file of this name.
        function pendingRow(name) {
            const rows = named("pendingRows")
            for (let i = 0; i < rows.count; ++i) {
                if (rows.itemAt(i).modelData.name === name)
                    return rows.itemAt(i)
            }
            fail("no row lists " + name)
        }

        // Records about a second of phone 001 and waits for its staged file to be listed.
        function recordOnce() {
            const before = mediaOutputBackend.pendingRecordings.map(entry => String(entry.path))
            clickInView(cardPart("recordingCard", "cardButton"))
            verify(mediaOutputBackend.recording, "the recording did not start: " + mediaOutputBackend.status)
            // A recording that ends before its tool took a picture leaves no file to list.
            tryVerify(function() {
                return mediaOutputBackend.status === "正在录制 · 来源 001" && testBed.recordedFrames() >= 10
            }, 10000, "ffmpeg did not start and take 10 pictures within 10 s")
            clickInView(cardPart("recordingCard", "cardButton"))
            tryVerify(function() { return !mediaOutputBackend.recording }, 20000, "ffmpeg did not finish the file within 20 s")
            tryVerify(function() { return mediaOutputBackend.pendingRecordings.length === before.length + 1 }, 5000,
                      "the finished recording was not listed within 5 s")
            return mediaOutputBackend.pendingRecordings.find(entry => before.indexOf(String(entry.path)) < 0)
        }

        function discardAll() {
            for (const entry of mediaOutputBackend.pendingRecordings)
                mediaOutputBackend.discardRecording(String(entry.path))
        }

        function init() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制")])
            devicesBackend.activeId = "001"
            testBed.setFrame("001", 320, 640, "#3478f6")
            testBed.setFrame("002", 320, 640, "#ff9500")
            usbProjectionBackend.fakeActive(["001", "002"])
            discardAll()
        }

        // Runs first: no phone, no status, nothing recorded yet.
        function test_a_withoutPhonesOrStatus() {
            testBed.setDevices([])
            verify(Probes.named(this, panel, "outputPhonePicker").currentIndex < 0)
            compare(named("outputStatus").text, "支持 MP4、RTMP、SRT 和 WHIP；虚拟摄像头需要另行安装输出组件。")
            verify(named("noPending").visible)
            verify(!named("outputSources").visible)
            compare(cardPart("recordingCard", "cardLine").text, "未开始")
            verify(mediaOutputBackend.serviceAvailable, "Debian's ffmpeg was not found")
            verify(cardPart("recordingCard", "cardButton").enabled)
        }

        function test_theVirtualCameraNeverReacts() {
            const button = cardPart("virtualCameraCard", "cardButton")
            verify(!button.enabled)
            compare(button.opacity, 0.45)
            const before = named("outputStatus").text
            mouseClick(button)
            compare(named("outputStatus").text, before)
            compare(cardPart("virtualCameraCard", "cardLine").text, "系统 · 仅视频（输出组件未安装）")
        }

        function test_choicesReachTheController_data() {
            return [
                { tag: "size 720", box: "outputSize", index: 2, property: "size", value: "720", shown: "720P" },
                { tag: "size source", box: "outputSize", index: 0, property: "size", value: "source", shown: "跟随来源" },
                { tag: "fps 60", box: "outputFps", index: 1, property: "fps", value: 60, shown: "60" },
                { tag: "fps 30", box: "outputFps", index: 0, property: "fps", value: 30, shown: "30" },
                { tag: "encoder software", box: "outputEncoder", index: 2, property: "encoder", value: "software", shown: "软件编码" },
                { tag: "protocol whip", box: "outputProtocol", index: 2, property: "protocol", value: "whip", shown: "WHIP / WebRTC" },
                { tag: "protocol rtmp", box: "outputProtocol", index: 0, property: "protocol", value: "rtmp", shown: "RTMP" },
            ]
        }

        function test_choicesReachTheController(data) {
            const box = named(data.box)
            box.activated(data.index)
            compare(mediaOutputBackend[data.property], data.value)
            compare(box.currentText, data.shown)
        }

        function test_theAddressHintFollowsTheProtocol_data() {
            return [
                { tag: "rtmp", protocol: "rtmp", hint: "rtmp://服务器/应用/流名称" },
                { tag: "srt", protocol: "srt", hint: "srt://服务器:端口" },
                { tag: "whip", protocol: "whip", hint: "https://服务器/whip" },
            ]
        }

        function test_theAddressHintFollowsTheProtocol(data) {
            mediaOutputBackend.protocol = data.protocol
            compare(named("outputStreamUrl").placeholderText, data.hint)
        }

        function test_theBitrateIsWrittenOnlyInRange_data() {
            return [
                { tag: "below", typed: "100", written: false },
                { tag: "above", typed: "60000", written: false },
                { tag: "lowest", typed: "500", written: true },
                { tag: "highest", typed: "50000", written: true },
            ]
        }

        function test_theBitrateIsWrittenOnlyInRange(data) {
            mediaOutputBackend.bitrate = 8000
            const field = named("outputBitrate")
            typeInto(field, data.typed)
            compare(mediaOutputBackend.bitrate, data.written ? parseInt(data.typed, 10) : 8000)
            mediaOutputBackend.fps = mediaOutputBackend.fps === 60 ? 30 : 60 // any change the controller reports
            compare(field.text, String(mediaOutputBackend.bitrate), "the field shows the controller's value again")
        }

        function test_theAddressIsWrittenOnEditingFinished() {
            mediaOutputBackend.protocol = "rtmp"
            typeInto(named("outputStreamUrl"), "rtmp://127.0.0.1/live/a<b>")
            compare(mediaOutputBackend.streamUrl, "rtmp://127.0.0.1/live/a<b>")
        }

        function test_recordingKeepsItsPhone() {
            const item = recordOnce() // leaves nothing running; the next run is watched while it runs
            mediaOutputBackend.discardRecording(String(item.path))
            clickInView(cardPart("recordingCard", "cardButton"))
            verify(mediaOutputBackend.recording, mediaOutputBackend.status)
            compare(cardPart("recordingCard", "cardLine").text, "正在录制 · 001")
            compare(named("outputSources").text, "录制来源：001 · 推流来源：未开始；切换目标不影响已运行的输出。")
            compare(Probes.named(this, Probes.named(this, named("recordingCard"), "cardButton"), "buttonLabel").text, "停止录制")
            named("outputPhonePicker").activated(1)
            compare(devicesBackend.activeId, "002")
            compare(cardPart("recordingCard", "cardLine").text, "正在录制 · 001", "the running job keeps its phone")
            clickInView(cardPart("recordingCard", "cardButton"))
            tryVerify(function() { return !mediaOutputBackend.recording }, 20000, "ffmpeg did not finish the file within 20 s")
            tryVerify(function() { return mediaOutputBackend.pendingRecordings.length > 0 }, 5000, "no recording was listed")
            discardAll()
        }

        function test_saveAndDiscardFromTheRows() {
            const first = recordOnce()
            const second = recordOnce()
            compare(Probes.named(this, pendingRow(first.name), "pendingName").text, String(first.name))
            verify(!named("noPending").visible)

            verify(String(first.path) !== String(second.path), "two recordings share " + first.path)
            // Beside the staging folder, which exists by now.
            const target = folderOf(folderOf(String(first.path))) + "/saved-" + Date.now() + ".mp4"
            testBed.answerSaveDialog(target)
            clickInView(Probes.named(this, pendingRow(first.name), "pendingSave"))
            compare(named("outputStatus").text, "录制已保存：" + target, "status: " + mediaOutputBackend.status)
            verify(testBed.fileExists(target), "the recording was not copied to the chosen file")
            verify(!testBed.fileExists(String(first.path)), "the staged file was left behind: " + JSON.stringify([first, second, mediaOutputBackend.pendingRecordings]))
            compare(mediaOutputBackend.pendingRecordings.length, 1)

            clickInView(Probes.named(this, pendingRow(second.name), "pendingDiscard"))
            compare(mediaOutputBackend.pendingRecordings.length, 0, "a discard asks nothing")
            verify(!testBed.fileExists(String(second.path)), "the staged file was not deleted")
            verify(named("noPending").visible)
            testBed.answerSaveDialog("")
        }

        function test_audioSettingsReplacesThePanelDoneSavesAndCloses() {
            panelsBackend.open("output")
            mouseClick(named("outputAudio"))
            compare(panelsBackend.currentPanel, "audio")
            mediaOutputBackend.size = "1080"
            mouseClick(named("outputDone"))
            compare(panelsBackend.currentPanel, "")
            compare(named("outputStatus").text, "输出参数已保存，下次启动输出时生效")
            testBed.saveConfig()
            compare(JSON.parse(testBed.readConfigFile()).output.size, "1080")
        }
    }
}
