#include "runtime_check/BridgeRuntimeCheck.h"

namespace bridge {
namespace {

RuntimeComponent absent(std::string name)
{
    return {std::move(name), {}};
}

} // namespace

std::vector<RuntimeComponent> runtimeComponents()
{
    return {{"userspace_tunnel", [] { check_userspace_tunnel(); }},
            absent("screen_stream_service"),
            absent("hid_service"),
            absent("pasteboard_service"),
            absent("image_mounter_service"),
            // The cryptex service client is linked into this program.
            {"cryptex_service", [] {}},
            // The developer disk image repository client is linked into this program.
            {"ddi_repository_client", [] {}},
            absent("img4"),
            {"quic", [] { check_quic_library(); }},
            absent("tun_driver"),
            // Both backends bind together; the first entry loads them, the second finds them loaded.
            {"usb_backend_libusb0", [] { check_usb_backends(); }},
            {"usb_backend_libusb1", [] {}}};
}

std::vector<FunctionalCheck> functionalChecks()
{
    return {{{"wda_usb_backend"}, [] { check_wda_usb_backend(); }},
            {{"usb_backend_libusb0", "usb_backend_libusb1"}, [] { check_usb_backends(); }},
            {{"xpc_roundtrip"}, [] { check_xpc_roundtrip(); }},
            {{"five_slot_hid_reports"}, [] { check_five_slot_hid_reports(); }},
            {{"simultaneous_contacts_independent_release"}, [] { check_simultaneous_contacts_independent_release(); }},
            {{"quic_initial_encryption"}, [] { check_quic_initial_encryption(); }},
            {{"aes_gcm_roundtrip"}, [] { check_aes_gcm_roundtrip(); }},
            {{"lzfse_roundtrip"}, [] { check_lzfse_roundtrip(); }},
            {{"ca_store"}, [] { check_ca_store(kSystemCaBundle); }},
            {{"ddi_async_http_transport"}, [] { check_ddi_async_http_transport(); }},
            {{"cryptex_owned_channels"}, [] { check_cryptex_owned_channels(); }}};
}

RuntimeCheckOutcome check_runtime(const std::vector<RuntimeComponent>& components,
                                  const std::vector<FunctionalCheck>& checks)
{
    RuntimeCheckOutcome outcome;
    for (const RuntimeComponent& component : components) {
        if (!component.load)
            throw RuntimeCheckError("runtime component " + component.name + " is not part of this build");
        component.load();
        outcome.modules.push_back(component.name);
    }
    for (const FunctionalCheck& check : checks) {
        check.run();
        outcome.functionalChecks.insert(outcome.functionalChecks.end(), check.ids.begin(), check.ids.end());
    }
    return outcome;
}

} // namespace bridge
