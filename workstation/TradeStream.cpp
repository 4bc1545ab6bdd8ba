/*
 * Runs the client side of the trading link on top of TPackSocket. It sends one request at a time
 * in a fixed priority order, and replies arriving through ProcessPacket clear the wait and choose
 * the next poll delay. The want mask and the per-instrument bitmaps decide what each data request
 * asks for. The server clock is kept between time replies by adding local elapsed time to the last
 * reply. The poll and clock timers drive everything, and Connect must reset the session flags
 * before the first SendNext.
 */
#include "workstation/TradeStream.h"

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "workstation/GlobalData.h"

#include <QDate>
#include <QDateTime>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

namespace workstation {

using platform::getBE16;
using platform::getBE32;

namespace {

// Largest gap between two clock ticks that still counts as steady; a longer or negative gap makes
// ClockTick ask the server for the time again.
constexpr double kMaxTickStep = 5e-5; // days (4.32 s)
// A time answer read later than this after its request waited behind other
// replies (a long tape): the time it carries is that old already.
constexpr double kLateTimeReply = 2.0 / 86400.0; // days (2 s)

// Converts to a day count from 1899-12-30 plus the fraction of the day, e.g. 1900-01-01 12:00
// gives 2 + 0.5 = 2.5.
double toDateTime(const QDateTime &t)
{
    return double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

std::mt19937 &rng()
{
    // Seeded once, from random_device mixed with the steady clock, and then shared by every later
    // draw.
    static std::mt19937 g(uint32_t(std::random_device{}()) ^
                          uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    return g;
}

int randomByte()
{
    // Draws 0..254, the range ScrambleField expects from its rnd argument.
    return int(std::uniform_int_distribution<int>(0, 254)(rng()));
}

// Digits of a time reply at 1-based positions of the text (after the length byte).
int digits(const uint8_t *text, int from, int count, bool &ok)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        // A non-digit sets ok false and yields 0; ok is never set back to true, so one bad field
        // in a chain of calls fails the whole parse.
        const uint8_t c = text[from + i];
        if (c < '0' || c > '9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

TTradeStream::TTradeStream(QObject *owner, const QString &baseName, const QString &workDir)
    : TPackSocket(owner, baseName, workDir)
{
    m_pollTimer.setInterval(3000);
    m_clockTimer.setInterval(1000);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { RequestNow(); });
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { ClockTick(); });
    // Registers the log-in and transaction request codes and their reply codes in AnswerCodes.
    for (int c : {int(cg_Login), int(cg_SetOrder), int(cg_SetOffert), int(rcLogin), int(rcOrderResult), int(rcOffertResult)})
        AnswerCodes.set(std::size_t(c));
    // The protocol value is written once here; ReplaceLoginCode later overwrites only the two
    // scrambled fields in front of it.
    platform::putBE32(m_loginRequest.data() + tradeproto::kLoginProtocolOffset, tradeproto::kProtocolValue);
    m_cachePath = WorkDir() + baseName + ".mem";
    SetIssueTable(&m_issues);
}

TTradeStream::~TTradeStream()
{
    // Unregisters only if the table still points at this stream's own buffer.
    if (IssueTable() == &m_issues)
        SetIssueTable(nullptr);
}

double TTradeStream::now() const
{
    return NowForTest ? NowForTest() : toDateTime(QDateTime::currentDateTime());
}

bool TTradeStream::Connect()
{
    // Both the base connect and the resulting link state must succeed before any session flag is
    // touched.
    if (!TPackSocket::Connect() || !Connected())
        return false;
    m_ordersForbidden = m_sessionEnding = m_resetOrdersPending = m_resetOffersPending = false;
    m_queueFullSeen = m_otcQueueFullSeen = m_queueFullRaised = m_otcQueueFullRaised = false;
    // Log-in goes first on the new link, and a data request is queued behind it, so SendNext sends
    // cg_Login before anything else.
    m_loginPending = true;
    m_initialLoadPending = true;
    m_awaitingReply = false;
    m_txResultPending = m_txToSend = m_txExtended = false;
    m_fetchPending = false;
    m_dataRequestPending = true;
    ResetWorkingCounts();
    // Zeroing the clock values and m_timeAskedAt means a time reply from an earlier link is never
    // treated as late.
    m_serverTime = m_serverTimeAtReply = m_localTimeAtReply = m_lastTick = 0;
    m_tickCount = 0;
    m_timeAskedAt = 0;
    m_timeAskedAgain = false;
    return true;
}

std::array<uint8_t, tradeproto::kLoginFieldSize> TTradeStream::ScrambleField(const QByteArray &text, const std::function<int()> &rnd)
{
    constexpr int kText = tradeproto::kLoginTextMax;
    std::array<uint8_t, tradeproto::kLoginFieldSize> b = {};
    // The key byte k is stored at position kText and seeds the running value. Each output byte is
    // the running value XOR the text byte, and the running value then grows by that output.
    // Example: with k=10 and text "A" (65), the output is 10^65=75 and the running value becomes
    // 85.
    const int k = rnd();
    const int n = std::min<int>(int(text.size()), kText);
    std::memcpy(b.data(), text.constData(), std::size_t(n));
    b[kText] = uint8_t(k);
    uint8_t run = uint8_t(k);
    for (int i = 0; i < n; ++i) {
        const uint8_t out = uint8_t(run ^ b[std::size_t(i)]);
        b[std::size_t(i)] = out;
        run = uint8_t(run + out);
    }
    // For a short text, the running value marks the byte after the end, and the rest of the field
    // is padded with random bytes.
    if (n < kText) {
        b[std::size_t(n)] = run;
        for (int i = n + 1; i < kText; ++i)
            b[std::size_t(i)] = uint8_t(rnd());
    }
    return b;
}

void TTradeStream::SetLogin(const QString &user, const QString &passwordCode)
{
    // Drops the logged-in state; ReplaceLoginCode keeps it.
    m_loggedIn = false;
    ReplaceLoginCode(user, passwordCode);
}

void TTradeStream::ReplaceLoginCode(const QString &user, const QString &passwordCode)
{
    const auto u = ScrambleField(platform::toCp1251(user), randomByte);
    const auto p = ScrambleField(platform::toCp1251(passwordCode), randomByte);
    std::memcpy(m_loginRequest.data(), u.data(), tradeproto::kLoginFieldSize);
    std::memcpy(m_loginRequest.data() + tradeproto::kLoginFieldSize, p.data(), tradeproto::kLoginFieldSize);
}

void TTradeStream::SetTransaction(const QByteArray &wirePayload, bool extended)
{
    m_txPayload = wirePayload;
    m_txExtended = extended;
    // The transaction goes out on the next SendNext. The result flag stays set until commonTail
    // sees the result reply.
    m_txToSend = true;
    m_txResultPending = true;
}

void TTradeStream::SetWant(uint32_t mask, bool on)
{
    const uint32_t old = m_wantMask;
    if (on) {
        m_wantMask |= mask;
        if (m_wantMask != old)
            m_dataRequestPending = true;
    } else {
        m_wantMask &= ~mask;
        // Clearing a one-shot bit does not queue a request, because SendNext clears those bits
        // itself after sending them. Clearing any other bit does queue one, so the server learns
        // of the smaller mask.
        if (m_wantMask != old && (mask & wtOneShot) == 0)
            m_dataRequestPending = true;
    }
}

void TTradeStream::SetIssueCount(int n)
{
    if (n == m_issueCount)
        return;
    m_issueCount = n;
    // One bit per instrument, rounded up to whole bytes, e.g. 13 instruments take 2 bytes.
    // Resizing keeps existing bits and zero-fills new ones.
    m_bitmapLength = (n + 7) / 8;
    for (QByteArray *b : {&m_issueDataBitmap, &m_bookBitmap, &m_changedPositions, &m_positionsBitmap})
        b->resize(m_bitmapLength, '\0');
}

void TTradeStream::SetBit(int index, bool on, QByteArray &bitmap)
{
    if (index < 0 || index / 8 >= bitmap.size())
        return;
    // Bit 0 is the low bit of byte 0; index 10 is byte 1, mask 0x04. An out-of-range index is
    // ignored.
    const uint8_t bit = uint8_t(1u << (index % 8));
    uint8_t &b = reinterpret_cast<uint8_t &>(bitmap.data()[index / 8]);
    b = on ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

bool TTradeStream::TestBit(int index, const QByteArray &bitmap)
{
    return index >= 0 && index / 8 < bitmap.size() && (uint8_t(bitmap[index / 8]) >> (index % 8)) & 1;
}

void TTradeStream::MarkAllPositions(bool on)
{
    // Also sets the padding bits past m_issueCount in the last byte.
    m_changedPositions.fill(on ? char(0xFF) : '\0');
}

QByteArray TTradeStream::BuildDataRequest(uint32_t *sentOneShot) const
{
    // What does not fit one frame waits for the next request: the deal numbers
    // and the bitmaps each go whole, in this order.
    uint32_t mask = m_wantMask;
    int size = tradeproto::kWantMaskSize;
    // Parts are tried in order: deal numbers, issue bitmap, book bitmap. Each part is added whole
    // or its bit is dropped from this frame's mask, so a later smaller part can still fit after a
    // bigger one is dropped.
    auto fits = [&](uint32_t bit, int len) {
        if (!(mask & bit))
            return;
        if (size + len <= tradeproto::kMaxRequestPayload)
            size += len;
        else
            mask &= ~bit;
    };
    fits(wtDealsSince, tradeproto::kDealsSinceSize);
    fits(wtIssueBitmap, m_bitmapLength);
    fits(wtBookBitmap, m_bitmapLength);
    QByteArray p(tradeproto::kWantMaskSize, '\0');
    platform::putBE32(reinterpret_cast<uint8_t *>(p.data()), mask);
    if (mask & wtDealsSince) {
        uint8_t n[tradeproto::kDealsSinceSize];
        platform::putBE32(n, uint32_t(LastOwnDealNo()));
        platform::putBE32(n + 4, uint32_t(LastDealNo()));
        p.append(reinterpret_cast<const char *>(n), sizeof n);
    }
    if (mask & wtIssueBitmap)
        p += m_issueDataBitmap;
    if (mask & wtBookBitmap)
        p += m_bookBitmap;
    if (sentOneShot)
        *sentOneShot = mask & wtOneShot;
    return p;
}

void TTradeStream::SendNext()
{
    // Only one reply-bearing request may be outstanding at a time.
    if (m_awaitingReply)
        return;
    uint8_t code;
    bool accepted = false;
    // Priority order is log-in, then transaction, then data request, then plain poll.
    if (m_loginPending) {
        code = cg_Login;
        accepted = SendRequest(code, m_loginRequest.data(), uint16_t(m_loginRequest.size()));
    } else if (m_txToSend) {
        code = m_txExtended ? cg_SetOffert : cg_SetOrder;
        accepted = SendRequest(code, m_txPayload.constData(), uint16_t(m_txPayload.size()));
    } else if (m_dataRequestPending) {
        code = cg_NewWin;
        uint32_t sent = 0;
        const QByteArray p = BuildDataRequest(&sent);
        accepted = SendRequest(code, p.constData(), uint16_t(p.size()));
        if (accepted) {
            // A data request that went out also counts as this round's poll.
            m_fetchPending = false;
            // A part that did not fit keeps its bit and goes with the next request.
            const uint32_t left = (m_wantMask & wtOneShot) & ~sent;
            m_dataRequestPending = left != 0;
            // Called before the sent bits are cleared, so it still sees the one-shot bits of this
            // request.
            DropUnwantedTables();
            m_wantMask &= ~sent;
            if (sent & wtTime)
                m_timeAskedAt = now();
        }
    } else if (m_fetchPending) {
        code = cg_Refresh;
        accepted = SendRequest(code, nullptr, 0);
        if (accepted)
            m_fetchPending = false;
    } else {
        return;
    }
    if (!accepted)
        return;
    // Only request codes up to cg_SetOffert wait for a reply; the others leave the next SendNext
    // free to send.
    if (code <= cg_SetOffert)
        m_awaitingReply = true;
    if (OnSent)
        OnSent(code);
}

void TTradeStream::RequestNow()
{
    // Stopped first so the timer cannot fire again while the reconnect and the send run.
    m_pollTimer.stop();
    if (LinkBroken()) {
        if (!Connect()) {
            uint8_t answer = 0;
            if (OnDisconnect)
                OnDisconnect(0, QStringLiteral("Соединение восстановить не удалось"), answer);
            // Answer 2 from the handler releases the link and leaves the poll timer stopped.
            if (answer == 2) {
                Release();
                return;
            }
        } else if (OnStatusText) {
            OnStatusText(QStringLiteral("Соединение восстановлено"));
        }
    }
    m_fetchPending = true;
    if (!m_awaitingReply)
        SendNext();
    // Restarts at the normal interval, replacing any short interval that commonTail set earlier.
    m_pollTimer.setInterval(m_pollInterval);
    m_pollTimer.start();
}

void TTradeStream::ProcessPacket(uint32_t codeWord, uint8_t *data, int &err, bool last)
{
    err = 0;
    // The code word carries the reply type in its low byte, the kind in the next byte and the
    // payload length in the high 16 bits.
    const uint8_t type = uint8_t(codeWord);
    const uint8_t kind = uint8_t(codeWord >> 8);
    const int len = int(codeWord >> 16);
    bool raised = false;
    switch (type) {
    case rcLogin: err = processLogin(data, len); break;
    case rcTime: err = processTime(data, len); break;
    case rcStatus: err = processStatus(data, len); break;
    default: err = ProcessMarketReply(type, kind, data, len, raised); break;
    }
    // After these three errors commonTail is skipped: no flags change and the poll delay stays as
    // it was. Any other error still runs the tail.
    if (err == tradeproto::ErrLength || err == tradeproto::ErrAppClose || err == tradeproto::ErrUnknownPacket)
        return;
    commonTail(type, last, raised);
}

int TTradeStream::processLogin(const uint8_t *data, int len)
{
    if (len != tradeproto::kLoginReplySize)
        return tradeproto::ErrLength;
    const int32_t trader = int32_t(getBE32(data));
    const int32_t part = int32_t(getBE32(data + 4));
    const int32_t session = int32_t(getBE32(data + 8));
    const int32_t issues = int32_t(getBE32(data + 12));
    // A valid trader with an instrument count outside 0..kMaxIssueCount is refused before any
    // table is sized.
    if (trader > 0 && (issues < 0 || issues > kMaxIssueCount))
        return tradeproto::ErrLength; // an instrument count we cannot size tables for
    m_loginReply = {trader, part, session, issues};
    // Tables are sized only before the first accepted log-in, and before the event, so its handler
    // already finds them.
    if (trader > 0 && SessionId() == 0)
        AllocateTables(issues);
    // Raised even for a refused log-in, so the handler sees the trader and participant values.
    raise(rcLogin, trader, part);
    if (trader < 1)
        return tradeproto::ErrAppClose;
    // A later log-in into a different server session closes the application.
    if (SessionId() > 0 && SessionId() != session)
        return tradeproto::ErrAppClose;
    m_loginPending = false;
    m_loggedIn = true;
    m_acceptedLogin = {trader, part, session, issues};
    SetWant(wtInitialLoad, true);
    return 0;
}

int TTradeStream::processStatus(const uint8_t *data, int len)
{
    if (len != tradeproto::kStatusSize)
        return tradeproto::ErrLength;
    tradeproto::FrameStatus st;
    std::memcpy(&st, data, sizeof st);
    m_statusState = st.state;
    m_statusLen = st.payloadLen;
    m_statusFlags = st.change;
    m_ordersForbidden = st.state & tradeproto::ssOrdersForbidden;
    m_sessionEnding = st.state & tradeproto::ssSessionEnding;
    if (m_sessionEnding)
        return tradeproto::ErrAppClose;
    if (st.state & tradeproto::ssOrdersReset)
        m_resetOrdersPending = true;
    if (st.state & tradeproto::ssOffersReset)
        m_resetOffersPending = true;
    const bool q = st.state & tradeproto::ssQueueFull;
    // Raised only on the rising edge. If the previous status lacked the flag and this one has it,
    // raised is true; on the next status with the flag still set, raised is false.
    m_queueFullRaised = q && !m_queueFullSeen;
    m_queueFullSeen = q;
    const bool oq = st.state & tradeproto::ssOtcQueueFull;
    m_otcQueueFullRaised = oq && !m_otcQueueFullSeen;
    m_otcQueueFullSeen = oq;
    raise(rcStatus, 0, 0);
    return 0;
}

int TTradeStream::processTime(const uint8_t *data, int len)
{
    if (len != tradeproto::kTimeSize)
        return tradeproto::ErrLength;
    bool ok = true;
    // Reads the fixed text layout day.month.year hour:minute:second at 1-based positions. The
    // separators at positions 3, 6, 11, 14 and 17 are not checked.
    const int day = digits(data, 1, 2, ok), month = digits(data, 4, 2, ok), year = digits(data, 7, 4, ok);
    const int hour = digits(data, 12, 2, ok), minute = digits(data, 15, 2, ok), second = digits(data, 18, 2, ok);
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    if (!ok || !d.isValid() || !t.isValid()) {
        // A bad clock text costs the trader nothing: the clock keeps its time
        // and the link stays open.
        qWarning("%s", qPrintable(QStringLiteral("server time reply ignored: \"%1\" is not a time")
                                      .arg(QString::fromLatin1(reinterpret_cast<const char *>(data) + 1, len - 1))));
        return 0;
    }
    m_serverTimeAtReply = toDateTime(QDateTime(d, t));
    m_serverTime = m_serverTimeAtReply;
    m_localTimeAtReply = now();
    m_lastTick = m_localTimeAtReply;
    // An answer that waited behind a long load is as old as the wait: the
    // next request asks for the time again (once), so the clock does not run
    // that far behind until the next regular ask.
    const bool late = m_timeAskedAt != 0 && m_localTimeAtReply - m_timeAskedAt > kLateTimeReply;
    m_timeAskedAt = 0;
    const bool again = late && !m_timeAskedAgain;
    m_timeAskedAgain = again;
    if (again)
        SetWant(wtTime, true);
    raise(rcTime, 0, 0);
    // Also restarts the clock after ClockTick stopped it to wait for this reply.
    if (!m_clockTimer.isActive())
        m_clockTimer.start();
    return 0;
}

void TTradeStream::ClockTick()
{
    m_clockTimer.stop();
    const double t = now();
    const double d = t - m_lastTick;
    // Advances only on a positive gap under 4.32 s. A backward or large jump forces the 599 path
    // below, which asks the server.
    if (d > 0 && d < kMaxTickStep) {
        m_serverTime = t + m_serverTimeAtReply - m_localTimeAtReply;
        m_lastTick = t;
        raise(rcTime, 0, 0);
    } else {
        // A bad gap still leaves m_serverTime at its last good value.
        m_tickCount = 599;
    }
    // Starting from 0, the clock runs 599 restarts; the 600th tick (about ten minutes at 1 s) asks
    // the server for the time. The timer then stays stopped until processTime restarts it.
    if (m_tickCount < 599) {
        ++m_tickCount;
        m_clockTimer.start();
    } else {
        m_tickCount = 0;
        SetWant(wtTime, true);
    }
}

QString TTradeStream::ServerTimeText() const
{
    const double frac = m_serverTime - std::floor(m_serverTime);
    // The modulo turns a fraction that rounds up to a full day into 00:00:00 instead of an invalid
    // time.
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(frac * 86400000.0)) % 86400000).toString("hh:mm:ss");
}

void TTradeStream::commonTail(uint8_t type, bool last, bool raisedResult)
{
    if (type == rcOrderResult || type == rcOffertResult) {
        m_txToSend = false;
        m_txExtended = false;
        // When the result handler raised an event, the result flag stays set.
        if (!raisedResult)
            m_txResultPending = false;
    }
    // The wait ends on an echo of a request code or on any reply from rcLogin through
    // rcOffertResult.
    if (m_awaitingReply && (type <= cg_SetOffert || (type >= rcLogin && type <= rcOffertResult)))
        m_awaitingReply = false;
    // Everything below runs once per batch, on its last frame.
    if (!last)
        return;
    if (!(m_statusFlags & sfNothingMore))
        m_fetchPending = true;
    // The initial load ends at the last frame of a status or issues reply, once the server flags
    // nothing more. Deals, time and the bitmaps of already open windows are then wanted.
    if (m_initialLoadPending && (type == rcStatus || type == rcIssues) && Wants(wtInitialLoad) &&
        (m_statusFlags & sfNothingMore)) {
        m_initialLoadPending = false;
        raise(rcIssues, -1, m_issueCount);
        SetWant(wtDealsSince | wtTime, true);
        if (Wants(wtTools) && !Wants(wtIssueBitmap))
            SetWant(wtIssueBitmap, true);
        if (Wants(wtBooks) && !Wants(wtBookBitmap))
            SetWant(wtBookBitmap, true);
    }
    // Pending work is polled again after 10 ms; otherwise the normal interval applies.
    if (m_awaitingReply || !(m_dataRequestPending || m_fetchPending || m_loginPending))
        m_pollTimer.setInterval(m_pollInterval);
    else
        m_pollTimer.setInterval(10);
}

void TTradeStream::ProcessError(int code, const QString &text)
{
    m_clockTimer.stop();
    m_pollTimer.stop();
    m_pollTimer.setInterval(10);
    // During session end the default answer is 2, so unless the handler changes it the link is
    // released. Answer 0 resumes polling after 10 ms; any other answer leaves both timers stopped.
    uint8_t answer = m_sessionEnding ? 2 : 0;
    if (OnDisconnect)
        OnDisconnect(code, text, answer);
    if (answer == 0)
        m_pollTimer.start();
    else if (answer == 2)
        Release();
}

} // namespace workstation
