#pragma once

// Packets of the crypto gate: the base class that cuts a relayed stream, and
// the SQL relay's requests as the client writes them (local side of "DOD").

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace xlink {

class TCryptoPro;
namespace zaq_wire {
class ZlibCodec;
}

// Whole packets (header included) longer than this are worth compressing.
extern std::atomic<int> CompressThreshold;

// The process-wide TCryptoPro of the packets, created once, active.
TCryptoPro &EnsureCryptoPro();

// Encode and Decode results besides 0 (done) and the crypto step's codes.
enum TPacketResult : int {
    prOk = 0,
    prNoOutput = -1,       // the compressor gave nothing
    prException = -2,      // the compressor or the crypto step failed unexpectedly
    prTooLong = -3,        // the protected payload no longer fits the header's length field
    prBadSignature = 1,    // the signature did not verify
    prNoCryptoOutput = 2,  // the crypto step gave nothing
    prUnknownProvider = 3, // the flags say protected, but not by our provider
};

// The numbers of GetFlag and SetFlag. Crypted to AnswerSigned are bits of a
// transmit packet's header; the last three are computed from the packet.
enum TPacketFlag : int {
    pfCrypted = 1,          // the payload is encrypted
    pfSigned = 2,           // the payload is signed
    pfCompressed = 3,       // the payload is compressed
    pfKeyID = 4,            // the payload is a key identifier
    pfAnswerCrypted = 5,    // the answer is wanted encrypted
    pfAnswerSigned = 6,     // the answer is wanted signed
    pfEncryptType = 7,      // the packet's type is to be encrypted
    pfSignType = 8,         // the packet's type is to be signed
    pfWorthCompressing = 9, // the packet is long enough to compress
};
inline constexpr int kFirstPacketFlag = pfCrypted;
inline constexpr int kLastPacketFlag = pfWorthCompressing;

// What the start of a buffer holds.
enum class TCutResult { Complete,
                        NeedMore,
                        Bad };

class TPacket;
using TPacketFactory = std::unique_ptr<TPacket> (*)();

class TPacket {
public:
    virtual ~TPacket() = default;

    // Start and length of the payload.
    virtual const char *Data() const;
    virtual char *Data();
    virtual qint32 DataSize() const;
    virtual int PacketType() const = 0;
    virtual void SetPacketType(int value) = 0;
    // n: a TPacketFlag.
    virtual bool GetFlag(int n) const = 0;
    virtual void SetFlag(int n, bool value) = 0;
    virtual void Description(QString &s) const = 0;
    QString Description() const
    {
        QString s;
        Description(s);
        return s;
    }
    virtual int CryptoProvider() const { return 0; }
    virtual void SetCryptoProvider(int) {}
    // A new empty packet of the same class.
    virtual std::unique_ptr<TPacket> CreateSame() const = 0;

    // Whether a whole packet starts the buffer; on Complete len becomes its
    // length. Bad: the bytes can never become a packet of this class.
    virtual TCutResult Cut(const char *buffer, qint32 &len, bool exact) const;
    bool IsComplete(const char *buffer, qint32 &len, bool exact) const { return Cut(buffer, len, exact) == TCutResult::Complete; }

    virtual void SetData(const char *buffer, qint32 len);
    virtual int Encode(const QString &peerKey, const QString &ownKey, const QString &reserved, bool encrypt, bool sign,
                       bool compress) = 0;
    virtual int Decode(const QString &peerKey, const QString &ownKey, const QString &reserved) = 0;

    // Data, type, then every flag of the source.
    void Assign(const TPacket &source);
    void Clear()
    {
        m_buf.clear();
        m_decrypted = m_verified = false;
    }

    // The whole packet as it travels.
    const QByteArray &Bytes() const { return m_buf; }
    qint32 Size() const { return qint32(m_buf.size()); }
    // Takes the bytes as they are (a packet cut from a stream).
    void SetBytes(const char *buffer, qint32 len)
    {
        m_buf = QByteArray(buffer, len);
        m_decrypted = m_verified = false;
    }
    // What the last Decode really did: the payload was decrypted, its
    // signature verified. The flags as received prove neither.
    bool WasDecrypted() const { return m_decrypted; }
    bool WasVerified() const { return m_verified; }

    // The crypto object of Encode and Decode; the process-wide one when unset.
    void SetCryptoObject(TCryptoPro *cp) { m_crypto = cp; }
    TCryptoPro *CryptoObject() const { return m_crypto; }
    // The zlib states of plain compression in Encode and Decode (a relay
    // session's, reused packet after packet); fresh ones per packet when unset.
    void SetZlib(zaq_wire::ZlibCodec *z) { m_zlib = z; }

protected:
    TCryptoPro &crypto() const;
    QByteArray m_buf;
    TCryptoPro *m_crypto = nullptr;
    zaq_wire::ZlibCodec *m_zlib = nullptr;
    bool m_decrypted = false;
    bool m_verified = false;
};

// A request of the SQL relay: type "1", "2" or "3", a flag byte, six digits of
// body length and the body; or the 128-byte initial packet starting with "v".
class TZAQClientPacket : public TPacket {
public:
    static std::unique_ptr<TPacket> Create() { return std::make_unique<TZAQClientPacket>(); }
    std::unique_ptr<TPacket> CreateSame() const override { return Create(); }

    int PacketType() const override { return m_buf.isEmpty() ? 0 : quint8(m_buf[0]); }
    void SetPacketType(int) override {}
    bool GetFlag(int n) const override;
    void SetFlag(int, bool) override {}
    void Description(QString &s) const override;
    using TPacket::Description;
    // A first byte other than "1", "2", "3", "v", or a length that is not six
    // digits, is Bad: the session ends instead of cutting empty packets.
    TCutResult Cut(const char *buffer, qint32 &len, bool exact) const override;
    int Encode(const QString &, const QString &, const QString &, bool, bool, bool) override { return 0; }
    int Decode(const QString &, const QString &, const QString &) override { return 0; }
};

} // namespace xlink
