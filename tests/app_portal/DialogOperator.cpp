#include "DialogOperator.h"

#include "support/ChildProgram.h"

#include <chrono>
#include <cstdio>

namespace tavrin::test {

namespace {

constexpr auto stepLimit = std::chrono::seconds(30);
constexpr auto retryLimit = std::chrono::seconds(5); // one try of a step that is tried again

} // namespace

DialogOperator::DialogOperator(std::vector<Step> steps, std::vector<Step> rescue)
    : thread_([this, steps = std::move(steps), rescue = std::move(rescue)] {
          const auto start = std::chrono::steady_clock::now();
          for (const Step& step : steps) {
              // Each step in the test's output, so a dialog left open shows how far the play came.
              std::string words;
              for (const std::string& word : step)
                  words += " " + word;
              const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
              std::fprintf(stderr, "the dialog's operator at %lld ms:%s\n", static_cast<long long>(at.count()), words.c_str());
              if (!run(step)) {
                  std::fprintf(stderr, "the dialog's operator: %s\n", failure_.c_str());
                  failed_ = true;
                  for (const Step& closing : rescue)
                      run(closing);
                  return;
              }
          }
      })
{
}

bool DialogOperator::run(Step step)
{
    if (step.empty())
        return true;
    if (step.front() == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.at(1))));
        return true;
    }
    // "retry" runs the rest of the step again until it succeeds: xdotool's search and xwd fail
    // outright when a window goes away while they look at the windows.
    const bool retry = step.front() == "retry";
    if (retry)
        step.erase(step.begin());
    const auto program = findProgram(step.front());
    if (!program) {
        failure_ = step.front() + " is not installed (scripts/packages.txt)";
        return false;
    }
    step.front() = program->string();
    const auto limit = retry ? retryLimit : stepLimit;
    ChildResult result = runChildProgram(step, limit);
    for (auto until = std::chrono::steady_clock::now() + stepLimit; retry && result.exitCode != 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        result = runChildProgram(step, limit);
    }
    if (result.exitCode == 0)
        return true;
    std::string words;
    for (const std::string& word : step)
        words += " " + word;
    failure_ = "step" + words + " failed: " + result.output;
    return false;
}

DialogOperator::~DialogOperator()
{
    if (thread_.joinable())
        thread_.join();
}

std::string DialogOperator::finish()
{
    if (thread_.joinable())
        thread_.join();
    return failure_;
}

DialogOperator::Step DialogOperator::waitForWindow(const std::string& title)
{
    return {"retry", "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "windowactivate", "--sync"};
}

DialogOperator::Step DialogOperator::settle()
{
    return {"sleep", "500"};
}

DialogOperator::Step DialogOperator::type(const std::string& text)
{
    return {"xdotool", "key", "--clearmodifiers", "ctrl+a", "type", "--delay", "20", text};
}

DialogOperator::Step DialogOperator::keys(const std::vector<std::string>& keys)
{
    Step step{"xdotool", "key", "--delay", "100"};
    step.insert(step.end(), keys.begin(), keys.end());
    return step;
}

std::vector<DialogOperator::Step> DialogOperator::screenshot(const std::string& path)
{
    return {{"retry", "xwd", "-root", "-silent", "-out", path + ".xwd"}, {"convert", "xwd:" + path + ".xwd", path}};
}

DialogOperator::Step DialogOperator::escape(const std::string& title)
{
    return {"retry", "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "windowactivate", "--sync", "key", "Escape"};
}

} // namespace tavrin::test
