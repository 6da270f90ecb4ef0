#pragma once
// One start of a start-up program (the probe, or the probe without a main file) in a home of its
// own: its per-user folders, runtime folder and log below one temporary folder, on Qt's offscreen
// platform, its output and error read line by line with limits.
#include "support/LineReader.h"
#include "support/TempDir.h"

#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// The folders every run of one test shares: a second start meets the first one's lock and log.
class StartupHome {
public:
    StartupHome();
    std::filesystem::path runtimeDirectory() const { return folder_ / "run"; }
    std::filesystem::path logFile() const;
    std::filesystem::path configFile() const;
    std::filesystem::path lockFile() const { return runtimeDirectory() / "tavrin" / "Tavrin_iPhone.SingleInstance"; }
    const std::filesystem::path& path() const { return folder_.path(); }
    // The environment of a run, with `extra` entries ("NAME=value") added or replaced.
    platform::env::Block environment(const std::vector<std::string>& extra = {}) const;

private:
    TempDir folder_;
};

class StartupRun {
public:
    StartupRun(const StartupHome& home, const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& extraEnvironment = {});
    ~StartupRun();
    StartupRun(const StartupRun&) = delete;
    StartupRun& operator=(const StartupRun&) = delete;

    // Reads lines until one contains `marker`; false when the output ended or the limit passed.
    bool waitForLine(const std::string& marker, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Reads the rest of the output and waits for the end; the exit code, or -1000 - signal, or
    // -2000 when it did not end within the limit.
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Everything read so far, one line per entry.
    const std::vector<std::string>& lines() const { return lines_; }
    std::string output() const;
    // Lines equal to or containing `text`.
    int count(const std::string& text) const;
    platform::process::Process& process() { return *process_; }

private:
    std::unique_ptr<platform::process::Process> process_;
    std::unique_ptr<LineReader> reader_;
    std::vector<std::string> lines_;
};

std::string readFile(const std::filesystem::path& path);
int countOccurrences(const std::string& text, const std::string& piece);

} // namespace tavrin::test
