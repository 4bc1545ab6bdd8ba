/*
 * Converts the two order-transaction records between their host form and their wire form. Each
 * toWire copies the record into a byte array and converts the copy: reals are byte-reversed and
 * 32-bit integers swapped at fixed offsets, and the OEM text fields are recoded to CP866. Each
 * fromWire first checks the exact size, then runs the same converter in the other direction on a
 * local buffer and copies the result into the record. The byte swaps undo themselves, so the
 * direction flag only chooses the text recoding. setField and fieldText read and write fixed-size
 * text fields, and encodeTxResult builds the data of a transaction-result reply.
 */
#include "link/trading/order_tx.h"

#include "link/trading/trade_frames.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tradeproto {

namespace {

void reverse8(uint8_t *p) { std::reverse(p, p + 8); }

void swap32(uint8_t *p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// Host order is little-endian on every platform we build for; the wire is
// big-endian, so both directions are the same byte swap.
void swapNumbers(uint8_t *b, std::initializer_list<int> reals, std::initializer_list<int> ints)
{
    for (int at : reals)
        reverse8(b + at);
    for (int at : ints)
        swap32(b + at);
}

// Converts a text field in place up to its NUL; the field keeps its size.
void recode(uint8_t *field, std::size_t size, bool toOem)
{
    auto *c = reinterpret_cast<char *>(field);
    // strnlen stops at size, so a field with no NUL, such as a full 6-byte offer ClientCode, is
    // converted whole and no byte past the field is read.
    const std::size_t n = strnlen(c, size);
    if (toOem)
        platform::ansiToOemInPlace(c, n);
    else
        platform::oemToAnsiInPlace(c, n);
}

// These offsets match the header's static_asserts: Price, Amount and Price2 at 0, 8 and 16, then
// the eight int32 fields from OrderNo (24) to Participant (52). An offer has only Price as a real
// and ten ints from 8 to 44.
constexpr std::initializer_list<int> kOrderReals = {0, 8, 16};
constexpr std::initializer_list<int> kOrderInts = {24, 28, 32, 36, 40, 44, 48, 52};
constexpr std::initializer_list<int> kOfferInts = {8, 12, 16, 20, 24, 28, 32, 36, 40, 44};

void convertOrder(uint8_t *b, bool toOem)
{
    static_assert(std::endian::native == std::endian::little);
    swapNumbers(b, kOrderReals, kOrderInts);
    // Only Comment and ClientCode are recoded; TradeAccount and ExtRef pass through unchanged.
    recode(b + offsetof(TOrderTx, Comment), 21, toOem);
    recode(b + offsetof(TOrderTx, ClientCode), 13, toOem);
}

void convertOffer(uint8_t *b, bool toOem)
{
    swapNumbers(b, {0}, kOfferInts);
    recode(b + offsetof(TOffertTx, Comment), 21, toOem);
    recode(b + offsetof(TOffertTx, ClientCode), 6, toOem);
    // ValidDate and ValidTime are not recoded; OfferText is recoded up to its NUL or across all
    // 200 bytes.
    recode(b + offsetof(TOffertTx, OfferText), 200, toOem);
}

} // namespace

TOrderTx zeroOrderTx()
{
    TOrderTx t;
    // With zeroed bytes every text field reads as empty and every number as 0 until it is set.
    std::memset(&t, 0, sizeof t);
    return t;
}

TOffertTx zeroOffertTx()
{
    TOffertTx t;
    std::memset(&t, 0, sizeof t);
    return t;
}

void setField(char *field, std::size_t size, const QByteArray &text, bool fill)
{
    std::memset(field, 0, size);
    // Example: size 13 and a 16-byte text copies 12 bytes and keeps a NUL at index 12, or with
    // fill copies 13 bytes and leaves no NUL. The memset above terminates any shorter text.
    const std::size_t room = fill ? size : size - 1;
    std::memcpy(field, text.constData(), std::min(room, std::size_t(text.size())));
}

QByteArray fieldText(const char *field, std::size_t size)
{
    return QByteArray(field, qsizetype(strnlen(field, size)));
}

QByteArray toWire(const TOrderTx &tx)
{
    QByteArray b(reinterpret_cast<const char *>(&tx), sizeof tx);
    convertOrder(reinterpret_cast<uint8_t *>(b.data()), true);
    return b;
}

QByteArray toWire(const TOffertTx &tx)
{
    QByteArray b(reinterpret_cast<const char *>(&tx), sizeof tx);
    convertOffer(reinterpret_cast<uint8_t *>(b.data()), true);
    return b;
}

platform::Result<TOrderTx> orderTxFromWire(const QByteArray &payload)
{
    if (payload.size() != qsizetype(sizeof(TOrderTx)))
        return platform::Error{ErrLength, QStringLiteral("order transaction of %1 bytes").arg(payload.size())};
    uint8_t b[sizeof(TOrderTx)];
    // The conversion runs on raw bytes, and only the finished bytes are copied into the record.
    std::memcpy(b, payload.constData(), sizeof b);
    convertOrder(b, false);
    TOrderTx t;
    std::memcpy(&t, b, sizeof t);
    return t;
}

platform::Result<TOffertTx> offertTxFromWire(const QByteArray &payload)
{
    if (payload.size() != qsizetype(sizeof(TOffertTx)))
        return platform::Error{ErrLength, QStringLiteral("offer transaction of %1 bytes").arg(payload.size())};
    uint8_t b[sizeof(TOffertTx)];
    std::memcpy(b, payload.constData(), sizeof b);
    convertOffer(b, false);
    TOffertTx t;
    std::memcpy(&t, b, sizeof t);
    return t;
}

QByteArray encodeTxResult(int32_t result, int32_t quantity, const QByteArray &oemText)
{
    // The first 8 bytes hold result and quantity; the ninth header byte is the length byte
    // appended below. Example: a 250-byte text is cut to 199, giving a length byte of 199 and 208
    // bytes in all.
    QByteArray d(kTxResultHeaderSize - 1, '\0');
    platform::putBE32(reinterpret_cast<uint8_t *>(d.data()), uint32_t(result));
    platform::putBE32(reinterpret_cast<uint8_t *>(d.data()) + 4, uint32_t(quantity));
    const QByteArray t = oemText.left(kTxResultTextMax);
    d += char(uint8_t(t.size()));
    d += t;
    return d;
}

} // namespace tradeproto
