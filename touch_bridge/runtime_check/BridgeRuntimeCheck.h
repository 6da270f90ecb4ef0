#pragma once
// The runtime self-test: the program's runtime components load, in a fixed order, and a set of
// functional checks prove that they work, without any device, network or stored file.
#include "remote/XpcObject.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bridge {

// A component or check that failed; the message says which and why.
class RuntimeCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RuntimeComponent {
    std::string name;
    // Loads the component; throws RuntimeCheckError. None: the component is not part of this build.
    std::function<void()> load;
};

struct FunctionalCheck {
    std::vector<std::string> ids; // the ids it appends when it passes
    // Runs the check; throws RuntimeCheckError.
    std::function<void()> run;
};

// The twelve components, in the order they load.
std::vector<RuntimeComponent> runtimeComponents();
// The functional checks, in the order they run; a check this build has not got fails with
// its own id.
std::vector<FunctionalCheck> functionalChecks();

// Loads every component and runs every check; the `RuntimeCheckResult` object as JSON text
// members: the loaded component names and the passed check ids. Throws at the first failure.
struct RuntimeCheckOutcome {
    std::vector<std::string> modules;
    std::vector<std::string> functionalChecks;
};
RuntimeCheckOutcome check_runtime(const std::vector<RuntimeComponent>& components,
                                  const std::vector<FunctionalCheck>& checks);

// The checks that stand on their own.
std::vector<std::string> check_usb_backends();
void check_wda_usb_backend();
void check_aes_gcm_roundtrip();
// The touchscreen report: every slot's single contact, and five contacts with one released.
void check_five_slot_hid_reports();
void check_simultaneous_contacts_independent_release();
// The process's userspace network stack takes a tunnel interface up and down.
void check_userspace_tunnel();
// An XPC message with every kind of value is encoded and parsed back to itself.
void check_xpc_roundtrip();
// The QUIC library and its TLS link; a client connection's first flight is padded initial datagrams.
void check_quic_library();
void check_quic_initial_encryption();
// The developer disk image downloads' HTTP client is made ready with no proxy from the environment.
void check_ddi_async_http_transport();
// LZFSE compression and decompression give back the same text.
void check_lzfse_roundtrip();
// The cryptex service's listing over channels that give `answer` to every routine is empty, and
// once their owner is closed no channel keeps its writer (a peer may be told to keep it).
struct CryptexCheckPeer {
    remote::XpcObject answer = remote::XpcDictionary{{"error", std::int64_t{0}}, {"argv", remote::XpcDictionary{}}};
    bool closeKeepsWriter = false;
};
void check_cryptex_owned_channels(const CryptexCheckPeer& peer = {});
// The certificate-authority bundle of the TLS library holds at least one certificate.
void check_ca_store(const std::string& bundle);

inline constexpr char kSystemCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";

} // namespace bridge
