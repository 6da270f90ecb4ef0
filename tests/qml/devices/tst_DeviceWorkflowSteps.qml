import QtQuick
import QtTest
import Tavrin_iPhone

// Every row of the four step tables, through the grid's own function.
Item {
    id: root
    width: 400
    height: 300

    DeviceWallUi { id: wallUi }
    DeviceGrid { id: grid; ui: wallUi; anchors.fill: parent }

    TestCase {
        name: "DeviceWorkflowSteps"
        when: windowShown

        function usb(state) { return { id: "001", name: "A", source: "USB", state: state } }
        function stepOf(index, device, flow, control, preflight) {
            const steps = grid.workflowStepsFor(device, flow, control, preflight)
            compare(steps.length, 4)
            compare(steps.map(s => s.title), ["连接", "投屏", "驱动", "控制"])
            return steps[index]
        }

        function test_missingRecord() {
            compare(grid.workflowStepsFor(undefined, {}, {}, {}), [])
            compare(grid.workflowStepsFor(null, {}, {}, {}), [])
        }

        function test_noMaps() {
            const steps = grid.workflowStepsFor(usb("待投屏"), undefined, undefined, undefined)
            compare(steps.map(s => s.status), ["已连接", "等待中", "检查中", "等待中"])
        }

        function test_connection_data() {
            return [
                { tag: "1 waiting trust", state: "等待信任", control: {}, status: "待授权", step: "action" },
                { tag: "1 trust code", state: "待投屏", control: { setupCode: "trust_confirmation_pending" }, status: "待授权", step: "action" },
                { tag: "1 not while projecting", state: "仅投屏", control: { setupCode: "trust_confirmation_pending" }, status: "已连接", step: "done" },
                { tag: "2 communication", state: "通信异常", control: {}, status: "待恢复", step: "action" },
                { tag: "3 interrupted", state: "连接中断", control: {}, status: "已断开", step: "failed" },
                { tag: "4 otherwise", state: "待投屏", control: {}, status: "已连接", step: "done" }
            ]
        }
        function test_connection(data) {
            const step = stepOf(0, usb(data.state), {}, data.control, {})
            compare(step.status, data.status)
            compare(step.state, data.step)
        }

        function test_projection_data() {
            return [
                { tag: "1 state", state: "仅投屏", flow: {}, control: {}, status: "投屏中", step: "done" },
                { tag: "1 control ready", state: "控制准备中", flow: {}, control: { ready: true }, status: "投屏中", step: "done" },
                { tag: "2 casting", state: "投屏准备中", flow: { phase: "Casting" }, control: {}, status: "启动中", step: "active" },
                { tag: "3 failed", state: "连接中断", flow: { phase: "Failed" }, control: {}, status: "未启动", step: "failed" },
                { tag: "4 otherwise", state: "待投屏", flow: {}, control: {}, status: "等待中", step: "waiting" }
            ]
        }
        function test_projection(data) {
            const step = stepOf(1, usb(data.state), data.flow, data.control, {})
            compare(step.status, data.status)
            compare(step.state, data.step)
        }

        function test_driver_data() {
            return [
                { tag: "1 preflight", state: "待投屏", flow: {}, preflight: { ready: true }, status: "已就绪", step: "done" },
                { tag: "1 projecting", state: "仅投屏", flow: { phase: "Queued" }, preflight: {}, status: "已就绪", step: "done" },
                { tag: "2 queued", state: "待投屏", flow: { phase: "Queued" }, preflight: {}, status: "排队中", step: "active" },
                { tag: "3 installing", state: "待投屏", flow: { phase: "Installing" }, preflight: { driverSetupRequired: true }, status: "安装中", step: "active" },
                { tag: "4 recovering", state: "待投屏", flow: { phase: "Recovering" }, preflight: {}, status: "重连中", step: "active" },
                { tag: "4 redetecting", state: "待投屏", flow: { phase: "ReDetecting" }, preflight: {}, status: "重连中", step: "active" },
                { tag: "5 setup required", state: "待投屏", flow: {}, preflight: { driverSetupRequired: true }, status: "待准备", step: "action" },
                { tag: "6 otherwise", state: "待投屏", flow: {}, preflight: { ready: false }, status: "检查中", step: "active" }
            ]
        }
        function test_driver(data) {
            const step = stepOf(2, usb(data.state), data.flow, {}, data.preflight)
            compare(step.status, data.status)
            compare(step.state, data.step)
        }

        function test_control_data() {
            return [
                { tag: "1 projection only mode", flow: { mode: "projectionOnly" }, control: { ready: true }, status: "未启用", step: "waiting" },
                { tag: "2 ready", flow: { phase: "Failed" }, control: { ready: true }, status: "可控制", step: "done" },
                { tag: "3 ios flag", flow: {}, control: { iosUnsupported: true, busy: true }, status: "不支持", step: "failed" },
                { tag: "3 ios flag not true", flow: {}, control: { iosUnsupported: "yes" }, status: "等待中", step: "waiting" },
                { tag: "3 ios code", flow: {}, control: { setupCode: "ios_version_unsupported" }, status: "不支持", step: "failed" },
                { tag: "3 ios message", flow: { message: "当前 iPhone 版本过低，仅可投屏" }, control: {}, status: "不支持", step: "failed" },
                { tag: "4 developer mode off", flow: { phase: "Controlling" }, control: { developerModeState: "disabled" }, status: "待开启", step: "action" },
                { tag: "5 busy", flow: {}, control: { busy: true }, status: "建立中", step: "active" },
                { tag: "5 active", flow: {}, control: { active: 1 }, status: "建立中", step: "active" },
                { tag: "5 controlling", flow: { phase: "Controlling" }, control: {}, status: "建立中", step: "active" },
                { tag: "6 not trusted", flow: {}, control: { setupCode: "apple_device_not_trusted" }, status: "待确认", step: "action" },
                { tag: "6 not trusted, developer on", flow: {}, control: { setupCode: "apple_device_not_trusted", developerModeState: "enabled" }, status: "待授权", step: "action" },
                { tag: "6 trust pending", flow: {}, control: { setupCode: "trust_confirmation_pending" }, status: "待授权", step: "action" },
                { tag: "6 trust denied", flow: {}, control: { setupCode: "trust_denied" }, status: "待授权", step: "action" },
                { tag: "7 wired projection only", flow: { phase: "ProjectionOnly" }, control: {}, status: "待重试", step: "action" },
                { tag: "7 wireless projection only", flow: { phase: "ProjectionOnly" }, control: {}, source: "AirPlay", status: "待配置", step: "action" },
                { tag: "8 developer mode code", flow: {}, control: { setupCode: "developer_mode_required" }, status: "待操作", step: "action" },
                { tag: "8 locked", flow: {}, control: { setupCode: "apple_device_locked" }, status: "待操作", step: "action" },
                { tag: "8 user action", flow: { phase: "UserAction" }, control: {}, status: "待操作", step: "action" },
                { tag: "9 failed", flow: { phase: "Failed" }, control: {}, status: "失败", step: "failed" },
                { tag: "10 otherwise", flow: { phase: "Ready" }, control: { ready: false }, status: "等待中", step: "waiting" }
            ]
        }
        function test_control(data) {
            const device = usb("待投屏")
            if (data.source)
                device.source = data.source
            const step = stepOf(3, device, data.flow, data.control, {})
            compare(step.status, data.status)
            compare(step.state, data.step)
        }

        function test_pure() {
            const flow = { phase: "Casting" }
            const control = { busy: true }
            const first = grid.workflowStepsFor(usb("投屏准备中"), flow, control, {})
            const second = grid.workflowStepsFor(usb("投屏准备中"), flow, control, {})
            compare(first, second)
            compare(flow, { phase: "Casting" })
            compare(control, { busy: true })
        }
    }
}
