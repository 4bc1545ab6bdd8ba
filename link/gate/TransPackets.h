#pragma once

// Transmit packets of the crypto gate: [type][flags][len BE16] (trading
// protocol, TTSPacket) and [flags][len BE32] (the exchange's side of the SQL
// gate). The flag byte holds the header bits of the first six packet flags
// and, in its two top bits, the provider code.

#include "link/gate/Packets.h"

namespace xlink {

// Header bits of the flag byte, one a TPacketFlag from pfCrypted to pfAnswerSigned.
inline constexpr quint8 kFlagCrypted = 0x01;
inline constexpr quint8 kFlagSigned = 0x02;
inline constexpr quint8 kFlagCompressed = 0x04;
inline constexpr quint8 kFlagKeyID = 0x08;
inline constexpr quint8 kFlagAnswerCrypted = 0x10;
inline constexpr quint8 kFlagAnswerSigned = 0x20;
inline constexpr quint8 kFlagBits = 0x3F;
// Provider codes of the two top bits: those of the crypto-gate types 1 and 2
// (never used) and CryptoPro (type 3).
inline constexpr quint8 kProviderMask = 0xC0;
inline constexpr int kProviderType1 = 64;
inline constexpr int kProviderType2 = 128;
inline constexpr int kProviderCryptoPro = 192;

// The provider code of a crypto-gate type of the configuration (0: none).
constexpr int ProviderOfGateType(int gateType)
{
    switch (gateType) {
    case 1: return kProviderType1;
    case 2: return kProviderType2;
    case 3: return kProviderCryptoPro;
    default: return 0;
    }
}

// Shared by both header forms: where the flag byte and the length stand.
class TTransmitPacketBase : public TPacket {
public:
    const char *Data() const override;
    char *Data() override;
    qint32 DataSize() const override;
    bool GetFlag(int n) const override;
    void SetFlag(int n, bool value) override;
    void Description(QString &s) const override;
    using TPacket::Description;
    int CryptoProvider() const override;
    void SetCryptoProvider(int value) override;
    TCutResult Cut(const char *buffer, qint32 &len, bool exact) const override;
    void SetData(const char *buffer, qint32 len) override;
    int Encode(const QString &peerKey, const QString &ownKey, const QString &reserved, bool encrypt, bool sign,
               bool compress) override;
    int Decode(const QString &peerKey, const QString &ownKey, const QString &reserved) override;

    quint8 FlagByte() const;
    virtual int HeaderSize() const = 0;
    // The largest payload the length field holds (and Decode inflates to).
    virtual qint64 MaxPayload() const = 0;

protected:
    virtual int flagOffset() const = 0;
    virtual qint64 lengthField(const char *header) const = 0;
    virtual void putLength(char *header, qint64 n) const = 0;
    void setFlagByte(quint8 f);
    // Rebuilds the packet around a new payload, keeping type and flag byte.
    int rebuild(const QByteArray &payload);
};

class TTransmitPacket : public TTransmitPacketBase {
public:
    static std::unique_ptr<TPacket> Create() { return std::make_unique<TTransmitPacket>(); }
    std::unique_ptr<TPacket> CreateSame() const override { return Create(); }
    int PacketType() const override;
    void SetPacketType(int value) override;
    int HeaderSize() const override { return 4; }
    qint64 MaxPayload() const override { return 65535; }

protected:
    int flagOffset() const override { return 1; }
    qint64 lengthField(const char *header) const override;
    void putLength(char *header, qint64 n) const override;
};

// The trading protocol: types with names, and the types to encrypt and sign.
class TTSPacket : public TTransmitPacket {
public:
    static std::unique_ptr<TPacket> Create() { return std::make_unique<TTSPacket>(); }
    std::unique_ptr<TPacket> CreateSame() const override { return Create(); }
    bool GetFlag(int n) const override;
    void Description(QString &s) const override;
    using TPacket::Description;

    static QString TypeName(int type);
    static bool EncryptType(int type);
    static bool SignType(int type);
};

class TUntypedLargeTransmitPacket : public TTransmitPacketBase {
public:
    // Inflating a compressed payload stops here.
    static constexpr qint64 kMaxInflated = qint64(64) << 20;

    static std::unique_ptr<TPacket> Create() { return std::make_unique<TUntypedLargeTransmitPacket>(); }
    std::unique_ptr<TPacket> CreateSame() const override { return Create(); }
    int PacketType() const override { return 0; }
    void SetPacketType(int) override {}
    int HeaderSize() const override { return 5; }
    qint64 MaxPayload() const override { return kMaxInflated; }

protected:
    int flagOffset() const override { return 0; }
    qint64 lengthField(const char *header) const override;
    void putLength(char *header, qint64 n) const override;
};

} // namespace xlink
