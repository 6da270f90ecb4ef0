#pragma once
// The QML debugger's "block" option makes the program wait at start for a debugger that may never
// come. The start-up removes the word from every "-qmljsdebugger=" argument before Qt reads the
// command line; the rewritten texts live here, and the vector handed to Qt points into them.
#include <QByteArray>

#include <vector>

class DebuggerArguments {
public:
    DebuggerArguments(int argc, char** argv);
    DebuggerArguments(const DebuggerArguments&) = delete;
    DebuggerArguments& operator=(const DebuggerArguments&) = delete;

    // The argument count and vector for the application object (the original entries, with the
    // rewritten ones pointing into this object).
    int& argc() { return count_; }
    char** argv() { return vector_.data(); }
    // How many arguments were rewritten.
    int rewrites() const { return rewrites_; }

    // The argument without "block" parts, or a null array when it stays as it is.
    static QByteArray rewritten(const char* argument);

private:
    std::vector<QByteArray> texts_;
    std::vector<char*> vector_;
    int count_ = 0;
    int rewrites_ = 0;
};
