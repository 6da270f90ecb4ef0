// Where a pointer stands on a picture drawn centred and fitted in its area, in whole percent of
// the picture's width and height (halves rounded up); null off the picture or when nothing is
// painted.
.pragma library

function percentOf(areaWidth, areaHeight, paintedWidth, paintedHeight, px, py) {
    if (!(paintedWidth > 0) || !(paintedHeight > 0))
        return null
    const left = (areaWidth - paintedWidth) / 2
    const top = (areaHeight - paintedHeight) / 2
    const fx = (px - left) / paintedWidth
    const fy = (py - top) / paintedHeight
    if (fx < 0 || fx > 1 || fy < 0 || fy > 1)
        return null
    return { x: Math.floor(fx * 100 + 0.5), y: Math.floor(fy * 100 + 0.5) }
}
