/*
 * Opens and closes X connections and keeps, per connection, the first error it reported. The
 * shared book, guarded by its mutex, ties the functions together: opening adds an entry, Xlib
 * calls recordError for failed requests, and syncAndTakeError reads and resets the entry. Displays
 * without an entry go on to the previously installed handler.
 */
#include "x11_connection.h"

#include "platform/environment.h"

#include <mutex>
#include <unordered_map>

namespace platform::x11 {
namespace {

struct ErrorBook {
    std::mutex mutex;
    std::unordered_map<Display*, int> firstErrors;
    XErrorHandler previous = nullptr;
};

ErrorBook& book()
{
    // Never freed, so an error reported during process exit still finds a live mutex and map.
    static auto* instance = new ErrorBook;
    return *instance;
}

int recordError(Display* display, XErrorEvent* event)
{
    ErrorBook& errors = book();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(errors.mutex);
        auto found = errors.firstErrors.find(display);
        if (found != errors.firstErrors.end()) {
            if (found->second == Success)
                found->second = event->error_code;
            return 0;
        }
        previous = errors.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

} // namespace

Display* openConnection()
{
    static std::once_flag threadsInitialised;
    std::call_once(threadsInitialised, [] {
        XInitThreads();
        ErrorBook& errors = book();
        std::lock_guard lock(errors.mutex);
        errors.previous = XSetErrorHandler(recordError);
    });
    const auto name = env::get("DISPLAY");
    if (!name || name->empty())
        return nullptr;
    Display* display = XOpenDisplay(name->c_str());
    if (display != nullptr) {
        std::lock_guard lock(book().mutex);
        book().firstErrors[display] = Success;
    }
    return display;
}

void closeConnection(Display* display)
{
    if (display == nullptr)
        return;
    XCloseDisplay(display);
    std::lock_guard lock(book().mutex);
    book().firstErrors.erase(display);
}

int syncAndTakeError(Display* display)
{
    // Must run before the lock is taken: errors arriving during the sync call recordError, which
    // locks the same mutex.
    XSync(display, False);
    std::lock_guard lock(book().mutex);
    int& first = book().firstErrors[display];
    const int code = first;
    first = Success;
    return code;
}

} // namespace platform::x11
