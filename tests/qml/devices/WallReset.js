.pragma library

// Back to the wall's resting state on the test bed's real device model and settings.
function reset(testBed, devices, settings, ui, records) {
    ui.reset()
    devices.searchText = ""
    devices.groupFilter = "全部设备"
    devices.filterMode = "全部"
    testBed.setDevices(records)
    devices.clearSelection()
    for (const record of records) {
        for (let turn = 0; turn < 4 && (devices.previewRotations[record.id] || 0) !== 0; ++turn)
            devices.rotatePreviewFor(record.id)
        for (let turn = 0; turn < 4 && (devices.independentRotations[record.id] || 0) !== 0; ++turn)
            devices.rotateIndependentFor(record.id)
    }
    if (records.length > 0)
        devices.activeId = records[0].id
    settings.groupSize = 480
}

// Turns one phone's preview until it stands at `degrees`.
function rotateTo(devices, id, degrees) {
    for (let turn = 0; turn < 4 && (devices.previewRotations[id] || 0) !== degrees; ++turn)
        devices.rotatePreviewFor(id)
}
