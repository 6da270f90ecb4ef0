// The probe's main window stand-in: reports on the console what the start-up published, then
// quits the way the workbench quits, unless the command line asks it to stay.
//   --probe-stay             keep running until the process is asked to end
//   --probe-change-settings  change two settings, report "changed" and stay
import QtQuick

Item {
    id: probe

    readonly property var args: Qt.application.arguments
    readonly property bool stays: args.indexOf("--probe-stay") >= 0 || args.indexOf("--probe-change-settings") >= 0

    function report(name, value) {
        console.log("probe: " + name + "=" + (value === undefined ? "missing" : String(value).split("(")[0]))
    }

    Image {
        id: frame
        asynchronous: false
        cache: false
        source: "image://usbframe/probe?v=1"
    }

    // The first live picture, loaded the way the views load one.
    Image {
        id: liveFrame
        asynchronous: false
        cache: false
    }

    Connections {
        target: usbProjectionBackend
        function onWirelessStatusChanged() { console.log("probe: wireless-status=" + usbProjectionBackend.wirelessStatus) }
        function onFrameVersionsChanged() {
            const versions = usbProjectionBackend.frameVersions
            const ids = Object.keys(versions)
            if (liveFrame.source.toString() !== "" || ids.length === 0)
                return
            liveFrame.source = "image://usbframe/" + ids[0] + "?v=" + versions[ids[0]]
            console.log("probe: live-frame=" + liveFrame.status + " " + liveFrame.implicitWidth + "x" + liveFrame.implicitHeight)
        }
    }

    Timer {
        id: quitSoon
        interval: 0
        onTriggered: Qt.quit()
    }

    Component.onCompleted: {
        report("settingsBackend", typeof settingsBackend === "undefined" ? undefined : settingsBackend)
        report("devicesBackend", typeof devicesBackend === "undefined" ? undefined : devicesBackend)
        report("deviceProfilesBackend", typeof deviceProfilesBackend === "undefined" ? undefined : deviceProfilesBackend)
        report("appShutdownBackend", typeof appShutdownBackend === "undefined" ? undefined : appShutdownBackend)
        report("deviceGroupsBackend", typeof deviceGroupsBackend === "undefined" ? undefined : deviceGroupsBackend)
        report("panelsBackend", typeof panelsBackend === "undefined" ? undefined : panelsBackend)
        report("windowManagementBackend", typeof windowManagementBackend === "undefined" ? undefined : windowManagementBackend)
        report("deviceActionsBackend", typeof deviceActionsBackend === "undefined" ? undefined : deviceActionsBackend)
        report("keyMappingsBackend", typeof keyMappingsBackend === "undefined" ? undefined : keyMappingsBackend)
        report("mediaOutputBackend", typeof mediaOutputBackend === "undefined" ? undefined : mediaOutputBackend)
        report("audioSettingsBackend", typeof audioSettingsBackend === "undefined" ? undefined : audioSettingsBackend)
        report("localApiBackend", typeof localApiBackend === "undefined" ? undefined : localApiBackend)
        report("usbDiscoveryBackend", typeof usbDiscoveryBackend === "undefined" ? undefined : usbDiscoveryBackend)
        report("usbDriversBackend", typeof usbDriversBackend === "undefined" ? undefined : usbDriversBackend)
        report("usbDriverInventoryBackend", typeof usbDriverInventoryBackend === "undefined" ? undefined : usbDriverInventoryBackend)
        report("usbPreflightBackend", typeof usbPreflightBackend === "undefined" ? undefined : usbPreflightBackend)
        report("usbControlBackend", typeof usbControlBackend === "undefined" ? undefined : usbControlBackend)
        report("synchronizedControlBackend", typeof synchronizedControlBackend === "undefined" ? undefined : synchronizedControlBackend)
        report("usbProjectionBackend", typeof usbProjectionBackend === "undefined" ? undefined : usbProjectionBackend)
        report("usbWorkflowBackend", typeof usbWorkflowBackend === "undefined" ? undefined : usbWorkflowBackend)
        report("screenshotBackend", typeof screenshotBackend === "undefined" ? undefined : screenshotBackend)
        report("localConfigBackend", typeof localConfigBackend === "undefined" ? undefined : localConfigBackend)
        report("logsBackend", typeof logsBackend === "undefined" ? undefined : logsBackend)
        console.log("probe: frame-status=" + frame.status)
        console.log("probe: wireless-at-load=" + usbProjectionBackend.wirelessStatus)
        console.log("probe: arguments=" + JSON.stringify(args.slice(1)))
        if (args.indexOf("--probe-change-settings") >= 0) {
            settingsBackend.groupSize = 720
            settingsBackend.darkMode = !settingsBackend.darkMode
            console.log("probe: changed")
        }
        console.log("probe: ready")
        if (!stays)
            quitSoon.start()
    }
}
