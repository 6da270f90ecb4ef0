#include "lzfse/FseBits.h"

#include "lzfse/LzfseError.h"

namespace lzfse {

BackwardBitReader::BackwardBitReader(std::span<const std::uint8_t> bytes, int finalBits) : _bytes(bytes)
{
    if (finalBits < -7 || finalBits > 0)
        throw LzfseError("LZFSE bit stream has an invalid final bit count");
    if (bytes.empty()) {
        if (finalBits != 0)
            throw LzfseError("LZFSE bit stream is empty but claims a partial byte");
        return;
    }
    if (finalBits < 0 && (bytes.back() >> (8 + finalBits)) != 0)
        throw LzfseError("LZFSE bit stream has stray bits past its end");
    _remaining = bytes.size() * 8 - static_cast<std::size_t>(-finalBits);
}

std::uint32_t BackwardBitReader::pull(int count)
{
    const auto wanted = static_cast<std::size_t>(count);
    if (wanted > _remaining)
        throw LzfseError("LZFSE bit stream ends before its symbols do");
    _remaining -= wanted;
    if (count == 0)
        return 0;
    const std::size_t first = _remaining / 8;
    const std::size_t end = (_remaining + wanted + 7) / 8;
    std::uint64_t window = 0;
    for (std::size_t i = end; i-- > first;)
        window = (window << 8) | _bytes[i];
    window >>= _remaining % 8;
    return static_cast<std::uint32_t>(window & ((std::uint64_t{1} << count) - 1));
}

void ForwardBitWriter::push(std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i, ++_bits) {
        if (_bits % 8 == 0)
            _bytes.push_back(0);
        if ((value >> i) & 1U)
            _bytes.back() = static_cast<std::uint8_t>(_bytes.back() | (1U << (_bits % 8)));
    }
}

std::vector<std::uint8_t> ForwardBitWriter::finish(int& finalBits) const
{
    finalBits = static_cast<int>(_bits) - static_cast<int>(_bytes.size() * 8);
    return _bytes;
}

} // namespace lzfse
