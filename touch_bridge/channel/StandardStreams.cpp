#include "channel/InputSource.h"
#include "channel/OutputSink.h"

#include "platform/standard_streams.h"

namespace bridge {
namespace {

class StandardInput final : public InputSource {
public:
    long read(void* buffer, std::size_t size) override { return platform::stdio::readInput(buffer, size); }
};

class StandardOutput final : public OutputSink {
public:
    void write(std::string_view line) override { platform::stdio::writeOutput(line); }
};

class StandardError final : public OutputSink {
public:
    void write(std::string_view line) override { platform::stdio::writeError(line); }
};

} // namespace

std::shared_ptr<InputSource> standardInput()
{
    return std::make_shared<StandardInput>();
}

OutputSink& standardOutput()
{
    static StandardOutput output;
    return output;
}

OutputSink& standardError()
{
    static StandardError error;
    return error;
}

} // namespace bridge
