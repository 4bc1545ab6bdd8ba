/*
 * Implements both transmit header forms over TPacket's buffer. The base class finds the flag byte
 * and the length through virtual offsets, maps the header-bit flags to their bits, frames packets
 * by the length field, and rebuilds the buffer around a new payload while keeping the header's
 * type and flag bytes. Encode and Decode run plain compression or the CryptoPro step inside
 * runStep, which turns a thrown exception into prException and, on success, rewrites the Crypted,
 * Signed and Compressed bits. TTransmitPacket supplies the 4-byte header with a big-endian 16-bit
 * length at offset 2, TUntypedLargeTransmitPacket the 5-byte header with a 32-bit length at offset
 * 1, and TTSPacket adds type names and per-type encrypt and sign rules.
 */
#include "link/gate/TransPackets.h"

#include "link/sqlrelay/DODQuery.h"
#include "link/crypto/Psw_cryptopro.h"
#include "platform/byte_order.h"

#include <cstring>
#include <functional>

namespace xlink {

namespace {

const uint8_t *u8(const char *p) { return reinterpret_cast<const uint8_t *>(p); }
uint8_t *u8(char *p) { return reinterpret_cast<uint8_t *>(p); }

// The header bit of a packet flag; false for the computed flags.
bool flagBitOf(int n, quint8 &bit)
{
    // pfEncryptType, pfSignType, pfWorthCompressing and unknown numbers have no bit, so SetFlag
    // ignores them and GetFlag works them out or returns false.
    switch (n) {
    case pfCrypted: bit = kFlagCrypted; return true;
    case pfSigned: bit = kFlagSigned; return true;
    case pfCompressed: bit = kFlagCompressed; return true;
    case pfKeyID: bit = kFlagKeyID; return true;
    case pfAnswerCrypted: bit = kFlagAnswerCrypted; return true;
    case pfAnswerSigned: bit = kFlagAnswerSigned; return true;
    default: return false;
    }
}

} // namespace

// ---- header access ----------------------------------------------------------------

quint8 TTransmitPacketBase::FlagByte() const
{
    // A buffer too short to reach the flag byte reads as 0: no flags and provider 0.
    return m_buf.size() > flagOffset() ? quint8(m_buf[flagOffset()]) : 0;
}

void TTransmitPacketBase::setFlagByte(quint8 f)
{
    // On a buffer too short to hold the flag byte nothing is written, so flags only stick once the
    // header exists.
    if (m_buf.size() > flagOffset())
        m_buf[flagOffset()] = char(f);
}

const char *TTransmitPacketBase::Data() const
{
    // A packet of just a header gets a pointer to its end, with DataSize 0.
    return m_buf.size() >= HeaderSize() ? m_buf.constData() + HeaderSize() : nullptr;
}

char *TTransmitPacketBase::Data()
{
    return m_buf.size() >= HeaderSize() ? m_buf.data() + HeaderSize() : nullptr;
}

qint32 TTransmitPacketBase::DataSize() const
{
    if (m_buf.size() < HeaderSize())
        return 0;
    // A cut packet's length field matches its block; never reach past the block.
    const qint64 n = lengthField(m_buf.constData());
    // For example, a 4-byte-header packet of 10 bytes whose length field says 100 reports 6.
    return qint32(qMin<qint64>(n, m_buf.size() - HeaderSize()));
}

bool TTransmitPacketBase::GetFlag(int n) const
{
    quint8 bit = 0;
    if (flagBitOf(n, bit))
        return FlagByte() & bit;
    if (n == pfWorthCompressing)
        return m_buf.size() > CompressThreshold.load() && !(FlagByte() & kFlagCompressed);
    return false;
}

void TTransmitPacketBase::SetFlag(int n, bool value)
{
    quint8 bit = 0;
    if (!flagBitOf(n, bit))
        return;
    const quint8 f = FlagByte();
    setFlagByte(value ? quint8(f | bit) : quint8(f & ~bit));
}

void TTransmitPacketBase::Description(QString &s) const
{
    const quint8 f = FlagByte();
    // Provider codes 0, 64 and 128 all print as "None".
    s = CryptoProvider() < kProviderCryptoPro ? QStringLiteral("None") : QStringLiteral("CryptoPro");
    // When none of the six header bits is set, only ",Raw" follows the provider.
    if (!(f & kFlagBits)) {
        s += QStringLiteral(",Raw");
        return;
    }
    if (f & kFlagCrypted)
        s += QStringLiteral(",Crypted");
    if (f & kFlagSigned)
        s += QStringLiteral(",Signed");
    if (f & kFlagCompressed)
        s += QStringLiteral(",Compressed");
    if (f & kFlagKeyID)
        s += QStringLiteral(",KeyID");
}

int TTransmitPacketBase::CryptoProvider() const { return FlagByte() & kProviderMask; }

void TTransmitPacketBase::SetCryptoProvider(int value)
{
    // The code is ORed into the two top bits, and provider bits already set stay set.
    setFlagByte(quint8(FlagByte() | (value & kProviderMask)));
    // Creates the shared crypto object ahead of the first Encode or Decode when this packet has no
    // object of its own.
    if (value == kProviderCryptoPro && !m_crypto)
        EnsureCryptoPro();
}

TCutResult TTransmitPacketBase::Cut(const char *buffer, qint32 &len, bool exact) const
{
    if (!buffer || len < HeaderSize())
        return TCutResult::NeedMore;
    const qint64 n = lengthField(buffer);
    // A length no payload of this class can have (the large form's 32 bits).
    if (n > MaxPayload() + (qint64(1) << 20))
        return TCutResult::Bad;
    const qint64 total = n + HeaderSize();
    if (total == len || (total < len && !exact)) {
        len = qint32(total);
        return TCutResult::Complete;
    }
    return total > len ? TCutResult::NeedMore : TCutResult::Bad;
}

void TTransmitPacketBase::SetData(const char *buffer, qint32 len)
{
    // A negative len counts as 0. The fresh header is zeroed, so type, flags and provider all
    // start at 0.
    const qint32 n = qMax(len, 0);
    m_buf = QByteArray(HeaderSize() + n, '\0');
    putLength(m_buf.data(), n);
    if (buffer && n > 0)
        std::memcpy(m_buf.data() + HeaderSize(), buffer, size_t(n));
}

int TTransmitPacketBase::rebuild(const QByteArray &payload)
{
    // In the 16-bit form, a 65536-byte payload is rejected here instead of being stored as length
    // 0.
    if (payload.size() > MaxPayload())
        return prTooLong; // never wrap the length field
    // in place: the packet's own memory serves packet after packet
    const bool overlaps = payload.constData() < m_buf.constData() + m_buf.size() &&
                          m_buf.constData() < payload.constData() + payload.size();
    // When the payload's bytes lie inside m_buf, resizing could move them before memcpy reads
    // them. The pointer-and-size constructor makes a deep copy, and the recursive call works on
    // that copy, which no longer overlaps.
    if (overlaps) {
        const QByteArray copy = payload;
        return rebuild(QByteArray(copy.constData(), copy.size()));
    }
    // resize keeps the leading header bytes (type and flag byte); only the length field is
    // rewritten.
    m_buf.resize(HeaderSize() + payload.size());
    putLength(m_buf.data(), payload.size());
    if (!payload.isEmpty())
        std::memcpy(m_buf.data() + HeaderSize(), payload.constData(), size_t(payload.size()));
    return prOk;
}

namespace {

// Runs a step that rebuilds the payload (its result a TPacketResult); when it
// succeeds the packet's Crypted, Signed and Compressed flags become what the
// step reports it did. The crypto layer reports by its results: what escapes
// the step is a compressor or memory failure.
struct TStepDone {
    // All three default to false, so a step that reports nothing clears all three bits.
    bool crypted = false;
    bool signed_ = false;
    bool compressed = false;
};

int runStep(TTransmitPacketBase &packet, const char *what, const std::function<int(TStepDone &)> &step,
            TStepDone &done)
{
    int result = prOk;
    try {
        // Only std::exception is caught. After a failure the flag byte is left as it was.
        result = step(done);
    } catch (const std::exception &e) {
        qWarning("gate packet %s: %s", what, e.what());
        return prException;
    }
    if (result != prOk)
        return result;
    // rebuild kept the flag byte, so these set the final protection bits on the new payload.
    packet.SetFlag(pfCrypted, done.crypted);
    packet.SetFlag(pfSigned, done.signed_);
    packet.SetFlag(pfCompressed, done.compressed);
    return prOk;
}

} // namespace

int TTransmitPacketBase::Encode(const QString &peerKey, const QString &ownKey, const QString &, bool encrypt, bool sign,
                                bool compress)
{
    // With nothing asked for, or an empty payload, the packet and its flags stay untouched.
    if ((!encrypt && !sign && !compress) || DataSize() <= 0)
        return prOk;
    auto step = [&](TStepDone &done) -> int {
        // Compression alone is done here. Combined with encryption or signing, it goes to the
        // crypto step as efCompress.
        if (compress && !encrypt && !sign) {
            done.compressed = true;
            if (m_zlib) {
                const QByteArray *z = m_zlib->compress(Data(), size_t(DataSize()));
                // The session codec returns its own output buffer; no output, or empty output,
                // gives prNoOutput and leaves the packet untouched.
                return !z || z->isEmpty() ? prNoOutput : rebuild(*z);
            }
            const QByteArray z = xlink::zaq_wire::zlibCompress(QByteArray(Data(), DataSize()));
            return z.isEmpty() ? prNoOutput : rebuild(z);
        }
        // Only our provider protects; a packet for another one leaves as it is
        // and says so by its flags.
        if (CryptoProvider() != kProviderCryptoPro)
            return prOk;
        quint8 flags = 0;
        if (encrypt)
            flags |= TCryptoPro::efEncrypt;
        if (sign)
            flags |= TCryptoPro::efSign;
        if (compress)
            flags |= TCryptoPro::efCompress;
        qint32 outLen = 0;
        const auto out = crypto().EncodeBuffer(Data(), DataSize(), flags, peerKey, ownKey, outLen);
        if (!out || outLen <= 0)
            return prNoCryptoOutput;
        // done is filled only after the crypto step has produced output.
        done = TStepDone{encrypt, sign, compress};
        return rebuild(*out);
    };
    TStepDone done;
    return runStep(*this, "encoding", step, done);
}

int TTransmitPacketBase::Decode(const QString &peerKey, const QString &ownKey, const QString &)
{
    // Reset first, so a failed or no-op Decode never reports an earlier result.
    m_decrypted = m_verified = false;
    const quint8 f = FlagByte();
    const bool crypted = f & kFlagCrypted, signed_ = f & kFlagSigned, compressed = f & kFlagCompressed;
    if (!crypted && !signed_ && !compressed)
        return prOk;
    // A packet that says it is protected is opened by our provider or not at all.
    if ((crypted || signed_) && CryptoProvider() != kProviderCryptoPro)
        return prUnknownProvider;
    auto step = [&](TStepDone &) -> int {
        if (compressed && !crypted && !signed_) {
            if (m_zlib) {
                const QByteArray *out =
                    DataSize() <= 0 ? nullptr : m_zlib->inflate(Data(), size_t(DataSize()), size_t(MaxPayload()));
                return !out || out->isEmpty() ? prNoOutput : rebuild(*out);
            }
            QByteArray out;
            if (DataSize() <= 0 ||
                !xlink::zaq_wire::zlibInflate(Data(), size_t(DataSize()), size_t(MaxPayload()), out) || out.isEmpty())
                return prNoOutput;
            return rebuild(out);
        }
        quint8 flags = 0;
        if (crypted)
            flags |= TCryptoPro::dfDecrypt;
        if (signed_)
            flags |= TCryptoPro::dfVerify | TCryptoPro::dfSigned;
        if (compressed)
            flags |= TCryptoPro::dfDecompress;
        qint32 outLen = 0;
        quint8 signResult = TCryptoPro::srNone;
        const auto out = crypto().DecodeBuffer(Data(), DataSize(), flags, outLen, ownKey, peerKey, signResult);
        // Signature failure is checked first, so a signed packet with no output gives
        // prBadSignature, not prNoCryptoOutput.
        if (signed_ && (signResult != TCryptoPro::srValid || !out))
            return prBadSignature;
        if (!out || outLen <= 0)
            return prNoCryptoOutput;
        const int r = rebuild(*out);
        if (r == prOk) {
            // Set only after rebuild succeeds, so prTooLong leaves both false.
            m_decrypted = crypted;
            m_verified = signed_;
        }
        return r;
    };
    TStepDone done; // the opened packet carries no protection flags
    return runStep(*this, "decoding", step, done);
}

// ---- TTransmitPacket ------------------------------------------------------------------

int TTransmitPacket::PacketType() const { return m_buf.size() < 4 ? -1 : quint8(m_buf[0]); }

void TTransmitPacket::SetPacketType(int value)
{
    // An empty buffer is left alone; any non-empty buffer gets its type byte, even one shorter
    // than the header.
    if (!m_buf.isEmpty())
        m_buf[0] = char(quint8(value));
}

// Bytes 2 and 3, most significant first; for example, 0x01 0x2C gives 300.
qint64 TTransmitPacket::lengthField(const char *header) const { return platform::getBE16(u8(header) + 2); }

// The value is truncated to 16 bits; rebuild rejects payloads over 65535 before calling this.
void TTransmitPacket::putLength(char *header, qint64 n) const { platform::putBE16(u8(header) + 2, uint16_t(n)); }

// ---- TTSPacket ------------------------------------------------------------------------

QString TTSPacket::TypeName(int type)
{
    // An unknown type gives an empty name, so Description starts with " [".
    switch (type) {
    case 0: return QStringLiteral("cg_Login");
    case 1: return QStringLiteral("cg_SetOrder");
    case 2: return QStringLiteral("cg_SetOffert");
    case 3: return QStringLiteral("cg_Refresh");
    case 4: return QStringLiteral("cg_NewWin");
    case 5: return QStringLiteral("cg_LoginExt");
    case 6: return QStringLiteral("cg_LoginChg");
    case 7: return QStringLiteral("cg_DisconExt");
    case 128: return QStringLiteral("gc_ALogin");
    case 129: return QStringLiteral("gc_ASetOrder");
    case 130: return QStringLiteral("gc_ASetOffert");
    case 136: return QStringLiteral("gc_Orders");
    case 137: return QStringLiteral("gc_Offerts");
    case 138: return QStringLiteral("gc_Price");
    case 139: return QStringLiteral("gc_OffPrice");
    case 140: return QStringLiteral("gc_Tools");
    case 141: return QStringLiteral("gc_TransAll");
    case 142: return QStringLiteral("gc_TransOwn");
    case 143: return QStringLiteral("gc_Time");
    case 144: return QStringLiteral("gc_Pos");
    case 145: return QStringLiteral("gc_SS/Header");
    case 146: return QStringLiteral("gc_LoginExt");
    case 147: return QStringLiteral("gc_LoginChg");
    case 148: return QStringLiteral("gc_DisconExt");
    case 149: return QStringLiteral("gc_Securities");
    default: return QString();
    }
}

bool TTSPacket::EncryptType(int type)
{
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 128:
    case 129:
    case 130:
    case 136:
    case 137:
    case 141:
    case 142:
    case 146:
    case 147:
    case 148:
        return true;
    default:
        return false;
    }
}

// The signed types are the encrypted ones except 141, 142, 146, 147 and 148.
bool TTSPacket::SignType(int type)
{
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 128:
    case 129:
    case 130:
    case 136:
    case 137:
        return true;
    default:
        return false;
    }
}

bool TTSPacket::GetFlag(int n) const
{
    // The type rules decide these two flags; every other number goes to the header bits.
    if (n == pfEncryptType)
        return EncryptType(PacketType());
    if (n == pfSignType)
        return SignType(PacketType());
    return TTransmitPacket::GetFlag(n);
}

void TTSPacket::Description(QString &s) const
{
    QString t;
    TTransmitPacket::Description(t);
    // For example: "cg_Login [CryptoPro,Crypted,Signed]".
    s = TypeName(PacketType()) + QStringLiteral(" [") + t + QStringLiteral("]");
}

// ---- TUntypedLargeTransmitPacket ------------------------------------------------------

qint64 TUntypedLargeTransmitPacket::lengthField(const char *header) const { return platform::getBE32(u8(header) + 1); }

void TUntypedLargeTransmitPacket::putLength(char *header, qint64 n) const
{
    // Bytes 1 to 4, most significant first, right after the flag byte at offset 0.
    platform::putBE32(u8(header) + 1, uint32_t(n));
}

} // namespace xlink
