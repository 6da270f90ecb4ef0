#include "pairing/Srp6aClient.h"

#include "BridgeErrors.h"

#include "platform/crypto.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <string_view>

namespace bridge::pairing {
namespace {

using Number = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using NumberContext = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

[[noreturn]] void fail(const std::string& what)
{
    throw BridgeFailure("PairingCryptoError", "SRP: " + what);
}

Number fresh()
{
    Number number(BN_new(), &BN_clear_free);
    if (!number)
        fail("no memory for a number");
    return number;
}

Number fromBytes(ByteView bytes)
{
    Number number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), &BN_clear_free);
    if (!number)
        fail("a number could not be read");
    return number;
}

Bytes toBytes(const BIGNUM* number)
{
    Bytes out(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, out.data());
    return out;
}

Bytes toPadded(const BIGNUM* number, std::size_t width)
{
    Bytes out(width);
    if (BN_bn2binpad(number, out.data(), static_cast<int>(width)) < 0)
        fail("a number is wider than the group");
    return out;
}

void check(int result, const char* what)
{
    if (result != 1)
        fail(what);
}

// RFC 5054, appendix A.
constexpr char kPrime1024[] =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE4"
    "8E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9A"
    "FD5138FE8376435B9FC61D2FC0EB06E3";
constexpr char kPrime3072[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B"
    "302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE6"
    "49286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966D"
    "670C354E4ABC9804F1746C08CA18217C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7D"
    "B3970F85A6E1E4C7ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
    "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF";

} // namespace

struct Srp6aClient::Numbers {
    NumberContext context{BN_CTX_new(), &BN_CTX_free};
    Number prime = fresh();
    Number generator = fresh();
    Number a = fresh();
    Number publicA = fresh();
    Number k = fresh();
    Number u = fresh();
    Number x = fresh();
    Number premaster = fresh();
    std::size_t width = 0;
};

const SrpGroup& SrpGroup::rfc5054Group1024()
{
    static const SrpGroup group{kPrime1024, 2};
    return group;
}

const SrpGroup& SrpGroup::rfc5054Group3072()
{
    static const SrpGroup group{kPrime3072, 5};
    return group;
}

Srp6aClient::Srp6aClient(const SrpGroup& group, SrpHash hash, std::string username, std::string password,
                         Bytes privateValue)
    : hash_(hash), username_(std::move(username)), password_(std::move(password)), numbers_(std::make_unique<Numbers>())
{
    Numbers& n = *numbers_;
    BIGNUM* prime = n.prime.get();
    if (!n.context || BN_hex2bn(&prime, group.primeHex) == 0)
        fail("the group could not be read");
    check(BN_set_word(n.generator.get(), group.generator), "the generator could not be set");
    n.width = static_cast<std::size_t>(BN_num_bytes(n.prime.get()));
    const Bytes generatorPadded = toPadded(n.generator.get(), n.width);
    n.k = fromBytes(this->hash({toBytes(n.prime.get()), generatorPadded}));
    if (privateValue.empty())
        privateValue = randomBytes(32);
    n.a = fromBytes(privateValue);
    check(BN_mod_exp(n.publicA.get(), n.generator.get(), n.a.get(), n.prime.get(), n.context.get()), "A could not be made");
}

Srp6aClient::~Srp6aClient() = default;

Bytes Srp6aClient::hash(std::initializer_list<ByteView> parts) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), hash_ == SrpHash::Sha1 ? EVP_sha1() : EVP_sha512(), nullptr) != 1)
        fail("no digest");
    for (const auto& part : parts)
        if (!part.empty() && EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1)
            fail("the digest failed");
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1)
        fail("the digest failed");
    digest.resize(size);
    return digest;
}

Bytes Srp6aClient::publicValue() const
{
    return toBytes(numbers_->publicA.get());
}

bool Srp6aClient::processChallenge(ByteView salt, ByteView serverPublic)
{
    Numbers& n = *numbers_;
    BN_CTX* context = n.context.get();
    const Number b = fromBytes(serverPublic);
    Number reduced = fresh();
    check(BN_nnmod(reduced.get(), b.get(), n.prime.get(), context), "B mod N failed");
    if (BN_is_zero(reduced.get()))
        return false;
    n.u = fromBytes(hash({toPadded(n.publicA.get(), n.width), toPadded(b.get(), n.width)}));
    if (BN_is_zero(n.u.get()))
        return false;
    const Bytes identity = hash({asBytes(username_), asBytes(":"), asBytes(password_)});
    n.x = fromBytes(hash({salt, identity}));

    // S = (B - k * g^x) ^ (a + u * x) mod N
    Number gx = fresh();
    Number kgx = fresh();
    Number base = fresh();
    Number ux = fresh();
    Number exponent = fresh();
    check(BN_mod_exp(gx.get(), n.generator.get(), n.x.get(), n.prime.get(), context), "g^x failed");
    check(BN_mod_mul(kgx.get(), n.k.get(), gx.get(), n.prime.get(), context), "k*g^x failed");
    check(BN_mod_sub(base.get(), b.get(), kgx.get(), n.prime.get(), context), "B - k*g^x failed");
    check(BN_mul(ux.get(), n.u.get(), n.x.get(), context), "u*x failed");
    check(BN_add(exponent.get(), n.a.get(), ux.get()), "a + u*x failed");
    check(BN_mod_exp(n.premaster.get(), base.get(), exponent.get(), n.prime.get(), context), "S failed");

    sessionKey_ = hash({toBytes(n.premaster.get())});
    Bytes groupHash = hash({toBytes(n.prime.get())});
    // The proof hashes g as it is, unpadded (SRP-6a's M); only k takes the padded form.
    const Bytes generatorHash = hash({toBytes(n.generator.get())});
    for (std::size_t i = 0; i < groupHash.size(); ++i)
        groupHash[i] ^= generatorHash[i];
    const Bytes saltNumber = toBytes(fromBytes(salt).get());
    const Bytes publicA = toBytes(n.publicA.get());
    proof_ = hash({groupHash, hash({asBytes(username_)}), saltNumber, publicA, toBytes(b.get()), sessionKey_});
    expectedServerProof_ = hash({publicA, proof_, sessionKey_});
    return true;
}

bool Srp6aClient::verifyServerProof(ByteView serverProof) const
{
    if (expectedServerProof_.empty())
        return false;
    const std::string_view expected(reinterpret_cast<const char*>(expectedServerProof_.data()), expectedServerProof_.size());
    const std::string_view given(reinterpret_cast<const char*>(serverProof.data()), serverProof.size());
    return platform::crypto::equalInConstantTime(expected, given);
}

Bytes Srp6aClient::multiplier() const
{
    return toBytes(numbers_->k.get());
}

Bytes Srp6aClient::scrambler() const
{
    return toBytes(numbers_->u.get());
}

Bytes Srp6aClient::privateKeyX() const
{
    return toBytes(numbers_->x.get());
}

Bytes Srp6aClient::premasterSecret() const
{
    return toBytes(numbers_->premaster.get());
}

Bytes Srp6aClient::verifier() const
{
    Number v = fresh();
    check(BN_mod_exp(v.get(), numbers_->generator.get(), numbers_->x.get(), numbers_->prime.get(), numbers_->context.get()),
          "v failed");
    return toBytes(v.get());
}

} // namespace bridge::pairing
