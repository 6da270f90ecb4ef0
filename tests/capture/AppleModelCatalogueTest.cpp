#include "capture/AppleModelCatalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

TEST(AppleModelCatalogueTest, HoldsEveryRowOnceAndPortrait)
{
    EXPECT_EQ(capture::appleModelCatalogue.size(), 171U);
    std::set<std::u16string_view> seen;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> sizes;
    for (const capture::AppleModelInfo& row : capture::appleModelCatalogue) {
        EXPECT_TRUE(seen.insert(row.productType).second);
        EXPECT_LT(row.nativeWidth, row.nativeHeight);
        ++sizes[{row.nativeWidth, row.nativeHeight}];
    }
    EXPECT_EQ(sizes.size(), 26U);
    EXPECT_EQ((sizes[{1536, 2048}]), 27);
    EXPECT_EQ((sizes[{2048, 2732}]), 22);
    EXPECT_EQ((sizes[{1260, 2736}]), 1);
}

TEST(AppleModelCatalogueTest, LooksUpWholeProductTypesOnly)
{
    struct Case {
        std::u16string_view productType;
        std::uint32_t width; // 0: not found
        std::uint32_t height;
    };
    const Case cases[] = {
        {u"iPhone15,2", 1179, 2556}, {u"iPad13,16", 1640, 2360}, {u"iPad13,1", 1640, 2360},
        {u"iPad13,10", 2048, 2732},  {u"iPhone1,1", 320, 480},    {u"iPad17,4", 2064, 2752},
        {u"iphone15,2", 0, 0},       {u"iPhone15,2 ", 0, 0},      {u"iPhone15", 0, 0},
        {u"", 0, 0},                 {u"iPad13,1x", 0, 0},        {std::u16string_view(u"iPhone15,2\0", 11), 0, 0},
    };
    for (const Case& c : cases) {
        const capture::AppleModelInfo* found = capture::findAppleModel(c.productType);
        if (c.width == 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->nativeWidth, c.width);
        EXPECT_EQ(found->nativeHeight, c.height);
        EXPECT_EQ(found->productType, c.productType);
    }
}

} // namespace
