// The probe with Qt's QML debug service compiled in: the program itself has none, so this build
// shows what a debugger option would do to a start-up that had one.
#include <QtQml/qqmldebug.h>
