#pragma once
// The simulated phones' own RSA key pair (one per process: making it is the slow part), the
// public half in the PKCS#1 PEM form a phone reports as DevicePublicKey, and a self-signed
// certificate for a phone that holds no certificate from a pairing.
#include <string>

namespace tavrin::sim {

struct PhoneKey {
    std::string publicKeyPem;  // "-----BEGIN RSA PUBLIC KEY-----"
    std::string privateKeyPem; // PKCS#8
    std::string selfSignedCertificatePem;
};

const PhoneKey& simulatedPhoneKey();

} // namespace tavrin::sim
