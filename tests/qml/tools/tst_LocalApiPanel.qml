import QtQuick
import QtTest
import Tavrin_iPhone
import "../support/Probes.js" as Probes
import "../support/Phones.js" as Phones

// The local API panel over the real API controller: choices reach the controller at once, the
// listener follows only "保存配置", the key is masked until "显示", and a request made with the
// key shown lists the phones.
Item {
    id: root
    width: 800
    height: 700

    UiContext { id: ui }

    Item {
        id: slot
        anchors.fill: parent
        LocalApiPanel { id: panel; ui: ui; anchors.centerIn: parent }
    }

    TestCase {
        id: testCase
        name: "LocalApiPanel"
        when: windowShown

        function named(name) { return Probes.named(this, panel, name) }

        function typeInto(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const character of text)
                keyClick(character)
            keyClick(Qt.Key_Return)
        }

        // One request to the running API with the key the panel shows; the answer as
        // {status, body}, or fails when none came within 10 s.
        function request(method, path, headers, body) {
            const answer = { done: false, status: 0, body: "" }
            const xhr = new XMLHttpRequest()
            xhr.onreadystatechange = function() {
                if (xhr.readyState === XMLHttpRequest.DONE) {
                    answer.status = xhr.status
                    answer.body = xhr.responseText
                    answer.done = true
                }
            }
            xhr.open(method, "http://127.0.0.1:" + localApiBackend.port + path)
            xhr.setRequestHeader("Authorization", "Bearer " + named("apiKeyField").text)
            for (const name in headers || {})
                xhr.setRequestHeader(name, headers[name])
            xhr.send(body === undefined ? "" : body)
            tryVerify(function() { return answer.done }, 10000, "no answer to " + method + " " + path + " within 10 s")
            return answer
        }

        function startListener() {
            localApiBackend.enabled = true
            typeInto(named("apiPortField"), String(testBed.freeLoopbackPort()))
            mouseClick(named("apiSave"))
            verify(localApiBackend.running, "the listener did not start: " + localApiBackend.status)
        }

        function init() {
            testBed.setDevices([Phones.usbPhone("001", "可控制"), Phones.usbPhone("002", "可控制")])
            devicesBackend.activeId = "001"
            testBed.setControlReady("001", true)
        }

        function cleanup() {
            localApiBackend.enabled = false
            localApiBackend.controlAllowed = false
            localApiBackend.saveConfiguration()
        }

        // Runs first: nothing has been said or started yet.
        function test_a_atStart() {
            compare(named("apiStatus").text, "已关闭")
            compare(named("apiListenerState").text, "已停止")
            compare(named("apiHostField").text, "127.0.0.1")
            verify(!named("apiEnabledSwitch").checked)
            compare(named("apiPortField").text, String(localApiBackend.port))
            compare(named("apiLeaseField").text, String(localApiBackend.leaseSeconds))
        }

        function test_theKeyIsMaskedUntilShown() {
            const field = named("apiKeyField")
            const reveal = Probes.named(this, named("apiKeyReveal"), "buttonLabel")
            verify(field.text.length > 0, "the controller has a key")
            compare(field.echoMode, TextInput.Password)
            verify(field.displayText !== field.text, "a masked key is not drawn")
            compare(reveal.text, "显示")
            mouseClick(named("apiKeyReveal"))
            compare(field.echoMode, TextInput.Normal)
            compare(field.displayText, field.text)
            compare(reveal.text, "隐藏")
            field.selectAll()
            compare(field.selectedText, localApiBackend.apiKeyHint, "the shown key can be selected")
            // The choice outlives closing and reopening the panel.
            slot.visible = false
            slot.visible = true
            compare(field.echoMode, TextInput.Normal)
            mouseClick(named("apiKeyReveal"))
            compare(field.echoMode, TextInput.Password)
        }

        function test_theSwitchActsAtOnceTheListenerOnSave() {
            mouseClick(named("apiEnabledSwitch"))
            verify(localApiBackend.enabled)
            verify(named("apiEnabledSwitch").checked)
            compare(named("apiListenerState").text, "已停止", "the listener waits for the save")
            const port = testBed.freeLoopbackPort()
            typeInto(named("apiPortField"), String(port))
            compare(localApiBackend.port, port)
            mouseClick(named("apiSave"))
            compare(named("apiListenerState").text, "正在监听")
            compare(named("apiStatus").text, "已监听 http://127.0.0.1:" + port + " · 请求需携带 Bearer Key")
            // Off without a save: the listener stays, but refuses every request.
            mouseClick(named("apiEnabledSwitch"))
            verify(!named("apiEnabledSwitch").checked)
            compare(named("apiListenerState").text, "正在监听")
            mouseClick(named("apiSave"))
            compare(named("apiListenerState").text, "已停止")
            compare(named("apiStatus").text, "本地 API 已关闭")
        }

        function test_numbersOutOfRangeAreNeverWritten_data() {
            return [
                { tag: "port below", field: "apiPortField", property: "port", typed: "80", shown: "80" },
                { tag: "port above", field: "apiPortField", property: "port", typed: "70000", shown: "70000" },
                { tag: "port digits beyond", field: "apiPortField", property: "port", typed: "655350", shown: "65535",
                  written: 65535 },
                { tag: "lease below", field: "apiLeaseField", property: "leaseSeconds", typed: "4", shown: "4" },
                { tag: "lease above", field: "apiLeaseField", property: "leaseSeconds", typed: "301", shown: "301" },
                { tag: "lease in range", field: "apiLeaseField", property: "leaseSeconds", typed: "45", shown: "45",
                  written: 45 },
            ]
        }

        function test_numbersOutOfRangeAreNeverWritten(data) {
            localApiBackend.port = 17890
            localApiBackend.leaseSeconds = 30
            localApiBackend.readAllowed = !localApiBackend.readAllowed // a change shows the stored values
            const before = localApiBackend[data.property]
            const field = named(data.field)
            typeInto(field, data.typed)
            compare(field.text, data.shown, "the validator only filters what cannot become valid")
            compare(localApiBackend[data.property], data.written === undefined ? before : data.written)
            localApiBackend.readAllowed = !localApiBackend.readAllowed
            compare(field.text, String(localApiBackend[data.property]), "the field shows the stored value again")
        }

        function test_permissionBoxesWriteTheirOpposite_data() {
            return [{ tag: "read", property: "readAllowed" }, { tag: "control", property: "controlAllowed" }]
        }

        function test_permissionBoxesWriteTheirOpposite(data) {
            const box = named("apiPermission_" + data.property)
            const before = localApiBackend[data.property]
            compare(box.ticked, before)
            mouseClick(box)
            compare(localApiBackend[data.property], !before)
            compare(box.ticked, !before)
            mouseClick(box)
            compare(localApiBackend[data.property], before)
        }

        function test_theShownKeyListsThePhones() {
            startListener()
            mouseClick(named("apiKeyReveal"))
            const answer = request("GET", "/v1/devices")
            mouseClick(named("apiKeyReveal"))
            compare(answer.status, 200, answer.body)
            const ids = JSON.parse(answer.body).devices.map(device => device.id)
            compare(ids, ["001", "002"])
        }

        function test_untickingControlEndsAHeldLease() {
            localApiBackend.controlAllowed = true
            startListener()
            const lease = request("POST", "/v1/devices/001/lease", { "Content-Type": "application/json" }, "{}")
            compare(lease.status, 200, lease.body)
            compare(JSON.parse(request("GET", "/v1/status").body).leaseActive, true)
            mouseClick(named("apiPermission_controlAllowed"))
            verify(!localApiBackend.controlAllowed)
            compare(JSON.parse(request("GET", "/v1/status").body).leaseActive, false, "the lease ended before any save")
            compare(named("apiStatus").text, "已收回 API 控制租约")
        }

        function test_reclaimWithoutALeaseStillConfirms() {
            mouseClick(named("apiReclaim"))
            compare(named("apiStatus").text, "已收回 API 控制租约")
        }
    }
}
