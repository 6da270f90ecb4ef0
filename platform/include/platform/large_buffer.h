#pragma once
// Memory for buffers of megabytes that are filled and read whole again and again (video frames):
// backed by huge pages where the system offers them, so copying into them touches fewer pages.
#include <cstddef>
#include <cstdint>

namespace platform {

class LargeBuffer {
public:
    LargeBuffer() = default;
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // At least `size` bytes (contents undefined); empty when memory is not available.
    static LargeBuffer allocate(std::size_t size);

    std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0; // 0 when the memory came from the allocator
};

} // namespace platform
