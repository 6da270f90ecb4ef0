#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kHugePage = 2u << 20;

} // namespace

LargeBuffer::~LargeBuffer()
{
    release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0))
{
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

LargeBuffer LargeBuffer::allocate(std::size_t size)
{
    LargeBuffer buffer;
    if (size < kHugePage) {
        buffer.data_ = new (std::nothrow) std::uint8_t[size];
        buffer.capacity_ = buffer.data_ != nullptr ? size : 0;
        return buffer;
    }
    const std::size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return buffer;
    ::madvise(memory, length, MADV_HUGEPAGE); // advice only: plain pages serve as well
    buffer.data_ = static_cast<std::uint8_t*>(memory);
    buffer.capacity_ = length;
    buffer.mapped_ = length;
    return buffer;
}

void LargeBuffer::release()
{
    if (data_ == nullptr)
        return;
    if (mapped_ != 0)
        ::munmap(data_, mapped_);
    else
        delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
    mapped_ = 0;
}

} // namespace platform
