// What the audio settings panel and the media output panel ask of audioSettingsBackend and
// mediaOutputBackend, by name: live bindings to every property they read, the writes of every
// setting they choose, and the operations they call.
import QtQml

QtObject {
    id: probe

    readonly property var audio: audioSettingsBackend
    readonly property bool muted: audio.muted
    readonly property bool audioServiceAvailable: audio.serviceAvailable
    readonly property string audioStatus: audio.status
    readonly property string microphoneSource: audio.microphoneSource
    readonly property bool mixMicrophone: audio.mixMicrophone
    property int audioChanges: 0

    readonly property var output: mediaOutputBackend
    readonly property string size: output.size
    readonly property int fps: output.fps
    readonly property int bitrate: output.bitrate
    readonly property string encoder: output.encoder
    readonly property string protocol: output.protocol
    readonly property string streamUrl: output.streamUrl
    readonly property bool recording: output.recording
    readonly property bool streaming: output.streaming
    readonly property string recordingDevice: output.recordingDevice
    readonly property string streamingDevice: output.streamingDevice
    readonly property bool outputServiceAvailable: output.serviceAvailable
    readonly property var pendingRecordings: output.pendingRecordings
    readonly property string outputStatus: output.status
    property int outputChanges: 0

    property Connections audioWatcher: Connections {
        target: audioSettingsBackend
        function onChanged() { probe.audioChanges += 1 }
    }
    property Connections outputWatcher: Connections {
        target: mediaOutputBackend
        function onChanged() { probe.outputChanges += 1 }
    }

    // The audio panel's switches and picker.
    function toggleMute() { audio.muteAll(!audio.muted) }
    function chooseMicrophone(value) { audio.microphoneSource = value }
    function toggleMix() { audio.mixMicrophone = !audio.mixMicrophone }

    // The output panel's pickers and fields, its buttons and its footer.
    function choose(name, value) { output[name] = value }
    function startRecording() { output.startRecording() }
    function startStreaming() { output.startStreaming() }
    function stopRecording() { output.stopRecording() }
    function stopStreaming() { output.stopStreaming() }
    function startVirtualCamera() { output.startVirtualCamera() }
    function finish() { return output.saveConfiguration() }
    // A pending recording's two buttons.
    function savePending(path) { output.chooseSaveRecording(path) }
    function discardPending(path) { output.discardRecording(path) }
}
