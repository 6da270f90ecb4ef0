#pragma once
// The core library's entry for the GUI's own log records. The core binding implements it; the
// log view offers every record here first and writes the file itself when the core refuses.
#include <QString>

class CoreLogSink {
public:
    virtual ~CoreLogSink() = default;
    // True when the core took the line; it then writes it with its own prefix fields.
    virtual bool logMessage(const QString& text) = 0;
};
