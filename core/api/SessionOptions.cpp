/*
 * Checks a caller's option record and turns it into the settings a session context keeps. The
 * check must come first, because the conversion tests nothing itself.
 */
#include "api/SessionOptions.h"

#include "api/Validators.h"

namespace api {

// The null and size tests stand first, so no other field is read from a record of the wrong
// layout.
bool isValidCaptureOptions(const MirrorAbi::CaptureOptions* options)
{
    return options != nullptr && options->size == sizeof(MirrorAbi::CaptureOptions)
        && isValidSizePair(options->renderMaxWidth, options->renderMaxHeight)
        && isValidFrameRateLimit(options->renderFpsLimit) && isValidVolume(options->volume)
        && isValidSizePair(options->usbRequestWidth, options->usbRequestHeight)
        && isValidSelector(options->usbProjectionMode) && isValidSelector(options->decoderPolicy)
        && isValidSelector(options->colorPolicy);
}

SessionSettings sessionSettingsFrom(const MirrorAbi::CaptureOptions& options)
{
    SessionSettings settings;
    settings.renderMaxWidth = options.renderMaxWidth;
    settings.renderMaxHeight = options.renderMaxHeight;
    settings.renderFpsLimit = options.renderFpsLimit;
    settings.playAudio = options.playAudio != 0 ? 1 : 0;
    settings.volume = options.volume;
    settings.usbRequestWidth = options.usbRequestWidth;
    settings.usbRequestHeight = options.usbRequestHeight;
    settings.usbProjectionMode = options.usbProjectionMode;
    // The narrowing to 8 bits relies on the selector having been checked.
    settings.decoderPolicy = std::uint8_t(options.decoderPolicy);
    settings.colorPolicy = std::uint8_t(options.colorPolicy);
    // The record has no image adjustments, so a session starts with these values until
    // im_session_set_image_adjustments changes them.
    settings.brightness = 0.0f;
    settings.contrast = 1.0f;
    settings.saturation = 1.0f;
    settings.gamma = 1.0f;
    return settings;
}

} // namespace api
