/*
 * Lets the capture code drive either USB transport through one interface. Most calls go straight
 * to the owned connection; the two recovery calls pick the transport's own method at compile time.
 */
#pragma once
// CaptureConnection over one transport connection, held by value. The transports' bulk reads
// time out on their own, so interrupt and quiesce have nothing to do.
#include "capture/CaptureConnection.h"
#include "transport/LibUsb0Connection.h"
#include "transport/QtUsbConnection.h"

#include <type_traits>
#include <utility>

namespace capture {

template <typename Transport>
class CaptureConnectionAdapter final : public CaptureConnection {
    // The recovery methods treat whatever is not LibUsb0Connection as QtUsbConnection, so a third
    // transport needs its own branches there before it is added here.
    static_assert(std::is_same_v<Transport, transport::LibUsb0Connection> ||
                      std::is_same_v<Transport, transport::QtUsbConnection>,
                  "a capture connection runs over one of the two USB transports");

public:
    explicit CaptureConnectionAdapter(Transport connection) : connection_(std::move(connection)) {}
    // Closes even if close() was already called, so the transport's close() can run twice on one
    // connection.
    ~CaptureConnectionAdapter() override { connection_.close(); }
    CaptureConnectionAdapter(const CaptureConnectionAdapter&) = delete;
    CaptureConnectionAdapter& operator=(const CaptureConnectionAdapter&) = delete;

    std::size_t read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) override
    {
        return connection_.read(buffer, timeoutMs);
    }
    void write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override
    {
        connection_.write(bytes, timeoutMs);
    }
    void resetEndpoints() override
    {
        // The branch not taken is discarded for each instantiation, so neither transport needs the
        // other's method names.
        if constexpr (std::is_same_v<Transport, transport::LibUsb0Connection>)
            connection_.resetEndpoints();
        else
            connection_.clearHalts();
    }
    void controlKick() override
    {
        if constexpr (std::is_same_v<Transport, transport::LibUsb0Connection>)
            connection_.controlKick();
        else
            connection_.recoverHandshake();
    }
    bool releaseForRestore() override { return connection_.releaseForRestore(); }
    void interrupt() override {}
    void quiesce() override {}
    void close() override { connection_.close(); }

    // The reference is valid only while the adapter lives.
    const Transport& transport() const { return connection_; }

private:
    Transport connection_;
};

} // namespace capture
