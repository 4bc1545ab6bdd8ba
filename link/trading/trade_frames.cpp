/*
 * Encodes and parses the frames of the binary trading protocol. A request frame is code, a zero
 * byte, a BE16 length and up to kMaxRequestPayload bytes. A reply frame is a 4-byte header, an
 * 8-byte status (state, payload length, change flags) and the payload; the status and payload may
 * be zlib-compressed together. Inside a reply payload, each sub-record is code, kind, a BE16
 * length, then its data. The parsers accept a byte run that may end mid-frame. When bytes are
 * missing they return the result in its default state, so the caller waits for more. They return
 * Bad for a header that cannot be valid, and Ok with the consumed count otherwise, so the caller
 * can drop that many bytes and loop.
 */
#include "link/trading/trade_frames.h"

#include "platform/byte_order.h"

#include <zlib.h>

#include <cstring>

namespace tradeproto {

using platform::getBE16;
using platform::getBE32;
using platform::putBE16;
using platform::putBE32;

ReplyFrame parseReplyFrame(const uint8_t *data, std::size_t size)
{
    ReplyFrame f;
    if (size < 4)
        return f;
    f.code = data[0];
    f.flags = data[1];
    const uint16_t rest = getBE16(data + 2);
    // A zero in bytes 2..3 is refused in both the compressed and the plain form.
    if (rest == 0) {
        f.state = ParseState::Bad;
        f.error = ErrUnknownPacket;
        return f;
    }
    if (f.flags & kFlagCompressed) {
        // C zlib bytes follow; they inflate to the header bytes 4..11 and the payload.
        if (size < 4 + std::size_t(rest))
            return f;
        // The buffer holds 8 status bytes plus the largest payload; data that inflates beyond it
        // makes uncompress fail and is refused as ErrExtraData.
        QByteArray out(8 + kMaxPayload, Qt::Uninitialized);
        uLongf outLen = uLongf(out.size());
        const int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &outLen, data + 4, uLong(rest));
        if (rc != Z_OK || outLen < 8) {
            f.state = ParseState::Bad;
            f.error = ErrExtraData;
            return f;
        }
        const auto *h = reinterpret_cast<const uint8_t *>(out.constData());
        f.status.state = getBE16(h);
        f.status.payloadLen = getBE16(h + 2);
        f.status.change = getBE32(h + 4);
        // Example: payloadLen 100 needs exactly 108 inflated bytes; any other count is Bad.
        if (outLen != 8u + f.status.payloadLen) {
            f.state = ParseState::Bad;
            f.error = ErrExtraData;
            return f;
        }
        f.payload = out.mid(8, f.status.payloadLen);
        // Only the compressed run is consumed from the input, not the inflated size.
        f.consumed = 4 + std::size_t(rest);
        f.state = ParseState::Ok;
        return f;
    }
    // Plain frame: bytes 2..3 are only tested for 0 (a relay may put 8 + P there).
    if (size < kFrameHeaderSize)
        return f;
    f.status.state = getBE16(data + 4);
    f.status.payloadLen = getBE16(data + 6);
    f.status.change = getBE32(data + 8);
    // The total is the header plus the payload length from the status, whatever bytes 2..3 say.
    const std::size_t total = kFrameHeaderSize + std::size_t(f.status.payloadLen);
    if (size < total)
        return f;
    f.payload = QByteArray(reinterpret_cast<const char *>(data + kFrameHeaderSize), f.status.payloadLen);
    f.consumed = total;
    f.state = ParseState::Ok;
    return f;
}

Request parseRequest(const uint8_t *data, std::size_t size)
{
    Request r;
    if (size < kRequestHeaderSize)
        return r;
    const uint16_t len = getBE16(data + 2);
    // An oversized length is Bad at once rather than waiting for bytes that would never form a
    // valid request.
    if (len > kMaxRequestPayload) {
        r.state = ParseState::Bad;
        return r;
    }
    if (size < kRequestHeaderSize + std::size_t(len))
        return r;
    r.code = data[0];
    r.payload = QByteArray(reinterpret_cast<const char *>(data + kRequestHeaderSize), len);
    r.consumed = kRequestHeaderSize + std::size_t(len);
    r.state = ParseState::Ok;
    return r;
}

platform::Result<QByteArray> encodeRequest(uint8_t code, const QByteArray &payload)
{
    // An oversized payload is refused, never cut, and the error names both the limit and the
    // actual size.
    if (payload.size() > kMaxRequestPayload)
        return platform::Error{ErrLength, QStringLiteral("Запрос длиннее %1 байт не отправлен (%2 байт)")
                                              .arg(kMaxRequestPayload)
                                              .arg(payload.size())};
    QByteArray f(kRequestHeaderSize, '\0');
    auto *p = reinterpret_cast<uint8_t *>(f.data());
    p[0] = code;
    p[1] = 0;
    putBE16(p + 2, uint16_t(payload.size()));
    f += payload;
    return f;
}

QByteArray encodeReplyFrame(const FrameStatus &status, const QByteArray &payload, bool compress, uint8_t flags)
{
    uint8_t rest[8];
    putBE16(rest, status.state);
    putBE16(rest + 2, uint16_t(payload.size()));
    putBE32(rest + 4, status.change);
    QByteArray frame(4, '\0');
    auto *h = reinterpret_cast<uint8_t *>(frame.data());
    h[0] = kFrameCode;
    // The 8 status bytes are compressed together with the payload, which is the form the parser
    // inflates.
    if (compress) {
        QByteArray plain(reinterpret_cast<const char *>(rest), 8);
        plain += payload;
        uLongf bound = compressBound(uLong(plain.size()));
        QByteArray z(int(bound), Qt::Uninitialized);
        compress2(reinterpret_cast<Bytef *>(z.data()), &bound, reinterpret_cast<const Bytef *>(plain.constData()),
                  uLong(plain.size()), Z_DEFAULT_COMPRESSION);
        // The compressed length must fit the BE16 field; otherwise the code falls through to a
        // plain frame with the compressed flag cleared.
        if (bound <= 0xFFFF) {
            z.resize(int(bound));
            h[1] = uint8_t(flags | kFlagCompressed);
            putBE16(h + 2, uint16_t(bound));
            return frame + z;
        }
        // does not shrink enough to fit: send it plain
    }
    h[1] = uint8_t(flags & ~kFlagCompressed);
    // A plain frame carries 8 here; the parser only checks that this value is nonzero.
    putBE16(h + 2, 8);
    frame.append(reinterpret_cast<const char *>(rest), 8);
    return frame + payload;
}

void appendSubRecord(QByteArray &payload, uint8_t code, uint8_t kind, const void *data, std::size_t len)
{
    uint8_t h[4] = {code, kind, 0, 0};
    putBE16(h + 2, uint16_t(len));
    payload.append(reinterpret_cast<const char *>(h), 4);
    payload.append(static_cast<const char *>(data), qsizetype(len));
}

void appendSubRecord(QByteArray &payload, uint8_t code, uint8_t kind, const QByteArray &data)
{
    appendSubRecord(payload, code, kind, data.constData(), std::size_t(data.size()));
}

SubRecordStep nextSubRecord(const uint8_t *payload, std::size_t size, std::size_t offset)
{
    SubRecordStep s;
    // Testing offset > size first keeps size - offset from wrapping. Example: size 10 and offset 8
    // leave 2 bytes, fewer than the 4-byte header, so the step is not Ok.
    if (offset > size || size - offset < 4)
        return s;
    const uint8_t *p = payload + offset;
    s.rec.code = p[0];
    s.rec.kind = p[1];
    s.rec.len = getBE16(p + 2);
    s.rec.dataOffset = offset + 4;
    s.rec.next = s.rec.dataOffset + s.rec.len;
    // Example: offset 0, length 20 and size 16 give next 24 > 16, so the record's fields are
    // filled but its state stays not Ok.
    if (s.rec.next > size)
        return s;
    s.state = ParseState::Ok;
    return s;
}

} // namespace tradeproto
