// The pairing primitives against their published vectors: RFC 5054 (SRP-6a), RFC 8439
// (ChaCha20-Poly1305), RFC 5869 (HKDF), RFC 8032 (Ed25519) and RFC 7748 (X25519).
#include "pairing/PairingCrypto.h"
#include "pairing/Srp6aClient.h"

#include <gtest/gtest.h>

#include <string>

namespace bridge::pairing {
namespace {

Bytes hex(std::string text)
{
    std::erase(text, ' ');
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(PairingVectors, Srp6aRfc5054AppendixB)
{
    Srp6aClient client(SrpGroup::rfc5054Group1024(), SrpHash::Sha1, "alice", "password123",
                       hex("60975527 035CF2AD 1989806F 0407210B C81EDC04 E2762A56 AFD529DD DA2D4393"));
    EXPECT_EQ(client.multiplier(), hex("7556AA04 5AEF2CDD 07ABAF0F 665C3E81 8913186F"));
    EXPECT_EQ(client.publicValue(),
              hex("61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890 3211C046 92272D8B 2D1A5358"
                  "A2CF1B6E 0BFCF99F 921530EC 8E393561 79EAE45E 42BA92AE ACED8251 71E1E8B9 AF6D9C03 E1327F44 BE087EF0"
                  "6530E69F 66615261 EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36 72FAC47B 0769447B"));
    const Bytes serverPublic =
        hex("BD0C6151 2C692C0C B6D041FA 01BB152D 4916A1E7 7AF46AE1 05393011 BAF38964 DC46A067 0DD125B9 5A981652 236F99D9"
            "B681CBF8 7837EC99 6C6DA044 53728610 D0C6DDB5 8B318885 D7D82C7F 8DEB75CE 7BD4FBAA 37089E6F 9C6059F3 88838E7A"
            "00030B33 1EB76840 910440B1 B27AAEAE EB4012B7 D7665238 A8E3FB00 4B117B58");
    ASSERT_TRUE(client.processChallenge(hex("BEB25379 D1A8581E B5A72767 3A2441EE"), serverPublic));
    EXPECT_EQ(client.privateKeyX(), hex("94B7555A ABE9127C C58CCF49 93DB6CF8 4D16C124"));
    EXPECT_EQ(client.verifier(),
              hex("7E273DE8 696FFC4F 4E337D05 B4B375BE B0DDE156 9E8FA00A 9886D812 9BADA1F1 822223CA 1A605B53 0E379BA4"
                  "729FDC59 F105B478 7E5186F5 C671085A 1447B52A 48CF1970 B4FB6F84 00BBF4CE BFBB1681 52E08AB5 EA53D15C"
                  "1AFF87B2 B9DA6E04 E058AD51 CC72BFC9 033B564E 26480D78 E955A5E2 9E7AB245 DB2BE315 E2099AFB"));
    EXPECT_EQ(client.scrambler(), hex("CE38B959 3487DA98 554ED47D 70A7AE5F 462EF019"));
    EXPECT_EQ(client.premasterSecret(),
              hex("B0DC82BA BCF30674 AE450C02 87745E79 90A3381F 63B387AA F271A10D 233861E3 59B48220 F7C4693C 9AE12B0A"
                  "6F67809F 0876E2D0 13800D6C 41BB59B6 D5979B5C 00A172B4 A2A5903A 0BDCAF8A 709585EB 2AFAFA8F 3499B200"
                  "210DCC1F 10EB3394 3CD67FC8 8A2F39A4 BE5BEC4E C0A3212D C346D7E4 74B29EDE 8A469FFE CA686E5A"));
}

TEST(PairingVectors, Srp6aRefusesTheUnsafeServerValues)
{
    Srp6aClient client(SrpGroup::rfc5054Group3072(), SrpHash::Sha512, "Pair-Setup", "000000");
    EXPECT_FALSE(client.processChallenge(hex("01"), hex("00")));
    EXPECT_FALSE(client.verifyServerProof(Bytes(64, 0))) << "no proof is expected before a challenge";
}

TEST(PairingVectors, ChaCha20Poly1305Rfc8439Section282)
{
    Bytes key;
    for (int i = 0x80; i < 0xA0; ++i)
        key.push_back(static_cast<std::uint8_t>(i));
    const Bytes nonce = hex("07000000 40414243 44454647");
    const Bytes aad = hex("50515253 c0c1c2c3 c4c5c6c7");
    const std::string text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
    const Bytes sealed = chachaSeal(key, nonce, asBytes(text), aad);
    EXPECT_EQ(sealed, hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
                          "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                          "3ff4def08e4b7a9de576d26586cec64b6116"
                          "1ae10b594f09e26a7e902ecbd0600691"));
    const auto opened = chachaOpen(key, nonce, sealed, aad);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), text);
    Bytes tampered = sealed;
    tampered[3] ^= 1;
    EXPECT_FALSE(chachaOpen(key, nonce, tampered, aad));
    EXPECT_FALSE(chachaOpen(key, nonce, sealed, {}));
    EXPECT_FALSE(chachaOpen(key, nonce, Bytes(15, 0)));
}

TEST(PairingVectors, HkdfRfc5869CasesOneAndThree)
{
    EXPECT_EQ(hkdf("SHA256", Bytes(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42),
              hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    EXPECT_EQ(hkdf("SHA256", Bytes(22, 0x0b), {}, {}, 42),
              hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
    // The same inputs through SHA-512, as python3-cryptography derives them.
    EXPECT_EQ(hkdfSha512(Bytes(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42),
              hex("832390086cda71fb47625bb5ceb168e4c8e26a1a16ed34d9fc7fe92c1481579338da362cb8d9f925d7cb"));
}

TEST(PairingVectors, Ed25519Rfc8032Test1)
{
    const Bytes secret = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const Bytes publicKey = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const Bytes signature = hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
                                "6bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_EQ(ed25519PublicKey(secret), publicKey);
    EXPECT_EQ(ed25519Sign(secret, {}), signature);
    EXPECT_TRUE(ed25519Verify(publicKey, {}, signature));
    EXPECT_FALSE(ed25519Verify(publicKey, asBytes("x"), signature));
    EXPECT_FALSE(ed25519Verify(publicKey, {}, Bytes(63, 0)));
}

TEST(PairingVectors, X25519Rfc7748Section61)
{
    const Bytes alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(x25519PublicKey(alice), hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(x25519PublicKey(bob), hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    const Bytes shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(x25519SharedSecret(alice, x25519PublicKey(bob)), shared);
    EXPECT_EQ(x25519SharedSecret(bob, x25519PublicKey(alice)), shared);
    EXPECT_THROW(x25519SharedSecret(alice, Bytes(32, 0)), std::exception) << "a small-order point gives no secret";
}

TEST(PairingVectors, Nonces)
{
    const auto label = labelNonce("PS-Msg05");
    const auto counter = counterNonce(0x0102);
    EXPECT_EQ(Bytes(label.begin(), label.end()), hex("00000000 50532d4d 73673035"));
    EXPECT_EQ(Bytes(counter.begin(), counter.end()), hex("02010000 00000000 00000000"));
}

} // namespace
} // namespace bridge::pairing
