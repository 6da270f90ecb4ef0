// Helpers of the QML tests: colours read back from a grabbed item and lookups by object name.
.pragma library

// The colour of the pixel at (x, y) of `item` as "#rrggbb", as the scene graph drew it.
// The window is grabbed through its top item: Qt 6.4 crops an item's grab at the item's position
// in its parent, not in the scene.
function colorAt(testCase, item, x, y) {
    let top = item
    while (top.parent && top.parent.parent)
        top = top.parent
    const point = item.mapToItem(top, x, y)
    const image = testCase.grabImage(top)
    return String(image.pixel(Math.floor(point.x), Math.floor(point.y)))
}

// The item below `root` with this object name; fails the test when there is none.
function named(testCase, root, name) {
    const found = testCase.findChild(root, name)
    testCase.verify(found !== null, "no item named " + name)
    return found
}

// The last path element of an image source, e.g. "moon.svg".
function fileOf(source) {
    const text = String(source)
    return text.substring(text.lastIndexOf("/") + 1)
}
