"""Reads the independent window's tool rail through AT-SPI, as a screen reader does, and prints
one line per push button: role, name and description separated by tabs. With --press NAME it
runs that button's first action ("Press") instead."""
import sys

import pyatspi


def buttons(node, depth=0):
    if node is None or depth > 64:
        return
    try:
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
            yield node
        for i in range(node.childCount):
            yield from buttons(node.getChildAtIndex(i), depth + 1)
    except Exception:  # a node that went away while walking
        return


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    app = next((a for a in apps if a is not None and a.name == "IndependentHost"), None)
    if app is None:
        print("no application IndependentHost on the bus:", [a.name for a in apps if a is not None], file=sys.stderr)
        return 2
    found = list(buttons(app))
    if len(sys.argv) == 3 and sys.argv[1] == "--press":
        for button in found:
            if button.name == sys.argv[2]:
                action = button.queryAction()
                print(action.getName(0))
                return 0 if action.doAction(0) else 3
        print("no button named", sys.argv[2], file=sys.stderr)
        return 4
    for button in found:
        print("%s\t%s\t%s" % (button.getRoleName(), button.name, button.description))
    return 0


sys.exit(main())
