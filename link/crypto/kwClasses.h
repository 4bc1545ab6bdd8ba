#pragma once

#include <QByteArray>

namespace xlink {

// A compression step that a TCryptoPro may be given: one operation packs a block,
// the other unpacks it. No program sets one, so the packet encoding copies the bytes.
class TCompressor {
public:
    virtual ~TCompressor() = default;
    virtual bool compress(const QByteArray &in, QByteArray &out) = 0;
    virtual bool decompress(const QByteArray &in, QByteArray &out) = 0;
};

} // namespace xlink
