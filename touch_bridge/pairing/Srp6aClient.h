#pragma once
// The client of SRP-6a (RFC 5054) on OpenSSL's big numbers: k = H(N | PAD(g)),
// x = H(s | H(I | ":" | P)), u = H(PAD(A) | PAD(B)), S = (B - k*g^x)^(a + u*x) mod N, K = H(S),
// M1 = H((H(N) xor H(g)) | H(I) | s | A | B | K) and the server's M2 = H(A | M1 | K). Pair
// setup runs it in the 3072-bit group with SHA-512.
#include "pairing/PairingCrypto.h"

#include <memory>
#include <string>

namespace bridge::pairing {

enum class SrpHash { Sha1, Sha512 };

struct SrpGroup {
    const char* primeHex;
    unsigned generator;

    static const SrpGroup& rfc5054Group1024();
    static const SrpGroup& rfc5054Group3072();
};

class Srp6aClient {
public:
    // `privateValue` is a; random 32 bytes when empty.
    Srp6aClient(const SrpGroup& group, SrpHash hash, std::string username, std::string password, Bytes privateValue = {});
    ~Srp6aClient();
    Srp6aClient(const Srp6aClient&) = delete;
    Srp6aClient& operator=(const Srp6aClient&) = delete;

    // A, without leading zero bytes.
    Bytes publicValue() const;
    // False when the server's B is 0 modulo N or u comes out 0 (the SRP-6a safety checks).
    bool processChallenge(ByteView salt, ByteView serverPublic);
    const Bytes& proof() const { return proof_; }
    const Bytes& sessionKey() const { return sessionKey_; }
    // Whether the server's M2 is the one this session expects, compared in constant time.
    bool verifyServerProof(ByteView serverProof) const;

    // The intermediate values, for checking against published vectors.
    Bytes multiplier() const;
    Bytes scrambler() const;
    Bytes privateKeyX() const;
    Bytes premasterSecret() const;
    Bytes verifier() const;

private:
    struct Numbers;
    Bytes hash(std::initializer_list<ByteView> parts) const;

    SrpHash hash_;
    std::string username_;
    std::string password_;
    std::unique_ptr<Numbers> numbers_;
    Bytes proof_;
    Bytes expectedServerProof_;
    Bytes sessionKey_;
};

} // namespace bridge::pairing
