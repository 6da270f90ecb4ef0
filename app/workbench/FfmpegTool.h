#pragma once
// What the workbench relies on of the outside FFmpeg command-line tool: where it is found, how
// one run of it is started (raw frames on its input, its error stream read, its output never),
// and when a run counts as a success. The tool is looked up again for every run, so one installed
// or removed while the workbench runs is seen by the next run.
#include "platform/process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace ffmpeg {

// The input pipe's capacity: at the default 64 KiB a phone-sized BGRA frame (1170×2532, about
// 11.8 MB) takes some 180 writes and wake-ups; a larger pipe lets the tool take a frame in a few.
inline constexpr std::size_t InputPipeBytes = 1 << 20;

// "tools/ffmpeg/ffmpeg" in the program's folder when that file exists, else the executable
// "ffmpeg" on the search path, else empty.
QString findTool(const QString& programFolder);

// One run of the tool at `program` with `arguments`: standard input a pipe of InputPipeBytes,
// standard error a pipe, standard output discarded.
platform::process::LaunchOptions launchOptions(const QString& program, const QStringList& arguments);

// What a failed run reports: the end of the tool's error output decoded as UTF-8, its last
// `characters` characters. The tail may begin inside a character (it is cut by bytes), and the
// cut never splits one: a partial sequence at the start and a lone half of a surrogate pair are
// left out.
QString errorText(const QByteArray& errorTail, int characters = 600);

// A run succeeded only when it exited normally with code 0; a signal is a crash.
inline bool succeeded(int exitCode, bool normalExit)
{
    return normalExit && exitCode == 0;
}

} // namespace ffmpeg
