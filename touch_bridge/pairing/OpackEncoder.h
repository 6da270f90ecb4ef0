#pragma once
// OPACK, the compact binary encoding that pair setup uses for the host's "Info" dictionary:
// one type byte per value, small integers, short strings, short data and small collections
// carried in the type byte itself, longer ones with a little-endian length, collections of 15 or
// more items closed by a terminator. Values are the bridge's one value model (the XPC objects).
#include "pairing/PairingCrypto.h"
#include "remote/XpcObject.h"

namespace bridge::pairing {

// The encoding of `value`. Negative integers, dates and file transfers have no use here and
// throw std::invalid_argument.
Bytes encodeOpack(const remote::XpcObject& value);

} // namespace bridge::pairing
