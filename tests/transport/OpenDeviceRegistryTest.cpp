/*
 * Checks a shared table that maps a device position to the serial of the open device there and
 * counts how often it is open. Registering adds an entry or raises its count, unregistering lowers
 * the count and removes the entry at zero, and discarding removes it at once. The tests use
 * different "reg:" positions, so they do not disturb each other through the shared table.
 */
#include "transport/OpenDeviceRegistry.h"

#include <gtest/gtest.h>

namespace {

using namespace transport;

TEST(OpenDeviceRegistryTest, AnEntryLastsUntilItsLastOpenIsUnregistered)
{
    EXPECT_TRUE(registerOpenDevice("reg:1", "00008110001A2C3E0E81801E"));
    // The same serial in another spelling counts as a second open, and the first spelling stays
    // stored.
    EXPECT_TRUE(registerOpenDevice("reg:1", "00008110-001a2c3e0e81801e"));
    EXPECT_EQ(lookupOpenDeviceSerial("reg:1"), "00008110001A2C3E0E81801E");
    // The count goes from 2 to 1 here, so the entry must survive until the next call.
    unregisterOpenDevice("reg:1", "00008110001A2C3E0E81801E");
    EXPECT_EQ(lookupOpenDeviceSerial("reg:1"), "00008110001A2C3E0E81801E");
    unregisterOpenDevice("reg:1", "00008110001A2C3E0E81801E");
    EXPECT_EQ(lookupOpenDeviceSerial("reg:1"), "");
}

TEST(OpenDeviceRegistryTest, AnotherSerialAtAHeldPositionIsRefused)
{
    ASSERT_TRUE(registerOpenDevice("reg:2", "serial-one"));
    EXPECT_FALSE(registerOpenDevice("reg:2", "serial-two"));
    // Both removals name a serial that does not hold the position, so they must leave the entry
    // alone.
    unregisterOpenDevice("reg:2", "serial-two");
    discardOpenDeviceEntry("reg:2", "serial-two");
    EXPECT_EQ(lookupOpenDeviceSerial("reg:2"), "serial-one");
    discardOpenDeviceEntry("reg:2", "serial-one");
    EXPECT_EQ(lookupOpenDeviceSerial("reg:2"), "");
}

TEST(OpenDeviceRegistryTest, DiscardRemovesTheEntryWhateverItsCount)
{
    ASSERT_TRUE(registerOpenDevice("reg:3", "serial"));
    ASSERT_TRUE(registerOpenDevice("reg:3", "serial"));
    // The count is 2 and the case differs, yet one call is enough.
    discardOpenDeviceEntry("reg:3", "SERIAL");
    EXPECT_EQ(lookupOpenDeviceSerial("reg:3"), "");
}

TEST(OpenDeviceRegistryTest, EmptyTextsAreNeverRegistered)
{
    EXPECT_FALSE(registerOpenDevice("", "serial"));
    // An empty lookup result means that there is no entry, so a stored empty serial could not be
    // told apart from none.
    EXPECT_FALSE(registerOpenDevice("reg:4", ""));
    EXPECT_EQ(lookupOpenDeviceSerial("reg:4"), "");
    EXPECT_EQ(lookupOpenDeviceSerial(""), "");
}

} // namespace
