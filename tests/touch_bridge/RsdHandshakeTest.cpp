// The service directory's greeting: identity, advertised services and their ports.
#include "BridgeErrors.h"
#include "remote/RsdHandshake.h"
#include "remote/XpcCodec.h"

#include <gtest/gtest.h>

namespace {

using namespace bridge::remote;

TEST(RsdHandshake, ReadsIdentityAndServicesThroughTheWireForm)
{
    const RsdHandshake phone{"00008110-000A", "iPad13,4", "17.0",
                             {{"com.apple.coredevice.appservice", 49152}, {"com.apple.dt.remoteFetchSymbols", 65535}}};
    const RsdHandshake read = parseRsdHandshake(decodeXpcPayload(encodeXpcPayload(rsdHandshakeMessage(phone))));
    EXPECT_EQ(read.udid, phone.udid);
    EXPECT_EQ(read.productType, "iPad13,4");
    EXPECT_EQ(read.productVersion, "17.0");
    EXPECT_EQ(read.services, phone.services);
    EXPECT_EQ(read.portOf("com.apple.dt.remoteFetchSymbols"), 65535);
    EXPECT_FALSE(read.portOf("com.apple.absent"));
}

TEST(RsdHandshake, AMissingIdentityIsEmptyForTheSessionToRefuse)
{
    const RsdHandshake read = parseRsdHandshake(XpcDictionary{{"MessageType", "Handshake"}});
    EXPECT_TRUE(read.udid.empty());
    EXPECT_TRUE(read.services.empty());
}

TEST(RsdHandshake, RefusesWhatIsNotAHandshake)
{
    const auto withPort = [](XpcObject port) {
        return XpcObject(XpcDictionary{{"MessageType", "Handshake"},
                                       {"Services", XpcDictionary{{"svc", XpcDictionary{{"Port", std::move(port)}}}}}});
    };
    const std::vector<std::pair<const char*, XpcObject>> cases = {
        {"not a dictionary", XpcArray{}},
        {"no message type", XpcDictionary{}},
        {"another message", XpcDictionary{{"MessageType", "Heartbeat"}}},
        {"services not a dictionary", XpcDictionary{{"MessageType", "Handshake"}, {"Services", "x"}}},
        {"port zero", withPort("0")},
        {"port too large", withPort("65536")},
        {"port with a sign", withPort("+80")},
        {"port with text after it", withPort("80x")},
        {"port empty", withPort("")},
        {"port as a number", withPort(std::uint64_t{80})},
        {"service without port", XpcDictionary{{"MessageType", "Handshake"}, {"Services", XpcDictionary{{"svc", XpcDictionary{}}}}}},
    };
    for (const auto& [what, message] : cases) {
        SCOPED_TRACE(what);
        try {
            parseRsdHandshake(message);
            ADD_FAILURE() << "accepted";
        } catch (const bridge::BridgeFailure& failure) {
            EXPECT_EQ(failure.typeName(), "RsdProtocolError");
        }
    }
}

} // namespace
