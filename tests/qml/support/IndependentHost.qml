import QtQuick
import Tavrin_iPhone

// One independent phone window over the test bed's back ends, as the workbench opens it: the
// window is held by `opened` so that the engine does not collect it.
QtObject {
    id: host
    property var workbench: Window { }
    property var context: UiContext { }
    property var opened: null
    readonly property Component independent: Component { IndependentPhoneWindow { } }
    function open(id) {
        opened = independent.createObject(null, { ui: context, appWindow: workbench, deviceId: id })
        return opened
    }
}
