#pragma once
// The workbench's start-up: one instance per user, the application object, the diagnostic log's
// path for the core, every back-end object and its connections, the QML engine with the frame
// provider and the twenty-three context properties, the main window and the event loop. Its result
// is the process exit code. The program's main calls it; the QML module it loads is the one the
// program links.
int qMain(int argc, char** argv);
