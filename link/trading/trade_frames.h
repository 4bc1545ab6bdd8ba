#pragma once

#include "link/trading/trade_codes.h"
#include "platform/result.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Frames of the binary trading protocol, shared by the workstation's client
// (TPackSocket) and the simulated exchange's trading server. All multi-byte
// numbers on the wire are big-endian.
//
//   request   [code][0][len BE16][len payload bytes]               len <= 512
//   reply     [145][flags][00 08][state BE16][P BE16][change BE32][P payload bytes]
//   reply, compressed (flags & 0x04)
//             [145][flags][C BE16][C zlib bytes]  inflating to exactly 8 + P bytes:
//             header bytes 4..11, then the payload
//   sub-record inside the payload
//             [code][kind][L BE16][L data bytes]; the sub-records fill the payload exactly
namespace tradeproto {

#pragma pack(push, 1)
struct TTSRecordHeader {
    uint8_t code;
    uint8_t kind;
    uint8_t len[2]; // big-endian on the wire
};
struct TTSFrameHeader {
    uint8_t code;
    uint8_t flags;
    uint8_t restLen[2];    // 8 (or C for a compressed frame); 0 is an unknown packet
    uint8_t state[2];      // session-state flags
    uint8_t payloadLen[2]; // P
    uint8_t change[4];     // change flags
};
// One record of the packet log, little-endian as the workstation stores numbers.
struct TTSLogRec {
    uint8_t code;
    uint8_t len[2];  // signed 16-bit
    uint8_t time[8]; // date-time double: days since 30.12.1899
};
#pragma pack(pop)
static_assert(sizeof(TTSRecordHeader) == 4);
static_assert(sizeof(TTSFrameHeader) == 12);
static_assert(offsetof(TTSFrameHeader, state) == 4);
static_assert(offsetof(TTSFrameHeader, payloadLen) == 6);
static_assert(offsetof(TTSFrameHeader, change) == 8);
static_assert(sizeof(TTSLogRec) == 11);
static_assert(offsetof(TTSLogRec, time) == 3);

inline constexpr int kMaxRequestPayload = 512;
inline constexpr int kRequestHeaderSize = 4;
inline constexpr int kFrameHeaderSize = 12;
inline constexpr uint8_t kFrameCode = 145;
inline constexpr uint8_t kFlagCompressed = 0x04;
inline constexpr int kMaxPayload = 65535;
// The protocol number a log-in request carries.
inline constexpr uint32_t kProtocolValue = 16;
// Protocol error numbers of the trading link.
enum ProtocolError : int {
    ErrQueueFull = 100,
    ErrUnsolicited = 101,
    ErrExtraData = 102,
    ErrServerClosed = 103,
    ErrNotConnected = 104,
    ErrLength = 105,
    ErrAppClose = 106,
    ErrUnknownPacket = 107,
};

// The header fields of a reply frame, in host order.
struct FrameStatus {
    uint16_t state = 0;
    uint16_t payloadLen = 0;
    uint32_t change = 0;
};

enum class ParseState { Ok,
                        NeedMore,
                        Bad };

struct ReplyFrame {
    ParseState state = ParseState::NeedMore;
    std::size_t consumed = 0; // bytes of the input that made the frame (Ok only)
    int error = 0;            // ErrExtraData or ErrUnknownPacket (Bad only)
    uint8_t code = 0;
    uint8_t flags = 0;
    FrameStatus status;
    QByteArray payload; // uncompressed, P bytes
};

// Parses one reply frame from the front of data. Never reads past size, never
// allocates more than the header allows (at most 65535 + 8 bytes when
// inflating). NeedMore while the frame is incomplete.
ReplyFrame parseReplyFrame(const uint8_t *data, std::size_t size);

struct Request {
    ParseState state = ParseState::NeedMore;
    std::size_t consumed = 0;
    uint8_t code = 0;
    QByteArray payload;
};

// Parses one request frame (the server's side). A length above 512 is Bad.
Request parseRequest(const uint8_t *data, std::size_t size);

// Builds a request frame; a payload above 512 bytes is refused, never cut.
platform::Result<QByteArray> encodeRequest(uint8_t code, const QByteArray &payload);

// Builds a reply frame (the server's side). With compress, the frame is sent in
// the zlib form; P must not exceed 65535.
QByteArray encodeReplyFrame(const FrameStatus &status, const QByteArray &payload, bool compress,
                            uint8_t flags = 0);

// Appends one sub-record to a payload; data above 65535 bytes is a caller bug.
void appendSubRecord(QByteArray &payload, uint8_t code, uint8_t kind, const QByteArray &data);
void appendSubRecord(QByteArray &payload, uint8_t code, uint8_t kind, const void *data, std::size_t len);

struct SubRecord {
    uint8_t code = 0;
    uint8_t kind = 0;
    uint16_t len = 0;
    std::size_t dataOffset = 0; // offset of the data within the payload
    std::size_t next = 0;       // offset of the next sub-record
};

// The sub-record at offset of a payload of size bytes: Ok, or Bad when its
// header or its data runs past the payload (ErrExtraData). NeedMore never.
struct SubRecordStep {
    ParseState state = ParseState::Bad;
    SubRecord rec;
};
SubRecordStep nextSubRecord(const uint8_t *payload, std::size_t size, std::size_t offset);

} // namespace tradeproto
