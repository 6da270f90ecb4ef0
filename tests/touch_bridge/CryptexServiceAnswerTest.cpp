// The cryptex service's wire form as the bridge reads and writes it: the routines' answers
// ("error", "argv", "cferr") read into inventory, identifiers and nonce, every shape it does not
// expect refused with a failure of its own, and the install's request with its file offers.
#include "BridgeErrors.h"
#include "ddi/CryptexAnswer.h"
#include "ddi/CryptexServiceClient.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bridge::remote;
using bridge::ddi::InstalledCryptex;

XpcObject listing(XpcArray entries)
{
    return XpcDictionary{{"error", std::int64_t{0}}, {"argv", XpcDictionary{{"remote-cryptex-array", std::move(entries)}}}};
}

XpcData nonceStructure(std::size_t nonceLength, std::uint32_t statedLength)
{
    XpcData bytes(2 + nonceLength, 0x5A);
    bytes[0] = 0x01;
    for (std::size_t i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(statedLength >> (8 * i)));
    return bytes;
}

struct AnswerCase {
    const char* name;
    XpcObject answer;
    std::function<void(const XpcObject& arguments)> read;
    // Empty: the read succeeds. Else the failure's type name and a part of its text.
    const char* failure;
    const char* text;
};

void listed(const XpcObject& arguments, std::vector<InstalledCryptex> expected)
{
    const auto found = bridge::ddi::installedCryptexesIn(arguments);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].identifier, expected[i].identifier);
        EXPECT_EQ(found[i].version, expected[i].version);
    }
}

TEST(CryptexServiceAnswer, ReadsWhatThePhoneAnswersAndRefusesTheRest)
{
    const auto inventory = [](std::vector<InstalledCryptex> expected) {
        return [expected](const XpcObject& arguments) { listed(arguments, expected); };
    };
    const auto nonce = [](std::size_t length) {
        return [length](const XpcObject& arguments) { EXPECT_EQ(bridge::ddi::cryptexNonceIn(arguments), std::string(length, '\x5a')); };
    };
    const AnswerCase cases[] = {
        {"empty answer lists nothing", XpcDictionary{{"error", std::int64_t{0}}, {"argv", XpcDictionary{}}}, inventory({}), "", ""},
        {"no argv lists nothing", XpcDictionary{{"error", std::uint64_t{0}}}, inventory({}), "", ""},
        {"two cryptexes",
         listing({XpcDictionary{{"remote-cryptex-identifier", "com.apple.other"}, {"remote-cryptex-version", "1"}},
                  XpcDictionary{{"remote-cryptex-identifier", "com.apple.MobileAsset.DDI"},
                                {"remote-cryptex-version", "27A5228h"}}}),
         inventory({{"com.apple.other", "1"}, {"com.apple.MobileAsset.DDI", "27A5228h"}}), "", ""},
        {"refused with an error number", XpcDictionary{{"error", std::int64_t{2}}, {"argv", XpcDictionary{}}}, inventory({}),
         "CryptexServiceError", "with error 2"},
        {"refused with a described error",
         XpcDictionary{{"cferr", XpcDictionary{{"cferr_domain", "com.apple.security.cryptex"},
                                               {"cferr_code", std::int64_t{45}},
                                               {"cferr_userinfo", XpcDictionary{{"NSLocalizedDescription", "not now"}}}}}},
         inventory({}), "CryptexServiceError", "not now (com.apple.security.cryptex 45)"},
        {"answer no dictionary", XpcObject("ok"), inventory({}), "CryptexAnswerError", "is not a dictionary"},
        {"argv no dictionary", XpcDictionary{{"argv", XpcArray{}}}, inventory({}), "CryptexAnswerError", "no dictionary"},
        {"error no number", XpcDictionary{{"error", "none"}}, inventory({}), "CryptexAnswerError", "no number"},
        {"listing no array", XpcDictionary{{"argv", XpcDictionary{{"remote-cryptex-array", "x"}}}}, inventory({}),
         "CryptexAnswerError", "no array"},
        {"entry without version", listing({XpcDictionary{{"remote-cryptex-identifier", "x"}}}), inventory({}),
         "CryptexAnswerError", "identifier and version"},
        {"entry no dictionary", listing({XpcObject(std::int64_t{1})}), inventory({}), "CryptexAnswerError",
         "identifier and version"},
        {"nonce of 32 bytes", XpcDictionary{{"argv", XpcDictionary{{"nonce", nonceStructure(32, 32)}}}}, nonce(32), "", ""},
        {"nonce length beyond the structure", XpcDictionary{{"argv", XpcDictionary{{"nonce", nonceStructure(32, 33)}}}},
         nonce(32), "CryptexAnswerError", "does not fit"},
        {"nonce length zero", XpcDictionary{{"argv", XpcDictionary{{"nonce", nonceStructure(32, 0)}}}}, nonce(32),
         "CryptexAnswerError", "does not fit"},
        {"nonce structure too short", XpcDictionary{{"argv", XpcDictionary{{"nonce", XpcData{1, 2, 3}}}}}, nonce(0),
         "CryptexAnswerError", "too short"},
        {"nonce not data", XpcDictionary{{"argv", XpcDictionary{{"nonce", "5a5a"}}}}, nonce(0), "CryptexAnswerError",
         "holds no nonce"},
    };
    for (const AnswerCase& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            row.read(bridge::ddi::cryptexAnswerArguments("copy-installed", row.answer));
            EXPECT_STREQ(row.failure, "") << "read";
        } catch (const bridge::BridgeFailure& failure) {
            EXPECT_EQ(failure.typeName(), row.failure) << failure.what();
            EXPECT_NE(std::string(failure.what()).find(row.text), std::string::npos) << failure.what();
        }
    }
}

TEST(CryptexServiceAnswer, IdentifiersTakeTheSigningRequestsNames)
{
    const XpcObject arguments = XpcDictionary{{"img4_chip_chip", std::uint64_t{0x8120}},
                                              {"img4_chip_ecid", std::uint64_t{0x1234567890}},
                                              {"img4_chip_cpro", true},
                                              {"Cryptex1,ProductClass", "x"}};
    const plist::Value identifiers = bridge::ddi::personalizationIdentifiersIn(arguments);
    const plist::Value* chip = identifiers.find("ApChipID");
    const plist::Value* ecid = identifiers.find("ApECID");
    const plist::Value* production = identifiers.find("ApProductionMode");
    const plist::Value* productClass = identifiers.find("Cryptex1,ProductClass");
    ASSERT_TRUE(chip && ecid && production && productClass);
    EXPECT_EQ(chip->integer(), 0x8120);
    EXPECT_EQ(ecid->integer(), 0x1234567890);
    EXPECT_TRUE(production->boolean());
    EXPECT_EQ(productClass->text(), "x");
    EXPECT_EQ(identifiers.find("img4_chip_chip"), nullptr);

    EXPECT_THROW(bridge::ddi::personalizationIdentifiersIn(XpcDictionary{}), bridge::BridgeFailure);
    EXPECT_THROW(bridge::ddi::personalizationIdentifiersIn(XpcDictionary{{"img4_chip_ecid", ~std::uint64_t{0}}}),
                 bridge::BridgeFailure)
        << "an integer beyond the signed range";
}

TEST(CryptexServiceAnswer, TheInstallOffersItsFilesInOrderWithTheirSizes)
{
    const std::string image(70000, 'i');
    const std::string ticket = "ticket";
    const XpcObject request = bridge::ddi::cryptexRoutineRequest(
        "install", XpcDictionary{{"persistence", std::uint64_t{2}}}, {{"image", image}, {"im4m", ticket}});
    const XpcObject* routine = request.find("routine");
    const XpcObject* arguments = request.find("argv");
    ASSERT_TRUE(routine && arguments);
    EXPECT_TRUE(*routine == XpcObject("install"));
    const XpcObject* persistence = arguments->find("persistence");
    const XpcObject* imageEntry = arguments->find("image");
    const XpcObject* ticketEntry = arguments->find("im4m");
    ASSERT_TRUE(persistence && imageEntry && ticketEntry);
    EXPECT_TRUE(*persistence == XpcObject(std::uint64_t{2}));
    const auto* imageOffer = imageEntry->get<XpcFileTransfer>();
    const auto* ticketOffer = ticketEntry->get<XpcFileTransfer>();
    ASSERT_TRUE(imageOffer && ticketOffer);
    EXPECT_EQ(imageOffer->messageId, 1u);
    EXPECT_EQ(ticketOffer->messageId, 2u);
    EXPECT_TRUE(imageOffer->properties == (XpcDictionary{{"s", std::uint64_t{70000}}}));
    EXPECT_TRUE(ticketOffer->properties == (XpcDictionary{{"s", std::uint64_t{6}}}));
}

} // namespace
