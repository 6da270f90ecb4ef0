#pragma once
// The framing's view of a connected named pipe, the same on both ends of the hub pipe.
#include "HubProtocol.h"

#include "platform/named_pipe.h"

namespace hub {

class PipeByteChannel final : public ByteChannel {
public:
    explicit PipeByteChannel(platform::pipe::PipeConnection& connection) : connection_(connection) {}
    long readSome(void* data, std::size_t size) override { return connection_.read(data, size); }
    long writeSome(const void* data, std::size_t size) override { return connection_.write(data, size); }

private:
    platform::pipe::PipeConnection& connection_;
};

} // namespace hub
