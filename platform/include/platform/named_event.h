#pragma once
// Named manual-reset events: one process creates and sets the event, others open it by name and
// wait for it. Names keep the Windows form ("Local\X", see runtime_folder.h).
#include <chrono>
#include <filesystem>
#include <string_view>

namespace platform::event {

enum Win32Error : int {
    FileNotFound = 2,
    InvalidName = 123,
    AlreadyExists = 183,
};

class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // A new event, not set: 0, AlreadyExists when the name is taken (nothing is opened then),
    // InvalidName, or another Win32 error. The creator's close() removes the name.
    static int create(std::string_view name, NamedEvent& event);
    // An existing event: 0, FileNotFound, InvalidName.
    static int open(std::string_view name, NamedEvent& event);

    bool isOpen() const { return handle_ >= 0; }
    // Sets the event; it stays set for every waiter (manual reset).
    bool set();
    bool isSet() const;
    // True as soon as the event is set; false when the time passed first.
    bool wait(std::chrono::milliseconds timeout) const;
    void close();
    // A descriptor that turns readable once the event is set, for waiting on it together with
    // other objects (wait_list.h); -1 when nothing is open.
    int pollHandle() const { return handle_; }

private:
    int handle_ = -1;
    bool owner_ = false;
    std::filesystem::path path_;
};

} // namespace platform::event
