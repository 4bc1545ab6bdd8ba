#pragma once

#include <QByteArray>

#include <optional>

namespace xlink {

// The 6-bit text armour of protected packets. A lead character 0x40 + p (p the
// bytes missing from the last group of three), then four characters in 0x40..0x7F
// per group: the low six bits of each byte, then their top two bits packed.
// An empty input gives an empty text.
QByteArray EncodeText6(const QByteArray &bytes);

// The inverse. The text must have 1 + 4g characters (g >= 1) and a lead character
// in 0x40..0x42; anything else is refused (no value).
std::optional<QByteArray> DecodeText6(const QByteArray &text);

} // namespace xlink
