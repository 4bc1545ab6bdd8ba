/*
 * Implements the client side of the DOD-server protocol. TZAQQuery::Execute joins the SQL lines,
 * substitutes parameters and hands the text to TZAQConnection::SendQuery. SendQuery frames it with
 * zaq_wire::buildRequest, checks or reopens the socket, sends it and feeds each received block to
 * a TZAQReplyParser until the reply is complete. The parser splits the reply into NUL-ended
 * tokens, switches among the error, fields and data sections, and writes fields and typed record
 * slots into the query's storage, inflating <zdata> chunks first when compressed data was asked.
 * The connection counts its sessions so that, after a reconnect, it runs the stored log-on again
 * and repeats the last describe before a fetch.
 */
#include "link/sqlrelay/DODQuery.h"

#include "link/common/tcp_connect.h"
#include "platform/codepage.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace xlink {

namespace {

// The sizeof of each tag counts its ending NUL, so feedZ matches the tag together with the NUL
// that ends it as a token in the stream.
const char kZOpen[8] = {'<', 'z', 'd', 'a', 't', 'a', '>', '\0'};
const char kZClose[9] = {'<', '/', 'z', 'd', 'a', 't', 'a', '>', '\0'};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Narrows [p, e) past leading and trailing spaces, tabs, CR and LF; an all-blank range ends with p
// == e.
void trim(const char *&p, const char *&e)
{
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
}

// Takes the whole trimmed range as one number, allowing one leading '+' that std::from_chars alone
// rejects. Empty text or anything left over gives false: " +42 " gives 42, "42x" gives false.
template <class T>
bool parseNumber(const char *p, const char *e, T &out)
{
    trim(p, e);
    if (p < e && *p == '+')
        ++p;
    if (p == e)
        return false;
    auto r = std::from_chars(p, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

// Parses a number of type T into its slot of a record; false when the text is
// no such number.
template <class T>
bool storeNumber(const char *p, const char *e, char *slot)
{
    T v;
    if (!parseNumber(p, e, v))
        return false;
    // Copied byte-wise rather than through a cast, since a slot at a field's Offset need not be
    // aligned for T.
    std::memcpy(slot, &v, sizeof v);
    return true;
}

// True when the n bytes at p begin with word, so a longer name such as "errors" also matches
// "error".
bool startsWith(const char *p, std::size_t n, const char *word)
{
    const std::size_t w = std::strlen(word);
    return n >= w && std::memcmp(p, word, w) == 0;
}

// The connection that DefaultConnection returns. setDefaultConnection sets it, and so does the
// first connection to finish Loaded. It is cleared when that connection is destroyed.
TZAQConnection *g_default = nullptr;

QByteArray encodeOem(const QString &text)
{
    return platform::toCp866(text);
}

} // namespace

ESocketError::ESocketError(int errorCode, const QString &message)
    : std::runtime_error(message.toStdString()), ErrorCode(errorCode), Message(message)
{
}

// ---------------------------------------------------------------------------

QString floatToGeneral(double v)
{
    // Gives up to 15 significant digits with trailing zeros dropped. Plain notation is used while
    // the point falls from three zeros after it to 15 digits before it; otherwise the form is
    // d.dddE±x.
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (v == 0)
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v); // d.dddddddddddddde±x: 15 significant digits
    const bool neg = buf[0] == '-';
    const char *p = buf + (neg ? 1 : 0);
    std::string digits;
    // digits gathers the mantissa without its point: the first digit, then the fourteen after it.
    digits += p[0];
    const char *q = p + 2;
    while (*q && *q != 'e')
        digits += *q++;
    const int exp = std::atoi(q + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int point = exp + 1; // digits before the decimal point
    std::string out = neg ? "-" : "";
    // Scientific form when the point would lie beyond 15 digits or more than three zeros after it:
    // 1e15 gives "1E15", 0.000012 (exp -5, point -4) gives "1.2E-5".
    if (point > 15 || point < -3) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exp);
    } else if (point <= 0) {
        out += "0.";
        out.append(std::size_t(-point), '0');
        out += digits;
    } else {
        // Whole numbers are padded with zeros: 1200 has digits "12" and point 4, giving "1200".
        // 1234.5 has digits "12345" and is split at 4 into "1234.5".
        if (int(digits.size()) <= point) {
            out += digits;
            out.append(std::size_t(point) - digits.size(), '0');
        } else {
            out += digits.substr(0, std::size_t(point));
            out += '.';
            out += digits.substr(std::size_t(point));
        }
    }
    return QString::fromLatin1(out.c_str());
}

// ---------------------------------------------------------------------------
// Framing

QByteArray zaq_wire::initPacket(const QString &userName, const QString &dataBaseName, const QByteArray &localIPv4)
{
    // The packet is InitPacketSize zero bytes with the version tag at 0, the CP866 user name cut
    // to 16 bytes at 4, the database name cut to 32 at 20 and the address text cut to 16 at 52. A
    // shorter value leaves zero bytes after it; a value of the full length has no ending zero.
    QByteArray p(InitPacketSize, '\0');
    std::memcpy(p.data(), "v2.5", 4);
    const QByteArray user = encodeOem(userName).left(16);
    const QByteArray db = encodeOem(dataBaseName).left(32);
    const QByteArray ip = localIPv4.left(16);
    std::memcpy(p.data() + 4, user.constData(), std::size_t(user.size()));
    std::memcpy(p.data() + 20, db.constData(), std::size_t(db.size()));
    std::memcpy(p.data() + 52, ip.constData(), std::size_t(ip.size()));
    return p;
}

QByteArray zaq_wire::firstLocalIPv4()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QByteArray result;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *sin = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        // An address in 127/8 is skipped even on an interface that lacks the loopback flag.
        if ((ntohl(sin->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) {
            result = QByteArray(text);
            break;
        }
    }
    freeifaddrs(list);
    return result;
}

// Describe takes precedence over valuesOnly: (true, true) gives Describe, (false, false) gives
// DescribeAndFetch.
char zaq_wire::requestType(bool describeOnly, bool valuesOnly)
{
    return describeOnly ? Describe : valuesOnly ? Fetch
                                                : DescribeAndFetch;
}

// Compresses one zlib stream at the default level into a buffer of compressBound size, then cuts
// the buffer to the bytes written. An empty result means failure, since even empty input yields a
// non-empty stream.
QByteArray zaq_wire::zlibCompress(const QByteArray &data)
{
    uLongf len = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(len), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(qsizetype(len));
    return out;
}

namespace {

// Inflates one whole stream into out, starting with room for first bytes and
// growing up to limit; false (out emptied) when the stream is broken, cut
// short or longer than limit.
bool inflateWhole(z_stream &zs, const char *data, std::size_t len, std::size_t limit, std::size_t first,
                  QByteArray &out)
{
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    zs.avail_in = uInt(len);
    std::size_t have = 0;
    // The buffer starts at first bytes but never above limit + 1. One byte past the limit is
    // enough to tell that a stream is too long.
    out.resize(qsizetype(std::min<std::size_t>(first, limit + 1)));
    int rc = Z_OK;
    for (;;) {
        // A full buffer is doubled, up to limit + 1. A full buffer that is already over limit
        // means the stream is too long. With first 65535 and limit 100000, sizes go 65535, then
        // 100001.
        if (have == std::size_t(out.size())) {
            if (have > limit)
                break;
            out.resize(qsizetype(std::min<std::size_t>(have * 2, limit + 1)));
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + have);
        zs.avail_out = uInt(std::size_t(out.size()) - have);
        rc = inflate(&zs, Z_NO_FLUSH);
        have = std::size_t(out.size()) - zs.avail_out;
        // Z_STREAM_END ends well. Any error other than Z_BUF_ERROR ends the loop as a failure.
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        // Z_BUF_ERROR with input still left only means the output was full, so the loop grows the
        // buffer and goes on.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // the stream is cut short
        if (have > limit)
            break;
    }
    if (rc != Z_STREAM_END || have > limit) {
        out.resize(0);
        return false;
    }
    out.resize(qsizetype(have));
    return true;
}

} // namespace

// Uses a fresh z_stream on each call. The buffer starts at four times the input or 65535 bytes,
// whichever is more: 1000 input bytes start with 65535, and 50000 start with 200000, both then
// capped at limit + 1.
bool zaq_wire::zlibInflate(const char *data, std::size_t len, std::size_t limit, QByteArray &out)
{
    out.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    const bool ok = inflateWhole(zs, data, len, limit, std::max<std::size_t>(len * 4, 65535), out);
    inflateEnd(&zs);
    if (!ok)
        out.clear();
    return ok;
}

// Keeps one deflate and one inflate stream, each initialised on first use and reset after that,
// with the output buffers whose addresses compress and inflate return. A returned array is
// overwritten by the next call of the same method.
struct zaq_wire::ZlibCodec::State {
    z_stream def{};
    z_stream inf{};
    bool defReady = false;
    bool infReady = false;
    QByteArray deflated, inflated;
    ~State()
    {
        if (defReady)
            deflateEnd(&def);
        if (infReady)
            inflateEnd(&inf);
    }
};

zaq_wire::ZlibCodec::ZlibCodec() : m(std::make_unique<State>()) {}

zaq_wire::ZlibCodec::~ZlibCodec() = default;

// Returns nullptr when the stream cannot be set up or reset, or does not finish in one deflate
// call.
const QByteArray *zaq_wire::ZlibCodec::compress(const char *data, std::size_t len)
{
    QByteArray &out = m->deflated;
    // compress2: one stream at the default level, finished at once
    if (!m->defReady) {
        if (deflateInit(&m->def, Z_DEFAULT_COMPRESSION) != Z_OK)
            return nullptr;
        m->defReady = true;
    } else if (deflateReset(&m->def) != Z_OK) {
        return nullptr;
    }
    // compressBound bytes are enough for Z_FINISH to end in one call. The buffer only grows, so
    // later smaller inputs reuse it.
    const uLong bound = compressBound(uLong(len));
    if (std::size_t(out.size()) < bound)
        out.resize(qsizetype(bound));
    z_stream &zs = m->def;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    zs.avail_in = uInt(len);
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    if (::deflate(&zs, Z_FINISH) != Z_STREAM_END)
        return nullptr;
    // deflateReset zeroes total_out, so total_out counts only this call's output.
    out.resize(qsizetype(zs.total_out));
    return &out;
}

const QByteArray *zaq_wire::ZlibCodec::inflate(const char *data, std::size_t len, std::size_t limit)
{
    QByteArray &out = m->inflated;
    if (!m->infReady) {
        if (inflateInit(&m->inf) != Z_OK)
            return nullptr;
        m->infReady = true;
    } else if (inflateReset(&m->inf) != Z_OK) {
        return nullptr;
    }
    // the buffer keeps its capacity between calls: no new memory for a reply of the usual size
    if (!inflateWhole(m->inf, data, len, limit, std::max<std::size_t>({len * 4, 65535, std::size_t(out.capacity())}),
                      out))
        return nullptr;
    return &out;
}

// A frame is the request-type byte, the flags byte, the body length as six zero-padded decimal
// digits, then the body. A 42-byte describe body gives the type, the flags, "000042" and the 42
// bytes.
QByteArray zaq_wire::buildRequest(const QByteArray &oemBody, unsigned compression, unsigned encryption,
                                  bool describeOnly, bool valuesOnly, TZAQDataSet *owner)
{
    unsigned char flags = 0;
    QByteArray body = oemBody;
    // Only a non-empty body is compressed, and only then is the zlib flag set. coCompressData only
    // asks for a compressed reply and leaves the body as it is.
    if ((compression & coCompressQueries) && !oemBody.isEmpty()) {
        body = zlibCompress(oemBody);
        flags |= FlagZlibBody;
    }
    if (compression & coCompressData)
        flags |= FlagZData;
    if (encryption & coSignData)
        flags |= FlagSign;
    if (encryption & coEncryptData)
        flags |= FlagEncrypt;
    // The limit applies after compression, to the bytes actually sent.
    if (body.size() > MaxBodySize)
        throw EZAQException(owner, zaq_errors::RequestTooLong,
                            QStringLiteral("Длина запроса к DOD-серверу превышает %1 байт.").arg(MaxBodySize));
    QByteArray frame;
    frame.reserve(HeaderSize + body.size());
    frame += requestType(describeOnly, valuesOnly);
    frame += char(flags);
    frame += QByteArray::number(body.size()).rightJustified(6, '0');
    frame += body;
    return frame;
}

// ---------------------------------------------------------------------------
// Date-time text

namespace {
// The weights of the first nine fraction digits, each a tenth of the one before
// as the division computes it.
constexpr std::array<double, 9> kFractionScale = [] {
    std::array<double, 9> a{};
    double scale = 0.1;
    for (double &v : a) {
        v = scale;
        scale /= 10;
    }
    return a;
}();

// The parts of an Informix date-time text by its qualifier: year, month, day,
// hour, minute, second, and the milliseconds of the fraction. False when the
// qualifier is reversed or the text has no digits.
bool readInformixParts(const char *p, std::size_t n, int firstUnit, int lastUnit, const QDate &givenToday,
                       int (&comp)[6], int &ms)
{
    // Units map to component slots by halving: 0, 2, 4, 6, 8 and 10 give slots 0 to 5 (year to
    // second), and anything above 10 gives slot 6, the fraction. Units 6 and 10 therefore read
    // slots 3 to 5.
    auto pos = [](int unit) { return unit <= 10 ? unit / 2 : 6; };
    const int first = pos(firstUnit);
    const int last = pos(lastUnit);
    if (first > last)
        return false;
    // Year, month and day that the text leaves out are taken from today once
    // the text is read: most texts carry all three.
    std::fill(std::begin(comp), std::end(comp), 0);
    bool given[3] = {false, false, false};
    ms = 0;
    int k = first;
    int runs = 0;
    std::size_t i = 0;
    // Each run of digits fills the next slot from first onward, and other characters only separate
    // runs. Runs after slot last are ignored. "10:30:15.25" read from the hour slot to the
    // fraction gives 10, 30, 15, then 250 ms.
    while (i < n && k <= last) {
        if (!isDigit(p[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && isDigit(p[j]))
            ++j;
        ++runs;
        if (k == 6) {
            // "0." followed by the digits, in milliseconds
            double frac = 0;
            // Only the first nine fraction digits count. The sum is rounded to milliseconds and
            // capped: "9996" gives 999.6, rounded to 1000, then capped at 999.
            for (std::size_t d = i; d < j && d < i + 9; ++d)
                frac += (p[d] - '0') * kFractionScale[d - i];
            ms = std::min(999, int(std::lround(frac * 1000)));
        } else {
            // A run of more than nine digits could overflow int, so it fails the whole text.
            if (j - i > 9)
                return false;
            int v = 0;
            for (std::size_t d = i; d < j; ++d)
                v = v * 10 + (p[d] - '0');
            comp[k] = v;
            if (k < 3)
                given[k] = true;
        }
        ++k;
        i = j;
    }
    if (runs == 0)
        return false;
    // Only year, month and day are filled in from today. Hour, minute and second that the text
    // lacks stay 0.
    if (!given[0] || !given[1] || !given[2]) {
        const QDate today = givenToday.isValid() ? givenToday : QDate::currentDate();
        int ymd[3];
        today.getDate(&ymd[0], &ymd[1], &ymd[2]);
        for (int u = 0; u < 3; ++u)
            if (!given[u])
                comp[u] = ymd[u];
    }
    return true;
}

// The slot values of the parts: the day number and the milliseconds since
// midnight; false when the parts are no valid date and time. Years of four
// digits are reckoned here, other years by QDate.
bool stampOf(const int (&comp)[6], int ms, int &day, int &msOfDay)
{
    // For years 1 to 9999 the day number is the Julian day less 1721425, so the first day of year
    // 1 is day 1. Other years are reckoned by dayNumber through QDate.
    const int y = comp[0], m = comp[1], d = comp[2];
    if (y >= 1 && y <= 9999) {
        static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        // Month and day are checked here, with February gaining a day in leap years, because the
        // formula below accepts any numbers.
        if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap))
            return false;
        // The Julian day of the Gregorian date, less that of 31 December 0000.
        const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
        const int jd = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
        day = jd - 1721425;
    } else {
        const QDate date(y, m, d);
        if (!date.isValid())
            return false;
        day = dayNumber(date);
    }
    const int h = comp[3], mi = comp[4], s = comp[5];
    // Second 60 is refused along with every other value out of range.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        return false;
    // 10:30:15.250 gives ((10*60+30)*60+15)*1000+250 = 37815250.
    msOfDay = ((h * 60 + mi) * 60 + s) * 1000 + ms;
    return true;
}

} // namespace

// Unlike stampOf, this leaves validity to QDate and QTime, and any year they accept passes.
bool parseInformixDateTime(const char *p, std::size_t n, int firstUnit, int lastUnit, QDate &date, QTime &time,
                           const QDate &givenToday)
{
    int comp[6];
    int ms = 0;
    if (!readInformixParts(p, n, firstUnit, lastUnit, givenToday, comp, ms))
        return false;
    date = QDate(comp[0], comp[1], comp[2]);
    time = QTime(comp[3], comp[4], comp[5], ms);
    return date.isValid() && time.isValid();
}

// ---------------------------------------------------------------------------
// Reply parser

TZAQReplyParser::TZAQReplyParser(TZAQDataStorage &storage, char requestType, bool zdataAsked, bool convertToAnsi,
                                 TZAQDataSet *owner, std::size_t maxInflated)
    : m_storage(storage), m_owner(owner), m_type(requestType), m_zdata(zdataAsked), m_convert(convertToAnsi),
      m_maxInflated(maxInflated)
{
}

// Never returns. Callers go on after it as though the failing case could not occur.
void TZAQReplyParser::fail(int code)
{
    throw EZAQException(m_owner, code, zaq_errors::text(code));
}

// Returns true once the last whole token ended the reply; readReply keeps feeding received blocks
// until then.
bool TZAQReplyParser::Feed(const char *data, std::size_t len)
{
    if (m_zdata)
        feedZ(data, len);
    else
        feedText(data, len);
    return Complete();
}

void TZAQReplyParser::feedZ(const char *data, std::size_t len)
{
    // m_zstate stays Undecided until the first bytes show whether the reply starts with <zdata>.
    // It then becomes Plain, where every byte goes to feedText, or Open, where chunks are
    // inflated. After the closing tag it is Closed, and further bytes are dropped.
    if (m_zstate == ZState::Plain) {
        feedText(data, len);
        return;
    }
    if (m_zstate == ZState::Closed)
        return;
    m_z.append(data, qsizetype(len));
    std::size_t at = 0;
    auto left = [&] { return std::size_t(m_z.size()) - at; };
    auto drop = [&] {
        m_z.remove(0, qsizetype(at));
        at = 0;
    };
    for (;;) {
        const char *p = m_z.constData() + at;
        if (m_zstate == ZState::Undecided) {
            // Only as many bytes as have arrived are compared, so a tag split across blocks is
            // neither taken nor refused until it is whole.
            const std::size_t cmp = std::min<std::size_t>(left(), sizeof kZOpen);
            if (std::memcmp(p, kZOpen, cmp) != 0) {
                // not wrapped: plain tokens (an error text, for one)
                m_zstate = ZState::Plain;
                QByteArray rest = m_z.mid(qsizetype(at));
                m_z.clear();
                feedText(rest.constData(), std::size_t(rest.size()));
                return;
            }
            if (left() < sizeof kZOpen)
                break;
            at += sizeof kZOpen;
            m_zstate = ZState::Open;
            continue;
        }
        if (m_zstate != ZState::Open)
            break;
        if (left() == 0)
            break;
        if (*p == '<') {
            const std::size_t cmp = std::min<std::size_t>(left(), sizeof kZClose);
            if (std::memcmp(p, kZClose, cmp) != 0)
                fail(zaq_errors::BadDataFormat);
            if (left() < sizeof kZClose)
                break;
            at += sizeof kZClose;
            m_zstate = ZState::Closed;
            break;
        }
        // A chunk is six decimal digits of length followed by that many zlib bytes, so "000120"
        // and 120 bytes make one chunk. The digits seen so far are checked at once; the rest waits
        // for more data.
        const std::size_t digits = std::min<std::size_t>(left(), 6);
        for (std::size_t i = 0; i < digits; ++i)
            if (!isDigit(p[i]))
                fail(zaq_errors::BadDataFormat);
        if (digits < 6)
            break;
        std::size_t n = 0;
        for (int i = 0; i < 6; ++i)
            n = n * 10 + std::size_t(p[i] - '0');
        if (left() - 6 < n)
            break;
        QByteArray out;
        // Inflation is capped by what remains of m_maxInflated over all chunks. With a cap of
        // 1000000 and 900000 already inflated, one chunk may give at most 100000 bytes; the first
        // test keeps the subtraction from wrapping.
        if (m_inflated > m_maxInflated ||
            !zaq_wire::zlibInflate(p + 6, n, m_maxInflated - m_inflated, out))
            fail(zaq_errors::BadDataFormat);
        m_inflated += std::size_t(out.size());
        at += 6 + n;
        drop();
        feedText(out.constData(), std::size_t(out.size()));
    }
    // Bytes of a partial chunk or tag stay in m_z for the next block.
    drop();
}

// Tokens end at NUL bytes. A token cut off at the end of a block waits in m_text and is finished
// by the next block. m_complete ends true only when the last whole token closed the reply and no
// partial token is left, so a reply finishes only at a token boundary.
void TZAQReplyParser::feedText(const char *data, std::size_t len)
{
    const char *p = data;
    const char *e = data + len;
    bool ended = m_complete;
    // A token left from the previous block is finished first, with the bytes up to the first NUL.
    if (!m_text.isEmpty()) {
        const void *z = std::memchr(p, 0, std::size_t(e - p));
        if (!z) {
            m_text.append(p, qsizetype(e - p));
            m_complete = false;
            return;
        }
        const char *zc = static_cast<const char *>(z);
        m_text.append(p, qsizetype(zc - p));
        QByteArray tok;
        tok.swap(m_text);
        m_complete = false;
        token(tok.constData(), std::size_t(tok.size()));
        ended = m_complete;
        p = zc + 1;
    }
    while (p < e) {
        const void *z = std::memchr(p, 0, std::size_t(e - p));
        if (!z) {
            m_text.append(p, qsizetype(e - p));
            m_complete = false;
            return;
        }
        const char *zc = static_cast<const char *>(z);
        m_complete = false;
        token(p, std::size_t(zc - p));
        ended = m_complete;
        p = zc + 1;
    }
    m_complete = ended && m_text.isEmpty();
}

void TZAQReplyParser::token(const char *p, std::size_t n)
{
    // A token such as <name> or </name>, whose name begins with error, fields or data, switches
    // sections. Every other token, including tags with other names, is content of the current
    // section.
    if (n >= 3 && p[0] == '<' && p[n - 1] == '>') {
        const bool closing = p[1] == '/';
        const char *name = p + (closing ? 2 : 1);
        const std::size_t nn = n - std::size_t(name - p) - 1;
        Section s = Section::None;
        if (startsWith(name, nn, "error"))
            s = Section::Error;
        else if (startsWith(name, nn, "fields"))
            s = Section::Fields;
        else if (startsWith(name, nn, "data"))
            s = Section::Data;
        if (s != Section::None) {
            if (closing) {
                m_section = Section::None;
                // Only a describe-and-fetch reply waits for its data after the
                // fields; any other reply ends with whichever section closes.
                m_complete = s == Section::Error || s == Section::Data ||
                             (s == Section::Fields && m_type != zaq_wire::DescribeAndFetch);
                return;
            }
            m_section = s;
            // Opening fields drops earlier fields. Opening data drops earlier records and restarts
            // at column 0, so a repeated section replaces what came before.
            if (s == Section::Fields)
                m_storage.ClearFields();
            if (s == Section::Data) {
                m_storage.ClearRecords();
                m_column = 0;
                m_record = nullptr;
            }
            return;
        }
    }
    switch (m_section) {
    // raiseServerError always throws, so this case never falls through into the next.
    case Section::Error:
        raiseServerError(p, n);
    case Section::Fields:
        addField(p, n);
        break;
    case Section::Data:
        addValue(p, n);
        break;
    case Section::None:
        break;
    }
}

// An error token reads code;message[;...]. The text before the first ';' is the code, and the
// message runs up to the next ';'. Without a message the code text stands for it, and a code that
// is not a number becomes NonNumericServerCode: "-206;Table not found;x" gives -206 and that
// message.
void TZAQReplyParser::raiseServerError(const char *p, std::size_t n)
{
    const char *e = p + n;
    const char *semi = static_cast<const char *>(std::memchr(p, ';', n));
    const char *codeEnd = semi ? semi : e;
    const QByteArray codeText(p, qsizetype(codeEnd - p));
    QByteArray message;
    if (semi) {
        const char *m = semi + 1;
        const char *semi2 = static_cast<const char *>(std::memchr(m, ';', std::size_t(e - m)));
        message = QByteArray(m, qsizetype((semi2 ? semi2 : e) - m));
    }
    if (message.isEmpty())
        message = codeText;
    int code = 0;
    if (!parseNumber(codeText.constData(), codeText.constData() + codeText.size(), code))
        code = zaq_errors::NonNumericServerCode;
    throw EZAQException(m_owner, code, QStringLiteral("Ошибка DOD-сервера: %1").arg(platform::fromCp866(message)));
}

// A field token reads name|type|size, with the name trimmed and decoded from CP866 and both
// numbers whole integers. "NAME |0|30" adds NAME with type 0 and size 30. A field that AddField
// refuses counts as a bad format too.
void TZAQReplyParser::addField(const char *p, std::size_t n)
{
    const char *e = p + n;
    const char *bar1 = static_cast<const char *>(std::memchr(p, '|', n));
    if (!bar1)
        fail(zaq_errors::BadFieldFormat);
    const char *bar2 = static_cast<const char *>(std::memchr(bar1 + 1, '|', std::size_t(e - bar1 - 1)));
    if (!bar2)
        fail(zaq_errors::BadFieldFormat);
    const char *np = p, *ne = bar1;
    trim(np, ne);
    int type = 0, size = 0;
    if (!parseNumber(bar1 + 1, bar2, type) || !parseNumber(bar2 + 1, e, size))
        fail(zaq_errors::BadFieldFormat);
    const QString name = platform::decode(np, std::size_t(ne - np), platform::CodePage::Cp866);
    if (!m_storage.AddField(name, type, size))
        fail(zaq_errors::BadFieldFormat);
}

// Values come one token per field, in field order. The first value of a row appends an empty
// record, and after the last field the next value starts a new record.
void TZAQReplyParser::addValue(const char *p, std::size_t n)
{
    const int fields = m_storage.FieldCount();
    if (fields == 0 || m_storage.RecordSize <= 0) {
        m_storage.ClearRecords();
        fail(zaq_errors::BadDataFormat);
    }
    if (m_column == 0 || !m_record)
        m_record = m_storage.AppendEmpty();
    const int fieldNo = m_column + 1;
    const TZAQFieldInfo &fi = m_storage.Info(fieldNo);
    char *slot = m_record + fi.Offset;
    bool ok = false;
    if (n > 0) {
        const char *e = p + n;
        switch (fi.DataType) {
        case TFieldType::ftString:
        case TFieldType::ftMemo: {
            // Strings are cut to the field's Size bytes and converted in place when ConvertToANSI
            // is set.
            const std::size_t c = std::min<std::size_t>(n, std::size_t(fi.Size));
            std::memcpy(slot, p, c);
            if (m_convert)
                platform::oemToAnsiInPlace(slot, c);
            ok = true;
            break;
        }
        case TFieldType::ftSmallint: {
            ok = storeNumber<std::int16_t>(p, e, slot);
            break;
        }
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc: {
            ok = storeNumber<std::int32_t>(p, e, slot);
            break;
        }
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency: {
            ok = storeNumber<double>(p, e, slot);
            break;
        }
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime: {
            // Today is fixed at the first date value the parser meets, so every row of one reply
            // fills missing date parts alike.
            if (!m_today.isValid())
                m_today = QDate::currentDate();
            int comp[6];
            int ms = 0, day = 0, msOfDay = 0;
            // The first and last units of the qualifier come from bits 12-15 and 8-11 of
            // InformixType.
            ok = readInformixParts(p, n, (fi.InformixType >> 12) & 15, (fi.InformixType >> 8) & 15, m_today, comp,
                                   ms) &&
                 stampOf(comp, ms, day, msOfDay);
            if (!ok)
                break;
            // A date is stored as an int32 day number and a time as int32 milliseconds since
            // midnight. A date-time is a double of day * 86400000 + msOfDay, so day 2 at 00:00:01
            // gives 172801000.
            if (fi.DataType == TFieldType::ftDate) {
                const std::int32_t v = day;
                std::memcpy(slot, &v, 4);
            } else if (fi.DataType == TFieldType::ftTime) {
                const std::int32_t v = msOfDay;
                std::memcpy(slot, &v, 4);
            } else {
                const double v = double(day) * 86400000.0 + msOfDay;
                std::memcpy(slot, &v, 8);
            }
            break;
        }
        default:
            // BYTE and unknown types have no conversion: the slot stays zero
            // and NULL, and every later field keeps its place.
            break;
        }
    }
    // Only a converted value clears the record's NULL flag for the field. An empty token or a
    // failed conversion zeroes the whole slot instead.
    if (ok)
        m_storage.SetNull(fieldNo, m_storage.RecordCount - 1, false);
    else
        std::memset(slot, 0, std::size_t(m_storage.SlotSize(fieldNo)));
    if (++m_column >= fields) {
        m_column = 0;
        m_record = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Parameters

void TParam::SetValue(TFieldType type, const QVariant &v)
{
    // A value set here marks the parameter bound, so Execute no longer takes it from a master
    // dataset.
    DataType = type;
    Value = v;
    Bound = true;
}

// A cleared parameter stays bound: it goes out as NULL rather than being taken from a master
// dataset.
void TParam::Clear()
{
    Value = QVariant();
    Bound = true;
}

void TParam::SetAsString(const QString &v) { SetValue(TFieldType::ftString, v); }
void TParam::SetAsInteger(int v) { SetValue(TFieldType::ftInteger, v); }
void TParam::SetAsSmallInt(int v) { SetValue(TFieldType::ftSmallint, v); }
void TParam::SetAsFloat(double v) { SetValue(TFieldType::ftFloat, v); }
void TParam::SetAsCurrency(double v) { SetValue(TFieldType::ftCurrency, v); }
// An invalid date, time or date-time is stored as a null value, which substituteParams sends as
// '?' with an empty value.
void TParam::SetAsDate(const QDate &v) { SetValue(TFieldType::ftDate, v.isValid() ? QVariant(v) : QVariant()); }
void TParam::SetAsTime(const QTime &v) { SetValue(TFieldType::ftTime, v.isValid() ? QVariant(v) : QVariant()); }
void TParam::SetAsDateTime(const QDateTime &v)
{
    SetValue(TFieldType::ftDateTime, v.isValid() ? QVariant(v) : QVariant());
}
void TParam::SetAsBoolean(bool v) { SetValue(TFieldType::ftBoolean, v); }

QString TParam::AsString() const
{
    return Value.isNull() ? QString() : Value.toString();
}

// Names match case-insensitively, and the first match wins.
TParam *TParams::FindParam(const QString &name) const
{
    for (const auto &p : m_items)
        if (p->Name.compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

TParam &TParams::ParamByName(const QString &name) const
{
    if (TParam *p = FindParam(name))
        return *p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

TParam &TParams::CreateParam(TFieldType type, const QString &name)
{
    auto p = std::make_unique<TParam>();
    p->Name = name;
    p->DataType = type;
    m_items.push_back(std::move(p));
    return *m_items.back();
}

// Copies type, value and bound state by name. Parameters of other with no match here are ignored,
// and none are created.
void TParams::AssignValues(const TParams &other)
{
    for (const auto &o : other.m_items)
        if (TParam *p = FindParam(o->Name)) {
            p->DataType = o->DataType;
            p->Value = o->Value;
            p->Bound = o->Bound;
        }
}

// Finds :name markers outside quoted text. Inside quotes a doubled quote is part of the text, not
// its end, and an unclosed quote hides the rest. "::" is skipped whole. Names begin with a letter
// or '_' and go on with letters, digits and '_'. "a = :id and b = 'x:y'" gives one token, id, at
// position 4 with length 3.
std::vector<SqlParamToken> parseSqlParams(const QString &sql)
{
    std::vector<SqlParamToken> out;
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char(':')) {
            if (i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
                i += 2;
                continue;
            }
            if (i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
                int j = i + 1;
                while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_')))
                    ++j;
                out.push_back({sql.mid(i + 1, j - i - 1), i, j - i});
                i = j;
                continue;
            }
        }
        ++i;
    }
    return out;
}

// Null gives an empty string. Dates become MDY(mm,dd,yyyy), times DATETIME(hh:mm:ss.zzz) HOUR TO
// FRACTION(3), and date-times DATETIME(yyyy-MM-dd hh:mm:ss.zzz) YEAR TO FRACTION(3). Floats go
// through floatToGeneral and booleans become True or False. Other types use QVariant's text, and a
// date-time value held for a date type gives its date part.
QString formatParamLiteral(const TParam &p)
{
    if (p.Value.isNull())
        return {};
    switch (p.DataType) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return floatToGeneral(p.Value.toDouble());
    case TFieldType::ftDate: {
        const QDate d = p.Value.typeId() == QMetaType::QDateTime ? p.Value.toDateTime().date() : p.Value.toDate();
        return QStringLiteral("MDY") + d.toString(QStringLiteral("(MM,dd,yyyy)"));
    }
    case TFieldType::ftTime: {
        const QTime t = p.Value.typeId() == QMetaType::QDateTime ? p.Value.toDateTime().time() : p.Value.toTime();
        return QStringLiteral("DATETIME") + t.toString(QStringLiteral("(hh:mm:ss.zzz)")) +
               QStringLiteral(" HOUR TO FRACTION(3)");
    }
    case TFieldType::ftDateTime: {
        const QDateTime dt = p.Value.typeId() == QMetaType::QDate ? QDateTime(p.Value.toDate(), QTime(0, 0))
                                                                  : p.Value.toDateTime();
        return QStringLiteral("DATETIME") + dt.toString(QStringLiteral("(yyyy-MM-dd hh:mm:ss.zzz)")) +
               QStringLiteral(" YEAR TO FRACTION(3)");
    }
    case TFieldType::ftBoolean:
        return p.Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return p.Value.toString();
    }
}

// Markers with no matching parameter stay in the text as written. A non-null date, time or
// date-time is written inline as its literal. Every other parameter becomes '?' and, unless
// describeOnly, its value text is appended after a NUL. "where id = :id" with id 7 gives "where id
// = ?", a NUL, then "7".
QString substituteParams(const QString &text, const TParams &params, bool describeOnly, TZAQDataSet *owner)
{
    const auto tokens = parseSqlParams(text);
    QString out;
    QString values;
    out.reserve(text.size());
    int last = 0;
    for (const SqlParamToken &t : tokens) {
        const TParam *p = params.FindParam(t.name);
        if (!p)
            continue;
        out += QStringView(text).mid(last, t.pos - last);
        last = t.pos + t.length;
        const bool inlineLiteral = (p->DataType == TFieldType::ftDate || p->DataType == TFieldType::ftTime ||
                                    p->DataType == TFieldType::ftDateTime) &&
                                   !p->IsNull();
        const QString value = formatParamLiteral(*p);
        // A NUL inside a value would shift every later value, so such a value is refused.
        if (value.contains(QChar(0)))
            throw EZAQException(owner, zaq_errors::BadParamValue,
                                QStringLiteral("Значение параметра '%1' содержит нулевой символ.").arg(p->Name));
        if (inlineLiteral) {
            out += value;
        } else {
            out += QLatin1Char('?');
            if (!describeOnly) {
                values += QChar(0);
                values += value;
            }
        }
    }
    out += QStringView(text).mid(last);
    return out + values;
}

// ---------------------------------------------------------------------------
// Connection

TZAQConnection *DefaultConnection()
{
    return g_default;
}

void setDefaultConnection(TZAQConnection *c)
{
    g_default = c;
}

// Rethrows e to sort it. Socket errors always count as a lost connection, ZAQ errors only for a
// timeout or a closed server, and everything else never does. text must not be null, and it
// receives the message in every case.
bool IsLostConnection(std::exception_ptr e, QString *text)
{
    try {
        std::rethrow_exception(e);
    } catch (const ESocketError &s) {
        *text = s.Message;
        return true;
    } catch (const EZAQException &z) {
        *text = z.Message;
        return z.ErrorCode == zaq_errors::TimedOut || z.ErrorCode == zaq_errors::ServerClosed;
    } catch (const EDatabaseError &d) {
        *text = d.Message;
    } catch (const std::exception &x) {
        *text = QString::fromUtf8(x.what());
    } catch (...) {
        *text = QStringLiteral("Неизвестная ошибка");
    }
    return false;
}

TZAQConnection::TZAQConnection(QObject *parent) : QObject(parent)
{
}

TZAQConnection::~TZAQConnection()
{
    // Set first so that a SendQuery arriving during destruction returns without sending. The
    // socket is closed directly, without OnDisconnect.
    m_destroying = true;
    if (g_default == this)
        g_default = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool TZAQConnection::Active() const
{
    return m_fd >= 0;
}

void TZAQConnection::SetActive(bool on)
{
    // closed by its owner: the user's session at the server ends with it
    if (!on)
        m_identity = nullptr;
    doActivate(on);
}

// Counts the current session as identified. Later sessions that open() starts are marked
// unidentified whenever an identity is held.
void TZAQConnection::SetSessionIdentity(TSessionIdentity identify)
{
    m_identity = std::move(identify);
    m_unidentified = false;
}

// The first connection to finish loading becomes the default, unless one is already set.
void TZAQConnection::Loaded(bool storedActive)
{
    if (storedActive && AllowAutoConnection)
        SetActive(true);
    if (!g_default)
        g_default = this;
}

void TZAQConnection::doActivate(bool want)
{
    // the owner closes or opens it: a lost session is the owner's concern no more
    m_lost = false;
    if (want == Active())
        return;
    if (Active()) {
        closeSocket();
        return;
    }
    // A callback run during open() that asks to activate again returns here instead of opening a
    // second socket.
    if (m_activating)
        return;
    m_activating = true;
    try {
        open();
    } catch (...) {
        m_activating = false;
        throw;
    }
    m_activating = false;
}

// OnError may change the code. Setting it to 0 swallows the error and returns false, which leaves
// open() returning without a socket. Any other code throws ESocketError carrying that code, while
// its text still names the original one.
bool TZAQConnection::socketError(int code, const QString &what)
{
    int c = code;
    if (OnError)
        OnError(*this, c);
    if (c == 0)
        return false;
    throw ESocketError(c, QStringLiteral("Socket error: %1 (%2), on API '%3'")
                              .arg(QString::fromLocal8Bit(std::strerror(code)))
                              .arg(code)
                              .arg(what));
}

// Address, when given, must be dotted IPv4 text and takes precedence over Host; otherwise Host is
// resolved. Port takes precedence over Service, which may be a number or a tcp service name.
void TZAQConnection::open()
{
    if (OnLookup)
        OnLookup(*this);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!Address.isEmpty()) {
        if (inet_pton(AF_INET, Address.toLatin1().constData(), &addr.sin_addr) != 1) {
            socketError(EINVAL, QStringLiteral("inet_addr"));
            return;
        }
    } else if (Host.isEmpty() || !resolveIPv4(Host, addr.sin_addr)) {
        socketError(EHOSTUNREACH, QStringLiteral("gethostbyname"));
        return;
    }
    int port = Port;
    if (port <= 0 && !Service.isEmpty()) {
        bool numeric = false;
        port = Service.toInt(&numeric);
        if (!numeric) {
            servent *s = getservbyname(Service.toLatin1().constData(), "tcp");
            port = s ? ntohs(quint16(s->s_port)) : 0;
        }
    }
    if (port <= 0 || port > 65535) {
        socketError(EINVAL, QStringLiteral("getservbyname"));
        return;
    }
    addr.sin_port = htons(quint16(port));
    if (OnConnecting)
        OnConnecting(*this);

    const auto fd = connectWithTimeout(addr, TimeOut);
    if (!fd) {
        socketError(fd.error().code, fd.error().text);
        return;
    }
    m_fd = fd.value();
    // Each socket opened is a new session. m_session counts them, and a held identity leaves the
    // new session to be identified.
    ++m_session;
    m_unidentified = bool(m_identity);
    if (OnConnect)
        OnConnect(*this);
    const QByteArray init = zaq_wire::initPacket(UserName, DataBaseName, zaq_wire::firstLocalIPv4());
    std::size_t done = 0;
    while (done < std::size_t(init.size())) {
        const ssize_t w = ::send(m_fd, init.constData() + done, std::size_t(init.size()) - done, MSG_NOSIGNAL);
        if (w > 0) {
            done += std::size_t(w);
            continue;
        }
        // EAGAIN or EINTR waits up to TimeOut for room to send. A wait that times out, or any
        // other failure, closes the socket and reports the error, as EPIPE when errno is unset.
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pf{m_fd, POLLOUT, 0};
            if (::poll(&pf, 1, std::max(1, TimeOut)) > 0)
                continue;
        }
        const int err = errno ? errno : EPIPE;
        closeSocket();
        socketError(err, QStringLiteral("send"));
        return;
    }
}

void TZAQConnection::closeSocket()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    // Not called during destruction, so the callback never sees a half-destroyed connection.
    if (OnDisconnect && !m_destroying)
        OnDisconnect(*this);
}

// With ReopenEndedSessions off, every later request fails with ServerClosed until the owner calls
// SetActive, because only doActivate clears m_lost.
void TZAQConnection::loseSession()
{
    closeSocket();
    if (!ReopenEndedSessions)
        m_lost = true;
}

// Opens the socket if it is closed. The socket must then be quiet: a zero-timeout poll that finds
// it readable, hung up or in error drops the session and, where allowed, opens a new one.
void TZAQConnection::checkConnection(TZAQQuery &query)
{
    if (m_lost)
        raise(&query, zaq_errors::ServerClosed);
    doActivate(true);
    if (m_fd < 0)
        return;
    pollfd pf{m_fd, POLLIN, 0};
    const int rc = ::poll(&pf, 1, 0);
    if (rc < 0 || (rc > 0 && (pf.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))) {
        // the server closed, or an earlier reply left bytes behind
        loseSession();
        if (m_lost)
            raise(&query, zaq_errors::ServerClosed);
        doActivate(true);
    }
}

void TZAQConnection::raise(TZAQQuery *query, int code)
{
    throw EZAQException(query, code, zaq_errors::text(code));
}

// In milliseconds, the unit poll takes: the query's own ReplyTimeOut when set, else the
// connection's TimeOut.
int TZAQConnection::timeOutFor(const TZAQQuery &query) const
{
    return query.ReplyTimeOut > 0 ? query.ReplyTimeOut : TimeOut;
}

// EINTR retries and EAGAIN waits for room. A wait that times out raises TimedOut, while any other
// failure, including a zero-byte send, raises ServerClosed. Both end the session first.
void TZAQConnection::writeAll(const QByteArray &frame, TZAQQuery &query)
{
    const int timeOut = timeOutFor(query);
    std::size_t done = 0;
    while (done < std::size_t(frame.size())) {
        const ssize_t w = ::send(m_fd, frame.constData() + done, std::size_t(frame.size()) - done, MSG_NOSIGNAL);
        if (w > 0) {
            done += std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd pf{m_fd, POLLOUT, 0};
            const int rc = ::poll(&pf, 1, std::max(1, timeOut));
            if (rc > 0)
                continue;
            if (rc == 0) {
                loseSession();
                raise(&query, zaq_errors::TimedOut);
            }
        }
        loseSession();
        raise(&query, zaq_errors::ServerClosed);
    }
}

void TZAQConnection::exchangeRequest(const QByteArray &frame, TZAQQuery &query, bool describeOnly, bool valuesOnly)
{
    checkConnection(query);
    if (m_fd < 0)
        raise(&query, zaq_errors::ServerClosed);
    // While the log-on statement itself runs, re-identifying and redescribing are skipped, so
    // identifySession can send through here without recursing.
    if (!m_identifying) {
        if (m_unidentified)
            identifySession(query);
        // a fetch whose describe went to a session the server has ended
        if (valuesOnly && !describeOnly && m_describedOn != m_session && !m_describeFrame.isEmpty() &&
            !describeAgain(query))
            return;
    }
    writeAll(frame, query);
    // A compressed reply is expected only for a request that fetches.
    TZAQReplyParser parser(query.Storage(), zaq_wire::requestType(describeOnly, valuesOnly),
                           (query.CompressionOptions & coCompressData) && !describeOnly, query.ConvertToANSI, &query);
    if (!readReply(parser, query))
        return;
    // A completed describe is kept with its session number, so a later fetch on another session
    // can repeat it first. A describe whose reply was abandoned is not kept.
    if (describeOnly && !m_identifying) {
        m_describeFrame = frame;
        m_describedOn = m_session;
    }
}

// Polls in steps of a tenth of the time-out, at least 1 ms, so 5000 ms gives 500 ms steps. Each
// idle step calls OnProcess with zpeWaiting, and TimedOut is raised once the idle time reaches the
// time-out; any data received resets that count. OnProcess clearing cont abandons the reply with
// false, leaving unread bytes for the next checkConnection to find.
bool TZAQConnection::readReply(TZAQReplyParser &parser, TZAQQuery &query)
{
    char buf[2048];
    const int timeOut = timeOutFor(query);
    const int step = std::max(1, timeOut / 10);
    int waited = 0;
    for (;;) {
        pollfd pf{m_fd, POLLIN, 0};
        const int rc = ::poll(&pf, 1, step);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0) {
            waited += step;
            bool cont = true;
            if (query.OnProcess)
                query.OnProcess(&query, zpeWaiting, cont);
            if (!cont)
                return false;
            if (waited >= timeOut) {
                loseSession();
                raise(&query, zaq_errors::TimedOut);
            }
            continue;
        }
        waited = 0;
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A recv of 0 bytes is an orderly close by the server.
        if (n <= 0) {
            loseSession();
            raise(&query, zaq_errors::ServerClosed);
        }
        bool cont = true;
        if (query.OnProcess)
            query.OnProcess(&query, zpeChunkReceived, cont);
        if (!cont)
            return false;
        if (parser.Feed(buf, std::size_t(n)))
            return true;
    }
}

// The user on a session the connection opened anew: the owner's log-on
// statement runs again before anything else. The statement carries the
// password code, protected as the owner sends it; nothing of it is kept here.
void TZAQConnection::identifySession(TZAQQuery &query)
{
    const quint64 session = m_session;
    const TSessionIdentity identify = m_identity; // it may set itself again while it runs
    QString refusal;
    m_identifying = true;
    try {
        refusal = identify(*this);
        // A log-on that reports no refusal but left a different session, or none, still counts as
        // refused, since the session it ran on is gone.
        if (refusal.isEmpty() && (m_session != session || m_fd < 0))
            refusal = zaq_errors::text(zaq_errors::ServerClosed);
    } catch (const EZAQException &e) {
        refusal = e.Message;
    } catch (const std::exception &e) {
        refusal = QString::fromUtf8(e.what());
    }
    m_identifying = false;
    // Success also needs an identity still held, because the log-on itself may have changed it.
    if (refusal.isEmpty() && m_identity) {
        m_unidentified = false;
        return;
    }
    qWarning("SQL relay: the user could not be identified on a new session: %s", qPrintable(refusal));
    // m_unidentified stays set while an identity is held, so the next request tries the log-on
    // again.
    m_unidentified = bool(m_identity);
    throw EZAQException(&query, zaq_errors::NotReidentified,
                        QStringLiteral("Соединение с DOD-сервером восстановлено, но пользователь не идентифицирован: %1")
                            .arg(refusal));
}

// Describes again, on the session now open, the statement whose describe the
// ended session held; its fields are those the query already has.
bool TZAQConnection::describeAgain(TZAQQuery &query)
{
    // The reply goes to a scratch storage, so the query's fields and records stay untouched.
    const QByteArray frame = m_describeFrame;
    writeAll(frame, query);
    TZAQDataStorage fields;
    TZAQReplyParser parser(fields, zaq_wire::Describe, false, query.ConvertToANSI, &query);
    if (!readReply(parser, query))
        return false;
    m_describedOn = m_session;
    return true;
}

// The frame is built before the lock, so a request that is too long throws without waiting. The
// recursive mutex serialises requests on one connection, yet a request made on the same thread
// while one runs, as the log-on may do, does not deadlock. m_requests counts requests in progress
// and is decremented on exceptions too.
void TZAQConnection::SendQuery(const QString &text, TZAQQuery &query, bool describeOnly, bool valuesOnly)
{
    const QByteArray body = encodeOem(text);
    const QByteArray frame = zaq_wire::buildRequest(body, query.CompressionOptions, query.EncryptionOptions,
                                                    describeOnly, valuesOnly, &query);
    if (m_destroying)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_requestLock);
    struct Counted {
        std::atomic<int> &n;
        explicit Counted(std::atomic<int> &c) : n(c) { ++n; }
        ~Counted() { --n; }
    } counted(m_requests);
    exchangeRequest(frame, query, describeOnly, valuesOnly);
}

// ---------------------------------------------------------------------------
// Query

TZAQQuery::TZAQQuery(QObject *parent) : TZAQDataSet(parent)
{
}

TZAQQuery::~TZAQQuery() = default;

void TZAQQuery::SetSQL(const QString &text)
{
    // Split on CRLF, the same separator Execute joins with, so text set here is sent as given.
    SetSQL(text.split(QStringLiteral("\r\n")));
}

// Unchanged text keeps the parameters as they are. With ParamCheck, the list is rebuilt in marker
// order with one parameter per name, compared case-insensitively. Each keeps the type, value and
// bound state of an old parameter of that name, and parameters no longer named are dropped.
void TZAQQuery::SetSQL(const QStringList &lines)
{
    if (lines == m_sql)
        return;
    m_sql = lines;
    if (!ParamCheck)
        return;
    TParams fresh;
    for (const SqlParamToken &t : parseSqlParams(m_sql.join(QStringLiteral("\r\n")))) {
        if (fresh.FindParam(t.name))
            continue;
        TParam &p = fresh.CreateParam(TFieldType::ftUnknown, t.name);
        if (const TParam *old = Params.FindParam(t.name)) {
            p.DataType = old->DataType;
            p.Value = old->Value;
            p.Bound = old->Bound;
        }
    }
    Params.Clear();
    for (int i = 0; i < fresh.Count(); ++i)
        Params.CreateParam(fresh.Items(i).DataType, fresh.Items(i).Name) = fresh.Items(i);
}

// The default connection wins unless DontUseDefaultConnection is set. Otherwise the query's own
// connection is used; when that is null, Execute does nothing.
TZAQConnection *TZAQQuery::DODConnection() const
{
    if (DefaultConnection() && !DontUseDefaultConnection)
        return DefaultConnection();
    return m_own.data();
}

void TZAQQuery::SetDataSource(TZAQDataSet *master)
{
    // Walks the master chain and refuses one that leads back to this query. The walk continues
    // only through masters that are TZAQQuery.
    for (TZAQDataSet *m = master; m;) {
        if (m == this)
            throw EDatabaseError(QStringLiteral("Circular datalinks are not allowed"));
        auto *q = qobject_cast<TZAQDataSet *>(m);
        auto *mq = dynamic_cast<TZAQQuery *>(q);
        m = mq ? mq->DataSource() : nullptr;
    }
    disconnect(m_masterScroll);
    disconnect(m_masterActive);
    m_master = master;
    if (master) {
        // Scrolling the master or changing its active state reopens this query while both are
        // open, so unbound parameters follow the master's current row.
        m_masterScroll = connect(master, &TZAQDataSet::scrolled, this, [this] { masterChanged(); });
        m_masterActive = connect(master, &TZAQDataSet::activeChanged, this, [this] { masterChanged(); });
    }
}

void TZAQQuery::masterChanged()
{
    if (Active() && m_master && m_master->Active()) {
        Close();
        Open();
    }
}

// Runs as two requests, describe then fetch, on a closed query. The storage is emptied before,
// after and on failure, so no result is kept.
void TZAQQuery::ExecSQL()
{
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    Storage().Clear();
    try {
        Execute(true, false);
        Execute(false, true);
    } catch (...) {
        Storage().Clear();
        throw;
    }
    Storage().Clear();
}

void TZAQQuery::Execute(bool DescribeOnly, bool ValuesOnly)
{
    TZAQConnection *conn = DODConnection();
    if (!conn)
        return;
    if (m_sql.isEmpty() || m_sql.join(QStringLiteral("\r\n")).isEmpty())
        throw EZAQException(this, zaq_errors::NoSqlText, zaq_errors::text(zaq_errors::NoSqlText));
    m_working = m_sql.join(QStringLiteral("\r\n"));
    // Unbound parameters take their type and value from the master field of the same name; bound
    // ones keep their own.
    if (m_master) {
        for (int i = 0; i < Params.Count(); ++i) {
            TParam &p = Params.Items(i);
            if (p.Bound)
                continue;
            if (TField *f = m_master->FindField(p.Name)) {
                p.DataType = f->DataType;
                p.Value = f->Value();
            }
        }
    }
    if (Params.Count() > 0)
        m_working = substituteParams(m_working, Params, DescribeOnly, this);
    // A fetch-only request sends only what follows the first NUL, the values. "…?\0" "7" "\0" "8"
    // sends "7", a NUL, "8", and text with no NUL sends an empty string.
    if (ValuesOnly && !DescribeOnly) {
        const qsizetype z = m_working.indexOf(QChar(0));
        m_working = z < 0 ? QString() : m_working.mid(z + 1);
    }
    // Text fields of the reply are marked CP1251 when converted to ANSI, else CP866.
    Storage().TextCodePage = ConvertToANSI ? platform::CodePage::Cp1251 : platform::CodePage::Cp866;
    conn->SendQuery(m_working, *this, DescribeOnly, ValuesOnly);
}

} // namespace xlink
