#include "sim/coredevice/TunnelPhoneService.h"

namespace tavrin::sim {

TunnelPhoneService::TunnelPhoneService(std::shared_ptr<TunDevice> device, bridge::tunnel::TunnelParameters answer,
                                       std::unique_ptr<SimTlsServer> tls)
    : device_(std::move(device)), answer_(std::move(answer)), tls_(std::move(tls))
{
}

PortServiceOutput TunnelPhoneService::seal(std::string plain, bool close)
{
    PortServiceOutput output;
    output.close = close;
    if (tls_) {
        if (!plain.empty())
            tls_->write(plain);
        plain = tls_->takeOutput();
        output.close = output.close || tls_->closedByPeer();
    }
    output.bytes.assign(plain.begin(), plain.end());
    return output;
}

PortServiceOutput TunnelPhoneService::received(std::span<const std::uint8_t> bytes)
{
    std::string plain(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    try {
        if (tls_)
            plain = tls_->feed(plain);
        reader_.feed(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
        std::string answer;
        if (!answered_) {
            const auto request = reader_.nextHandshakeRecord();
            if (!request)
                return seal({}, false);
            requestedMtu_ = bridge::tunnel::parseTunnelHandshakeRequest(*request);
            const auto encoded = bridge::tunnel::encodeTunnelHandshakeResponse(answer_);
            answer.assign(encoded.begin(), encoded.end());
            answered_ = true;
        }
        while (auto packet = reader_.nextPacket())
            device_->writePacket(*packet);
        return seal(std::move(answer), false);
    } catch (const std::exception&) {
        // A broken request or stream: the phone drops the connection.
        return seal({}, true);
    }
}

int TunnelPhoneService::unaskedDescriptor() const
{
    return answered_ ? device_->descriptor() : -1;
}

PortServiceOutput TunnelPhoneService::unasked()
{
    std::string packets;
    std::vector<std::uint8_t> packet;
    while (packets.size() < 262144 && device_->readPacket(packet))
        packets.append(reinterpret_cast<const char*>(packet.data()), packet.size());
    return seal(std::move(packets), false);
}

} // namespace tavrin::sim
