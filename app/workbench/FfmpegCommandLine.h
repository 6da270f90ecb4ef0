#pragma once
// The tool's command line for one recording or stream: raw BGRA frames of a fixed size and rate
// on standard input, optionally the system microphone as a second input, and one output, a
// fragmented MP4 file or a live stream. The stream address goes to the tool exactly as entered,
// as one argument.
#include <QSize>
#include <QString>
#include <QStringList>

namespace ffmpeg {

// What the operator chose for a run, with what the launch found out.
struct OutputRequest {
    QSize frameSize;
    int fps = 30;
    QString size;    // "source", "720" or "1080"
    int bitrate = 8000;
    QString encoder; // "auto", "software" or "hardware"
    bool streaming = false;
    QString protocol; // "rtmp", "srt" or "whip"
    QString streamUrl;
    QString microphone;  // the PulseAudio source to mix in; empty for no sound
    QString outputPath;  // recording: the staged file
    QString renderNode;  // a render node that answers, for the machine's encoder; empty for none
};

// The stream address is parsed leniently; it is taken when it is valid, names a host and its
// (lower-case) scheme fits the protocol.
bool acceptsStreamUrl(const QString& protocol, const QString& url);

QString videoFilter(const QString& size);

QStringList arguments(const OutputRequest& request);

} // namespace ffmpeg
