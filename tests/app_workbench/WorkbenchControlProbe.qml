// What the phone pictures, the group-control switch, the status line and the device actions
// panel ask of synchronizedControlBackend and deviceActionsBackend, by name: live bindings to
// every property they read, the switch's write, and every operation they call.
import QtQml

QtObject {
    id: probe

    readonly property var sync: synchronizedControlBackend
    readonly property bool syncEnabled: sync.enabled
    readonly property bool canEnable: sync.canEnable
    readonly property int selectedCount: sync.selectedCount
    readonly property int syncReadyCount: sync.readyCount
    readonly property string syncStatus: sync.status
    readonly property string lastSourceId: sync.lastSourceId
    readonly property var lastTargetIds: sync.lastTargetIds
    readonly property string lastMessage: sync.lastMessage

    readonly property var actions: deviceActionsBackend
    readonly property var targetIds: actions.targetIds
    readonly property int targetCount: actions.targetIds.length
    readonly property var targets: actions.targets
    readonly property string firstTarget: targets.length > 0 ? targets[0].id + (targets[0].ready ? "" : " · 未就绪") : ""
    readonly property int actionsReadyCount: actions.readyCount
    readonly property bool busy: actions.busy
    readonly property string actionsStatus: actions.status
    readonly property var results: actions.results
    readonly property string firstResult: results.length > 0
                                          ? (results[0].success ? "✓ " : "! ") + results[0].id + " · " + results[0].message : ""
    property int syncChanges: 0
    property int actionChanges: 0

    property Connections syncWatcher: Connections {
        target: synchronizedControlBackend
        function onChanged() { probe.syncChanges += 1 }
    }
    property Connections actionsWatcher: Connections {
        target: deviceActionsBackend
        function onChanged() { probe.actionChanges += 1 }
    }

    function toggleSync() { sync.enabled = !sync.enabled }
    function touch(id, action, x, y) { sync.touch(id, action, x, y) }
    function cancel() { sync.cancel() }
    function supports(action) { return actions.supports(action) }
    function execute(action) { actions.execute(action) }
    function executeFor(id, action) { actions.executeFor(id, action) }
}
