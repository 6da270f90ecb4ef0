// The module's only file: a module without its main window.
import QtQuick

Item {}
