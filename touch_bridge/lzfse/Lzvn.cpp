#include "lzfse/Lzvn.h"

#include "lzfse/LzfseError.h"

#include <algorithm>

namespace lzfse {
namespace {

constexpr std::uint8_t EndOfStream = 0x06;
constexpr std::size_t EndOfStreamBytes = 8;

// Copies with the byte-at-a-time meaning an overlapping match needs (distance < length repeats).
void copyMatch(std::vector<std::uint8_t>& out, std::size_t distance, std::size_t length)
{
    const std::size_t from = out.size() - distance;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(out[from + i]);
}

class LzvnReader {
public:
    LzvnReader(std::span<const std::uint8_t> payload, std::size_t rawBytes, std::vector<std::uint8_t>& out)
        : _in(payload), _out(out), _start(out.size()), _raw(rawBytes)
    {
    }

    void run()
    {
        while (true) {
            if (_at >= _in.size())
                throw LzfseError("LZVN block ends without its end-of-stream opcode");
            const std::uint8_t op = _in[_at];
            if (op == EndOfStream) {
                need(EndOfStreamBytes);
                break;
            }
            step(op);
        }
        if (_out.size() - _start != _raw)
            throw LzfseError("LZVN block decodes to another size than it declares");
    }

private:
    void need(std::size_t bytes) const
    {
        if (_in.size() - _at < bytes)
            throw LzfseError("LZVN block is truncated inside an opcode");
    }

    std::uint8_t byteAt(std::size_t offset) const { return _in[_at + offset]; }

    void step(std::uint8_t op)
    {
        std::size_t literals = 0;
        std::size_t match = 0;
        std::size_t distance = _previousDistance;
        std::size_t length = 1;
        const unsigned low = op & 7U;
        if (op == 0x0E || op == 0x16) {
            ++_at; // no operation
            return;
        }
        if ((op < 0x40 && low == 6) || (op & 0xF0) == 0x70 || (op & 0xF0) == 0xD0)
            throw LzfseError("LZVN block holds an undefined opcode");
        if (op == 0xF0) {
            length = 2;
            need(length);
            match = byteAt(1) + 16U;
        } else if (op > 0xF0) {
            match = op & 15U;
        } else if (op == 0xE0) {
            length = 2;
            need(length);
            literals = byteAt(1) + 16U;
        } else if (op > 0xE0) {
            literals = op & 15U;
        } else if ((op & 0xE0) == 0xA0) {
            length = 3;
            need(length);
            literals = (op >> 3) & 3U;
            match = (((op & 7U) << 2) | (byteAt(1) & 3U)) + 3;
            distance = (byteAt(1) >> 2) | (std::size_t{byteAt(2)} << 6);
        } else {
            literals = op >> 6;
            match = ((op >> 3) & 7U) + 3;
            if (low == 7) {
                length = 3;
                need(length);
                distance = byteAt(1) | (std::size_t{byteAt(2)} << 8);
            } else if (low != 6) {
                length = 2;
                need(length);
                distance = (std::size_t{low} << 8) | byteAt(1);
            }
        }
        _at += length;
        need(literals);
        if (_out.size() - _start + literals + match > _raw)
            throw LzfseError("LZVN block decodes to more than it declares");
        _out.insert(_out.end(), _in.begin() + static_cast<std::ptrdiff_t>(_at),
                    _in.begin() + static_cast<std::ptrdiff_t>(_at + literals));
        _at += literals;
        if (match == 0)
            return;
        if (distance == 0 || distance > _out.size())
            throw LzfseError("LZVN match reaches before the start of the output");
        copyMatch(_out, distance, match);
        _previousDistance = distance;
    }

    std::span<const std::uint8_t> _in;
    std::vector<std::uint8_t>& _out;
    std::size_t _start;
    std::size_t _raw;
    std::size_t _at = 0;
    std::size_t _previousDistance = 0;
};

// A count in the short form (base | n, for 1 to 15) or the long one (base, n - 16, for 16 to
// 271); returns how much of `count` it took.
std::size_t putCount(std::vector<std::uint8_t>& out, std::uint8_t base, std::size_t count)
{
    const std::size_t run = std::min<std::size_t>(count, 16 + 255);
    if (run >= 16) {
        out.push_back(base);
        out.push_back(static_cast<std::uint8_t>(run - 16));
    } else {
        out.push_back(static_cast<std::uint8_t>(base | run));
    }
    return run;
}

void putLiterals(std::vector<std::uint8_t>& out, const std::uint8_t* from, std::size_t count)
{
    while (count > 0) {
        const std::size_t run = putCount(out, 0xE0, count);
        out.insert(out.end(), from, from + run);
        from += run;
        count -= run;
    }
}

// A match with the previous distance: short and long match-only opcodes.
void putRepeatMatch(std::vector<std::uint8_t>& out, std::size_t length)
{
    while (length > 0)
        length -= putCount(out, 0xF0, length);
}

// A match with a new distance: the opcode takes the first 3..34 bytes, repeats take the rest.
void putMatch(std::vector<std::uint8_t>& out, std::uint32_t distance, std::size_t length)
{
    std::size_t first = 0;
    if (distance < 0x600 && length <= 10) {
        first = length;
        out.push_back(static_cast<std::uint8_t>(((first - 3) << 3) | (distance >> 8)));
        out.push_back(static_cast<std::uint8_t>(distance & 0xFF));
    } else if (distance < 0x4000) {
        first = std::min<std::size_t>(length, 34);
        const std::size_t m = first - 3;
        out.push_back(static_cast<std::uint8_t>(0xA0 | (m >> 2)));
        out.push_back(static_cast<std::uint8_t>(((distance & 0x3F) << 2) | (m & 3)));
        out.push_back(static_cast<std::uint8_t>(distance >> 6));
    } else {
        first = std::min<std::size_t>(length, 10);
        out.push_back(static_cast<std::uint8_t>(((first - 3) << 3) | 7));
        out.push_back(static_cast<std::uint8_t>(distance & 0xFF));
        out.push_back(static_cast<std::uint8_t>(distance >> 8));
    }
    putRepeatMatch(out, length - first);
}

} // namespace

void decodeLzvnBlock(std::span<const std::uint8_t> payload, std::size_t rawBytes, std::vector<std::uint8_t>& out)
{
    LzvnReader(payload, rawBytes, out).run();
}

std::vector<std::uint8_t> encodeLzvn(std::span<const std::uint8_t> input, const std::vector<LzSequence>& sequences)
{
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    std::uint32_t previous = 0;
    for (const LzSequence& sequence : sequences) {
        putLiterals(out, input.data() + at, sequence.literals);
        at += sequence.literals + sequence.match;
        if (sequence.match == 0)
            continue;
        if (sequence.distance == previous)
            putRepeatMatch(out, sequence.match);
        else
            putMatch(out, sequence.distance, sequence.match);
        previous = sequence.distance;
    }
    out.push_back(EndOfStream);
    out.insert(out.end(), EndOfStreamBytes - 1, 0);
    return out;
}

} // namespace lzfse
