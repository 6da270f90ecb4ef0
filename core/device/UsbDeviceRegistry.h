#pragma once
// The USB device registry as the filter-chain preflight reads it: the key tree below
// "SYSTEM\CurrentControlSet\Enum\USB" (product keys such as "VID_05AC&PID_12A8", one instance key
// per device below each), the instances' filter-driver values, and the device nodes the instance
// keys describe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transport {

inline constexpr std::uint32_t RegistryMultiStringType = 7; // REG_MULTI_SZ

struct RegistryValue {
    bool present = false;
    bool readable = true;
    std::uint32_t type = 0;
    // UTF-16LE data as stored.
    std::vector<std::uint8_t> bytes;
};

class UsbDeviceRegistry {
public:
    // 0 never names an open key.
    using Key = std::uint32_t;
    enum class Enumeration { Found, End, Failed };
    enum class NodeState { Started, NotStarted, NotFound, StatusUnreadable };

    virtual ~UsbDeviceRegistry() = default;
    virtual Key openUsbRoot() = 0;
    virtual Key openSubkey(Key parent, std::string_view name) = 0;
    virtual Enumeration subkeyName(Key key, std::uint32_t index, std::string& name) = 0;
    virtual std::optional<std::uint32_t> subkeyCount(Key key) = 0;
    virtual RegistryValue queryValue(Key key, std::string_view name) = 0;
    virtual void close(Key key) = 0;
    // The present device node of that instance id and whether it is started.
    virtual NodeState nodeState(std::string_view instanceId) = 0;
};

// A REG_MULTI_SZ value as a list: a missing value is an empty list; another type, fewer than 2
// bytes, an unreadable value or a string without its NUL inside the data is a failure (nothing).
// Reading stops at the first empty string.
std::optional<std::vector<std::u16string>> readMultiStringValue(const RegistryValue& value);

// Closes a key when it leaves scope.
class RegistryKey {
public:
    RegistryKey(UsbDeviceRegistry& registry, UsbDeviceRegistry::Key key) : registry_(registry), key_(key) {}
    ~RegistryKey()
    {
        if (key_ != 0)
            registry_.close(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    explicit operator bool() const { return key_ != 0; }
    UsbDeviceRegistry::Key get() const { return key_; }

private:
    UsbDeviceRegistry& registry_;
    UsbDeviceRegistry::Key key_;
};

} // namespace transport
