#pragma once
// The core's record behind one session handle. Shared: the registry holds one reference and every
// call in progress holds its own, so a concurrent destroy never pulls the session from under it.
#include "capture/ICaptureSession.h"
#include "media/PreviewRenderer.h"
#include "platform/preview_window.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace api {

// The settings the C interface keeps per session and hands to a session's constructor.
using SessionSettings = capture::CaptureSessionSettings;

struct MultiSessionContext {
    // Shared by readers (status, frames, audio), exclusive by writers (settings, stop).
    std::shared_mutex contextLock;
    // Guards the preview map; taken after the context lock, before the registry mutex.
    std::mutex previewMutex;
    // Emptied by destroy and shutdown, kept after stop so the final status stays readable.
    std::shared_ptr<capture::ICaptureSession> session;
    // One renderer per attached window. Stop, destroy and shutdown empty it, so a context never
    // outlives its previews (a renderer must not be destroyed on its own render thread).
    std::unordered_map<platform::WindowHandle, std::unique_ptr<media::PreviewRenderer>> previews;
    SessionSettings settings;
    float cornerRadius = 0.1784f;
    float cornerExponent = 2.36f;
    // Lower-case UTF-8 UDID of a wired session; empty for a wireless one.
    std::string deviceKey;
    // Set once by stop, destroy or shutdown; no setter works afterwards.
    bool stopped = false;
    std::atomic<bool> previewsAllowed{true};
};

} // namespace api
