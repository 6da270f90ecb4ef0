.pragma library

// The wall's cell sizes: every cell fits the largest card of the visible orientations at the
// card-size setting's scale, with at least 8 px to each edge; spare row width is shared out.
const leftMargin = 17
const rightMargin = 14

function layoutFor(viewWidth, groupSize, hasLandscape, hasPortrait) {
    const maxCardWidth = hasLandscape ? 478 : 220
    const maxCardHeight = hasPortrait ? 478 : 260
    const available = Math.max(1, viewWidth - leftMargin - rightMargin - 16)
    const scale = Math.max(0.1, Math.min(groupSize / 480, available / maxCardWidth))
    const usable = Math.max(1, viewWidth - leftMargin - rightMargin)
    const minimumCell = Math.max(140, Math.ceil(maxCardWidth * scale + 16))
    const columns = Math.max(1, Math.floor(usable / minimumCell))
    return {
        "maxCardWidth": maxCardWidth,
        "maxCardHeight": maxCardHeight,
        "scale": scale,
        "columns": columns,
        "cellWidth": Math.max(minimumCell, Math.floor(usable / columns)),
        "cellHeight": Math.ceil(maxCardHeight * scale + 16)
    }
}

// Whether the rotations (degrees, one per visible phone) hold a turned and an upright preview.
function orientationsOf(rotations) {
    let landscape = false
    let portrait = false
    for (const rotation of rotations) {
        if (Number(rotation) % 180 !== 0)
            landscape = true
        else
            portrait = true
    }
    return { "landscape": landscape, "portrait": portrait }
}
