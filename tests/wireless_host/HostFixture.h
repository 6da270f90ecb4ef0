#pragma once
// A wireless host installed in a folder of its own (the built program with a test AirPlay
// library beside it), with private runtime and data folders, run against a pipe the test serves.
#include "ServedHubPipe.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wireless_host_test {

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a library variant ("recording", "without_stop") beside the host as its default library.
    void installLibrary(const std::string& variant);
    std::filesystem::path hostPath() const { return hostDir_ / "Tavrin.WirelessHost"; }
    std::filesystem::path libraryPath() const { return hostDir_ / "libairplay2dll.so"; }
    std::filesystem::path dataHome() const { return temp_ / "data"; }
    std::filesystem::path recordFile() const { return temp_ / "record.txt"; }

    static constexpr const char* kAbsent = "<absent>";
    // The hub's usual command line, with `changes` applied: a value replaces the option's value
    // (or adds the option), kAbsent drops it.
    std::vector<std::string> arguments(const std::map<std::string, std::string>& changes = {}) const;
    // Serves a pipe and starts the host with `args`.
    ServedHubPipe& start(const std::vector<std::string>& args);
    // What the test library recorded.
    std::map<std::string, std::string> recorded() const;

    tavrin::test::TempDir temp_;
    std::filesystem::path hostDir_;
    std::unique_ptr<ServedHubPipe> hub_;
};

} // namespace wireless_host_test
