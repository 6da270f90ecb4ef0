// The signing request and answer, and the ticket request against the stand-in signing server
// (python's plistlib reads our request independently and checks every key).
#include "DeveloperImageBundle.h"
#include "LoopRunner.h"

#include "BridgeErrors.h"
#include "ddi/PersonalizationRequest.h"
#include "ddi/SigningAnswer.h"
#include "ddi/TicketRequest.h"
#include "device/Base64.h"
#include "sim/ddi_server/DdiTestBed.h"
#include "sim/ddi_server/SigningServerHost.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using bridge::ddi::personalization_request;
using bridge::ddi::ticketFromSigningAnswer;
using plist::Value;

std::string failureKind(const std::function<void()>& action)
{
    try {
        action();
    } catch (const bridge::BridgePrerequisiteError& error) {
        return error.code();
    } catch (const bridge::BridgeFailure& error) {
        return error.typeName();
    }
    return "no failure";
}

std::string ticketAnswer(const std::string& fields, const std::string& ticketKey = "ApImg4Ticket")
{
    Value::DictionaryType answer;
    answer.emplace(ticketKey, Value::data(plist::encodeBase64("T1")));
    answer.emplace("Empty", Value::data(""));
    return fields + "REQUEST_STRING=" + plist::serialize(Value(std::move(answer)));
}

struct AnswerCase {
    const char* name;
    std::string body;
    std::vector<std::string> keys;
    const char* expected; // the ticket, or the failure's code or kind
};

TEST(SigningAnswer, ReadsTheTicketOrFailsAsItsFieldsSay)
{
    const std::vector<AnswerCase> cases = {
        {"success", ticketAnswer("STATUS=0&MESSAGE=SUCCESS&"), {"ApImg4Ticket"}, "T1"},
        {"no status counts as 0", ticketAnswer("MESSAGE=SUCCESS&"), {"ApImg4Ticket"}, "T1"},
        {"pieces without = are ignored", ticketAnswer("junk&STATUS=0&&MESSAGE=SUCCESS&"), {"ApImg4Ticket"}, "T1"},
        {"preferred key first", ticketAnswer("STATUS=0&", "Cryptex1,Ticket"), {"Cryptex1,Ticket", "ApImg4Ticket"}, "T1"},
        {"empty data is no ticket", ticketAnswer("STATUS=0&"), {"Empty"}, "TssResponseError"},
        {"status 93", "STATUS=93&MESSAGE=oops", {"ApImg4Ticket"}, "developer_image_tss_unavailable"},
        {"status 94", "STATUS=94&MESSAGE=refused", {"ApImg4Ticket"}, "developer_image_tss_rejected"},
        {"other message", ticketAnswer("STATUS=0&MESSAGE=LATER&"), {"ApImg4Ticket"}, "TssResponseError"},
        {"no request string", "STATUS=0&MESSAGE=SUCCESS", {"ApImg4Ticket"}, "TssResponseError"},
        {"no property list", "STATUS=0&MESSAGE=SUCCESS&REQUEST_STRING=<plist", {"ApImg4Ticket"}, "TssResponseError"},
        {"no ticket key", ticketAnswer("STATUS=0&"), {"Other"}, "TssResponseError"},
    };
    for (const AnswerCase& row : cases) {
        std::string outcome;
        try {
            outcome = ticketFromSigningAnswer(row.body, row.keys);
        } catch (const bridge::BridgePrerequisiteError& error) {
            outcome = error.code();
        } catch (const bridge::BridgeFailure& error) {
            outcome = error.typeName();
        }
        EXPECT_EQ(outcome, row.expected) << row.name;
    }
}

Value identifiers()
{
    Value::DictionaryType fields;
    fields.emplace("BoardId", Value(tavrin::test::kBundleBoardId));
    fields.emplace("ChipID", Value(tavrin::test::kBundleChipId));
    fields.emplace("Ap,ProductType", Value("iPhone14,2"));
    fields.emplace("SecurityDomain", Value(1));
    return Value(std::move(fields));
}

TEST(PersonalizationRequest, CarriesTheTrustedEntriesOfTheMatchingIdentity)
{
    const Value manifest = plist::parse(tavrin::test::developerManifestText());
    const Value request = plist::parse(personalization_request(manifest, identifiers(), 0x1A2B, "NONCE"));
    EXPECT_EQ(request.find("ApBoardID")->integer(), tavrin::test::kBundleBoardId);
    EXPECT_EQ(request.find("ApChipID")->integer(), tavrin::test::kBundleChipId);
    EXPECT_EQ(request.find("ApECID")->integer(), 0x1A2B);
    EXPECT_EQ(plist::decodeBase64(request.find("ApNonce")->text()), "NONCE");
    EXPECT_EQ(plist::decodeBase64(request.find("SepNonce")->text()), std::string(20, '\0'));
    EXPECT_EQ(request.find("Ap,ProductType")->text(), "iPhone14,2");
    EXPECT_EQ(request.find("SecurityDomain"), nullptr) << "only the Ap, identifiers are copied";
    EXPECT_EQ(request.find("Untrusted"), nullptr);
    const Value& trustCache = *request.find("LoadableTrustCache");
    EXPECT_EQ(trustCache.find("Info"), nullptr);
    EXPECT_TRUE(trustCache.find("EPRO")->boolean()) << "the production-mode rule applies";
    EXPECT_TRUE(trustCache.find("ESEC")->boolean()) << "a rule that does not hold or says 255 changes nothing";
    const Value& image = *request.find("PersonalizedDMG");
    ASSERT_NE(image.find("Digest"), nullptr);
    EXPECT_EQ(image.find("Digest")->kind(), Value::Data);
    EXPECT_TRUE(image.find("Digest")->text().empty());
}

TEST(PersonalizationRequest, RefusesAManifestOrIdentifiersThatDoNotFit)
{
    const Value manifest = plist::parse(tavrin::test::developerManifestText());
    Value otherChip = identifiers();
    otherChip.dictionary().insert_or_assign("ChipID", Value(0x8120));
    Value noBoard = identifiers();
    noBoard.dictionary().erase("BoardId");
    EXPECT_EQ(failureKind([&] { personalization_request(manifest, otherChip, 1, "N"); }), "ValueError");
    EXPECT_EQ(failureKind([&] { personalization_request(manifest, noBoard, 1, "N"); }), "ValueError");
    EXPECT_EQ(failureKind([&] { personalization_request(Value("text"), identifiers(), 1, "N"); }), "ValueError");
    try {
        personalization_request(manifest, otherChip, 1, "N");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "No DDI identity matches this device.");
    }
}

struct TicketCase {
    const char* name;
    std::vector<std::string> script;
    const char* expected; // "ticket" or the code
    std::size_t requests;
};

class TicketRequestOnTheWire : public testing::TestWithParam<TicketCase> {};

TEST_P(TicketRequestOnTheWire, EndsAsItsServerAnswers)
{
    const TicketCase& row = GetParam();
    tavrin::test::DdiTestBed bed(1000);
    ASSERT_TRUE(bed.ready()) << "openssl could not make the test CA";
    const std::int64_t ecid = 0x1A2B3C4D5E6F;
    tavrin::test::SigningServerHost server(bed.folder(), bed.certificate(), bed.certificateKey(), row.script,
                                           tavrin::test::signingExpectation(ecid, "4e4f4e4345"));
    ASSERT_TRUE(server.started()) << "the stand-in signing server did not start within 15 s";

    Value::DictionaryType ids = identifiers().dictionary();
    ids.insert_or_assign("Ap,Target", Value("D63AP"));
    const std::string payload = personalization_request(plist::parse(tavrin::test::developerManifestText()),
                                                        Value(std::move(ids)), ecid, "NONCE");
    bridge::BridgeLimits limits;
    limits.tssRequest = std::chrono::seconds(6);
    limits.tssRead = std::chrono::seconds(2);
    limits.tssRetryDelay = std::chrono::milliseconds(100);
    const bridge::ddi::SigningServer signing{server.url(), bed.folder() / "pki" / "ca.pem"};
    std::string outcome;
    std::vector<std::string> logged;
    asio::io_context loop;
    const auto ran = tavrin::test::runOnLoop(
        loop,
        [&]() -> asio::awaitable<void> {
            try {
                const std::vector<std::string> keys{"ApImg4Ticket"};
                const std::function<void(const std::string&)> logLine = [&](const std::string& line) {
                    logged.push_back(line);
                };
                const std::string ticket = co_await bridge::ddi::request_ticket(signing, payload, keys, limits, logLine);
                outcome = ticket == "ticket-for-" + std::to_string(ecid) ? "ticket" : "wrong ticket " + ticket;
            } catch (const bridge::BridgePrerequisiteError& error) {
                outcome = error.code();
            }
        }(),
        std::chrono::seconds(20));
    tavrin::test::expectNoFailure(ran);
    EXPECT_EQ(outcome, row.expected);
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), row.requests);
    for (const auto& request : requests) {
        EXPECT_EQ(request["problems"], nlohmann::json::array()) << request.dump();
        EXPECT_EQ(request["headers"]["Content-Type"], "text/xml; charset=\"utf-8\"");
        EXPECT_EQ(request["headers"]["User-Agent"], "InetURL/1.0");
        EXPECT_EQ(request["headers"]["Cache-Control"], "no-cache");
    }
    EXPECT_EQ(logged.size(), row.requests - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, TicketRequestOnTheWire,
    testing::Values(TicketCase{"ticket", {"ok"}, "ticket", 1},
                    TicketCase{"unavailable_then_ticket", {"http503", "ok"}, "ticket", 2},
                    TicketCase{"unavailable_twice", {"http503", "http503"}, "developer_image_tss_unavailable", 2},
                    TicketCase{"status93_twice", {"status93"}, "developer_image_tss_unavailable", 2},
                    TicketCase{"status94_at_once", {"status94"}, "developer_image_tss_rejected", 1},
                    TicketCase{"no_ticket", {"noticket"}, "developer_image_tss_failed", 1},
                    TicketCase{"too_large", {"huge"}, "developer_image_tss_failed", 1},
                    TicketCase{"stall", {"stall"}, "developer_image_tss_timeout", 2}),
    [](const testing::TestParamInfo<TicketCase>& row) { return std::string(row.param.name); });

} // namespace
