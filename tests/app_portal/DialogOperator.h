#pragma once
// The operator of a dialog, played by the desktop's own tools from a thread of its own, so the
// GUI thread stays free to show the dialog and take the input: each step is one xdotool (or xwd)
// run with a time limit; the first step that fails ends the play and is reported.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

class DialogOperator {
public:
    using Step = std::vector<std::string>; // argv; "xdotool" and "xwd" are found on PATH

    // `rescue` runs once a step has failed, to close the dialog the play left open.
    explicit DialogOperator(std::vector<Step> steps, std::vector<Step> rescue = {});
    ~DialogOperator();
    DialogOperator(const DialogOperator&) = delete;
    DialogOperator& operator=(const DialogOperator&) = delete;

    // Waits for the play to end; empty when every step succeeded, else what failed.
    std::string finish();
    // True once a step failed: the dialog will not be answered, and the test closes it itself.
    bool failed() const { return failed_; }

    // The steps that wait for a window titled `title` and make it the active one.
    static Step waitForWindow(const std::string& title);
    // A pause for a window that was just shown or changed to take its input.
    static Step settle();
    // The steps that type `text` (replacing a selected text) and press keys, into the active window.
    static Step type(const std::string& text);
    static Step keys(const std::vector<std::string>& keys);
    // Writes the screen to `path` as a PNG file (xwd, then ImageMagick's convert).
    static std::vector<Step> screenshot(const std::string& path);
    // Presses Escape in the window titled `title`.
    static Step escape(const std::string& title);

private:
    bool run(Step step);

    std::string failure_;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

} // namespace tavrin::test
