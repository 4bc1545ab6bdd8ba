/*
 * Implements the packet base class's plain behaviour and the SQL relay's client request packet
 * over the bytes every TPacket keeps in m_buf. The base class has no framing: the whole buffer is
 * the payload, and any non-empty read is one packet. TZAQClientPacket reads its type and flags
 * from the first two bytes, cuts requests out of a stream by their six-digit length, and works out
 * the computed flags from the type and the flag byte. A packet without its own crypto object uses
 * one shared object, created on first use.
 */
#include "link/gate/Packets.h"

#include "link/crypto/Psw_cryptopro.h"
#include "link/sqlrelay/DODQuery.h"

#include <mutex>

namespace xlink {

// Atomic, so gate threads can read it while another stores a new value.
std::atomic<int> CompressThreshold{400};

TCryptoPro &EnsureCryptoPro()
{
    // Lives until the program ends, like the unit's own object.
    static TCryptoPro *object = nullptr;
    static std::once_flag once;
    // The first caller, from any thread, creates and activates the object exactly once; concurrent
    // callers wait for it, and all of them get the same object.
    std::call_once(once, [] {
        object = new TCryptoPro(nullptr);
        object->SetActive(true);
    });
    return *object;
}

// ---- TPacket --------------------------------------------------------------------

const char *TPacket::Data() const { return m_buf.isEmpty() ? nullptr : m_buf.constData(); }
char *TPacket::Data() { return m_buf.isEmpty() ? nullptr : m_buf.data(); }
qint32 TPacket::DataSize() const { return qint32(m_buf.size()); }

TCutResult TPacket::Cut(const char *buffer, qint32 &len, bool) const
{
    // Without framing, len is left unchanged, so the whole read becomes the packet; exact is
    // ignored.
    return buffer && len > 0 ? TCutResult::Complete : TCutResult::NeedMore;
}

void TPacket::SetData(const char *buffer, qint32 len)
{
    // A null buffer or a length of 0 or less leaves the packet empty: Data gives nullptr and
    // DataSize gives 0.
    m_buf.clear();
    if (buffer && len > 0)
        m_buf = QByteArray(buffer, len);
}

void TPacket::Assign(const TPacket &source)
{
    // SetData goes first because it replaces the buffer (a header-based subclass writes a fresh,
    // zeroed header); the type and the flags are then copied onto that new buffer.
    SetData(source.Data(), source.DataSize());
    SetPacketType(source.PacketType());
    for (int n = kFirstPacketFlag; n <= kLastPacketFlag; ++n)
        SetFlag(n, source.GetFlag(n));
}

TCryptoPro &TPacket::crypto() const
{
    return m_crypto ? *m_crypto : EnsureCryptoPro();
}

// ---- TZAQClientPacket -----------------------------------------------------------

namespace {
constexpr qint32 kZaqHeader = zaq_wire::HeaderSize;
constexpr qint32 kZaqInit = zaq_wire::InitPacketSize;
} // namespace

bool TZAQClientPacket::GetFlag(int n) const
{
    const int type = PacketType();
    // A buffer shorter than two bytes reads as flag byte 0, so every flag-based answer below is
    // false.
    const quint8 flags = m_buf.size() > 1 ? quint8(m_buf[1]) : 0;
    const bool query = type == zaq_wire::DescribeAndFetch || type == zaq_wire::Fetch;
    switch (n) {
    case pfAnswerCrypted: return query && (flags & zaq_wire::FlagEncrypt);
    case pfAnswerSigned: return query && (flags & zaq_wire::FlagSign);
    // The initial packet, which names the user, is protected by its type; a
    // request whose statement wants its answer protected carries what must be
    // kept as secret as the answer (a password code), so it goes signed and
    // encrypted, the describe request of that statement too.
    case pfEncryptType:
    case pfSignType:
        return type == zaq_wire::InitMark ||
               ((query || type == zaq_wire::Describe) && (flags & (zaq_wire::FlagEncrypt | zaq_wire::FlagSign)));
    case pfWorthCompressing:
        // With the threshold at 400, a 407-byte describe request without the zlib bit is worth
        // compressing; a 400-byte one, and the initial packet, never are.
        return type != zaq_wire::InitMark && !(flags & zaq_wire::FlagZlibBody) && m_buf.size() > CompressThreshold.load();
    default: return false;
    }
}

void TZAQClientPacket::Description(QString &s) const
{
    switch (PacketType()) {
    // An empty buffer has type 0.
    case 0: s = QStringLiteral("zc_Unknown"); break;
    case zaq_wire::Describe: s = QStringLiteral("zc_InfoQuery"); break;
    case zaq_wire::DescribeAndFetch:
    case zaq_wire::Fetch: s = QStringLiteral("zc_DataQuery"); break;
    case zaq_wire::InitMark: s = QStringLiteral("zc_InitPacket"); break;
    // Unknown types leave s as it was.
    default: break;
    }
}

TCutResult TZAQClientPacket::Cut(const char *buffer, qint32 &len, bool exact) const
{
    if (!buffer || len < 1)
        return TCutResult::NeedMore;
    // The first byte is checked before the length, so a wrong type is Bad even when only one byte
    // has arrived.
    const char type = buffer[0];
    if (type != zaq_wire::Describe && type != zaq_wire::DescribeAndFetch && type != zaq_wire::Fetch &&
        type != zaq_wire::InitMark)
        return TCutResult::Bad;
    if (len < kZaqHeader)
        return TCutResult::NeedMore;
    qint32 expected = kZaqInit;
    if (type != zaq_wire::InitMark) {
        qint32 body = 0;
        // For example, digits "000123" give a body of 123, and the packet's expected length is 123
        // plus the header size.
        for (int i = 2; i < kZaqHeader; ++i) {
            const char c = buffer[i];
            if (c < '0' || c > '9')
                return TCutResult::Bad;
            body = body * 10 + (c - '0');
        }
        expected = body + kZaqHeader;
    }
    // When exact is false, bytes after a whole packet belong to the next packet, and len is cut to
    // this one.
    if (expected == len || (expected < len && !exact)) {
        len = expected;
        return TCutResult::Complete;
    }
    // In exact mode, a buffer longer than one packet is Bad.
    return expected > len ? TCutResult::NeedMore : TCutResult::Bad;
}

} // namespace xlink
