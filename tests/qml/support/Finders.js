// Lookups across a view's tree, including the content of scroll views and list views.
.pragma library

function walk(item, visit) {
    const seen = []
    function step(node) {
        if (!node || seen.indexOf(node) >= 0)
            return
        seen.push(node)
        visit(node)
        const children = node.children || []
        for (let i = 0; i < children.length; ++i)
            step(children[i])
        if (node.contentItem && node.contentItem !== node)
            step(node.contentItem)
    }
    step(item)
}

// The visible items named `name`, in tree order.
function allNamed(item, name) {
    const found = []
    walk(item, function(node) {
        if (node.objectName === name && node.visible)
            found.push(node)
    })
    return found
}

// The first UiButton labelled `label`; fails the test when there is none.
function button(testCase, item, label) {
    let found = null
    walk(item, function(node) {
        if (!found && node.label === label && node.triggered !== undefined)
            found = node
    })
    testCase.verify(found !== null, "a button labelled " + label)
    return found
}
