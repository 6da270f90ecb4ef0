#include "sim/usbmux_phone/LockdownPortService.h"

#include "sim/usbmux/LockdownService.h"

#include "device/LockdownFrame.h"

namespace tavrin::sim {
namespace {

class LockdownPortService final : public MuxPortService {
public:
    explicit LockdownPortService(SimulatedPhone phone) : phone_(std::move(phone)) {}

    MuxServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        MuxServiceOutput output;
        if (stalled_)
            return output;
        buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        while (buffer_.size() >= 4) {
            const std::uint32_t length = transport::readBigEndian32(buffer_);
            if (length == 0 || length > transport::MaxLockdownMessage) {
                output.close = true;
                return output;
            }
            if (buffer_.size() < 4 + length)
                break;
            const plist::Value request = plist::parse(std::string_view(buffer_).substr(4, length));
            buffer_.erase(0, 4 + length);
            const LockdownAnswer answer = answerLockdown(phone_, request);
            if (answer.reply) {
                const std::string frame = transport::encodeLockdownFrame(plist::serialize(*answer.reply));
                output.bytes.insert(output.bytes.end(), frame.begin(), frame.end());
            }
            if (answer.step == LockdownStep::End) {
                output.close = true;
                return output;
            }
            if (answer.step != LockdownStep::Continue) {
                if (answer.step == LockdownStep::BadLengthThenStall)
                    output.bytes.insert(output.bytes.end(), 4, 0);
                stalled_ = true;
                return output;
            }
        }
        return output;
    }

private:
    SimulatedPhone phone_;
    std::string buffer_;
    bool stalled_ = false;
};

} // namespace

MuxServiceFactory lockdownService(SimulatedPhone phone)
{
    return [phone] { return std::make_unique<LockdownPortService>(phone); };
}

} // namespace tavrin::sim
