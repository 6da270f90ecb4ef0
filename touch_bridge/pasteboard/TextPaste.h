#pragma once
// Pastes a text: writes it to the phone's pasteboard, then types Command+V on the virtual
// keyboard. A paste belongs to the input generation it started in and stops as soon as that
// generation ends; once Command went down, every way out releases all keys.
#include "async/AsyncLock.h"
#include "input/HidInput.h"
#include "pasteboard/DevicePasteboard.h"

#include <asio/awaitable.hpp>

#include <string>

namespace bridge {

inline constexpr std::uint8_t LeftCommandUsage = 227;
inline constexpr std::uint8_t LetterVUsage = 25;

class TextPaste {
public:
    // `keyboardLock` orders the sequence with keyboard frames; `recoveryLock` keeps each key
    // report from interleaving with an inline HID repair.
    TextPaste(PasteboardHost& host, DevicePasteboard& pasteboard, HidInput& input, AsyncLock& keyboardLock,
              AsyncLock& recoveryLock, PasteboardLimits limits = {});

    asio::awaitable<void> _apply_paste_text(std::string text);

private:
    void checkGeneration(std::uint64_t generation) const;
    asio::awaitable<void> key(std::vector<std::uint8_t> usages);

    PasteboardHost& host_;
    DevicePasteboard& pasteboard_;
    HidInput& input_;
    AsyncLock& keyboardLock_;
    AsyncLock& recoveryLock_;
    PasteboardLimits limits_;
};

} // namespace bridge
