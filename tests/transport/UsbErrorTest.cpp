#include "transport/UsbError.h"

#include <gtest/gtest.h>
#include <libusb.h>

namespace {

TEST(UsbErrorTest, NamesTheOperationTheLibraryErrorAndTheCode)
{
    const transport::UsbError error("libusb_open", LIBUSB_ERROR_NO_DEVICE);
    EXPECT_STREQ(error.what(), "libusb_open failed: LIBUSB_ERROR_NO_DEVICE (-4)");
    EXPECT_EQ(error.code(), LIBUSB_ERROR_NO_DEVICE);

    const transport::UsbError copy = error;
    EXPECT_STREQ(copy.what(), error.what());
    EXPECT_EQ(copy.code(), -4);
}

TEST(UsbErrorTest, KeepsAnUnknownCode)
{
    const transport::UsbError error("QuickTime bulk read", -1234);
    EXPECT_STREQ(error.what(), "QuickTime bulk read failed: **UNKNOWN** (-1234)");
}

} // namespace
