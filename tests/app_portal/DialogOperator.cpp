#include "DialogOperator.h"

#include "support/ChildProgram.h"

#include <chrono>
#include <cstdio>

namespace tavrin::test {

namespace {

constexpr auto stepLimit = std::chrono::seconds(30);

} // namespace

DialogOperator::DialogOperator(std::vector<Step> steps)
    : thread_([this, steps = std::move(steps)] {
          for (Step step : steps) {
              if (step.empty())
                  continue;
              if (step.front() == "sleep") {
                  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.at(1))));
                  continue;
              }
              // "retry" runs the rest of the step again until it succeeds: xdotool's search fails
              // outright when a window goes away while it looks at the windows.
              const bool retry = step.front() == "retry";
              if (retry)
                  step.erase(step.begin());
              const auto program = findProgram(step.front());
              if (!program) {
                  failure_ = step.front() + " is not installed (scripts/packages.txt)";
                  failed_ = true;
                  return;
              }
              step.front() = program->string();
              ChildResult result = runChildProgram(step, stepLimit);
              for (auto until = std::chrono::steady_clock::now() + stepLimit;
                   retry && result.exitCode != 0 && std::chrono::steady_clock::now() < until;) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  result = runChildProgram(step, stepLimit);
              }
              if (result.exitCode != 0) {
                  std::string words;
                  for (const std::string& word : step)
                      words += " " + word;
                  failure_ = "step" + words + " failed: " + result.output;
                  std::fprintf(stderr, "the dialog's operator: %s\n", failure_.c_str());
                  failed_ = true;
                  return;
              }
          }
      })
{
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
    return {{"xwd", "-root", "-silent", "-out", path + ".xwd"}, {"convert", "xwd:" + path + ".xwd", path}};
}

} // namespace tavrin::test
