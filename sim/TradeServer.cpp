#include "sim/TradeServer.h"
#include "sim/market/day_deals.h"
#include "sim/collateral/collateral_statements.h"
#include "sim/market/market_statements.h"

#include "link/gate/TransPackets.h"
#include "link/trading/trade_frames.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "sim/market_data.h"
#include "sim/market_maker.h"
#include "sim/sim_core.h"
#include "sim/sim_db.h"
#include "sim/order_handler.h"
#include "sim/negotiated/negotiated_orders.h"
#include "sim/packages/package_statements.h"
#include "sim/positions/position_statements.h"

#include <QDate>
#include <QDateTime>
#include <QTcpSocket>

namespace sim {

namespace {

using tradeproto::kProtocolValue;
using enum tradeproto::WantBits;
using enum tradeproto::ReplyCode;
using enum tradeproto::RequestCode;
using enum tradeproto::LoginRefusal;

// Whether the gate in front of the server must sign or encrypt a sub-record of
// this code. The gate takes a plain frame apart into its sub-records and
// protects each as its code demands, but passes a compressed frame on as it
// is: such records must never travel in one.
bool gateProtects(uint8_t code)
{
    return xlink::TTSPacket::EncryptType(code) || xlink::TTSPacket::SignType(code);
}

bool testBit(const QByteArray &map, int i)
{
    return i >= 0 && i / 8 < map.size() && (uint8_t(map[i / 8]) >> (i % 8)) & 1;
}

QByteArray be32(int32_t v)
{
    QByteArray b(4, '\0');
    platform::putBE32(reinterpret_cast<uint8_t *>(b.data()), uint32_t(v));
    return b;
}

// The market of the exchange's database as the trading server serves it:
// per connection it remembers the market sequence, the deal number and the
// instruments whose trading data and books it already sent.
class MarketDataFeed : public TradeMarketFeed {
public:
    explicit MarketDataFeed(SimDb &db) : m_md(db), m_negotiated(db) {}

    int issueCount() override { return m_md.instrumentCount(); }

    void initialLoad(quintptr conn, const TradeUser &user, const TradeWants &wants,
                     QVector<TradeRecord> &out) override
    {
        m_cursors.erase(conn);
        items(out, rcIssues, m_md.instrumentRecords());
        bool fullOrders = false, fullOffers = false;
        updates(conn, user, wants, out, fullOrders, fullOffers);
    }

    void updates(quintptr conn, const TradeUser &user, const TradeWants &wants, QVector<TradeRecord> &out,
                 bool &fullOrders, bool &fullOffers) override
    {
        Cursor &c = m_cursors[conn];
        const qint64 now = m_md.sequence();
        const int count = m_md.instrumentCount();
        if (wants.mask & wtTools)
            addTools(c, wants, count, out);
        else
            c.toolsSent.clear();
        if (wants.mask & wtBooks)
            addBooks(c, wants, count, user, out);
        else
            c.booksSent.clear();
        if (wants.mask & (wtOrders | wtBunches | wtSwaps)) {
            fullOrders = fullOrders || !c.ordersSent;
            if (!c.ordersSent)
                c.ordersHeld.clear();
            auto orders = m_md.orderItems(user.partId, c.ordersSent ? c.seq : 0, &c.ordersHeld);
            orders += m_negotiated.items(conn, user.partId, c.ordersSent ? c.seq : 0);
            items(out, rcOrders, orders);
            c.ordersSent = true;
        } else {
            c.ordersSent = false;
        }
        if (wants.mask & wtOfferts) {
            m_negotiated.expireOffers(QTime::currentTime());
            fullOffers = fullOffers || !c.offersSent;
            if (!c.offersSent)
                c.offersHeld.clear();
            items(out, rcOffers, m_md.offerItems(user.partId, c.offersSent ? c.seq : 0, &c.offersHeld));
            c.offersSent = true;
        } else {
            c.offersSent = false;
        }
        if (wants.mask & (wtAllDeals | wtOwnDeals))
            addDeals(c, wants, user, out);
        c.seq = now;
    }

    void forget(quintptr conn) override
    {
        m_cursors.erase(conn);
        m_negotiated.forget(conn);
    }

private:
    static constexpr int kRecordBytes = 12000;
    // Records the gate signs and encrypts (each sub-record on its own) stay
    // short: one enveloped message carries at most 4096 bytes, and the
    // signature inside it adds about 400.
    static constexpr int kProtectedRecordBytes = 3072;
    struct Cursor {
        qint64 seq = 0;
        int lastDeal = -1;
        bool tapeSent = false; // the deals go out as the tape (all deals)
        QByteArray toolsSent, booksSent;
        bool ordersSent = false, offersSent = false;
        QSet<int> ordersHeld, offersHeld; // what the client holds of them
    };
    // The wanted instruments of a bitmap split into those not sent before
    // (fresh) and those sent before (known); an empty part stays empty. The
    // wanted bitmap becomes the sent one.
    static void splitWanted(int count, const QByteArray &wanted, QByteArray &sent, QByteArray &fresh,
                            QByteArray &known)
    {
        const int len = (count + 7) / 8;
        fresh = QByteArray(len, '\0');
        known = QByteArray(len, '\0');
        bool anyFresh = false, anyKnown = false;
        for (int i = 0; i < count; ++i) {
            if (!testBit(wanted, i))
                continue;
            const bool wasSent = testBit(sent, i);
            QByteArray &part = wasSent ? known : fresh;
            part[i / 8] = char(uint8_t(part[i / 8]) | (1u << (i % 8)));
            (wasSent ? anyKnown : anyFresh) = true;
        }
        sent = wanted;
        if (!anyFresh)
            fresh.clear();
        if (!anyKnown)
            known.clear();
    }

    // Trading data: all of a fresh instrument, what changed of a known one.
    void addTools(Cursor &c, const TradeWants &wants, int count, QVector<TradeRecord> &out)
    {
        QByteArray fresh, known;
        splitWanted(count, wants.issueBitmap, c.toolsSent, fresh, known);
        QVector<QByteArray> recs;
        if (!fresh.isEmpty())
            recs += m_md.toolsRecords(fresh, 0);
        if (!known.isEmpty())
            recs += m_md.toolsRecords(known, c.seq);
        items(out, rcTools, recs);
    }

    // Books: every fresh instrument's, and the known ones that changed.
    void addBooks(Cursor &c, const TradeWants &wants, int count, const TradeUser &user, QVector<TradeRecord> &out)
    {
        QByteArray fresh, known;
        splitWanted(count, wants.bookBitmap, c.booksSent, fresh, known);
        QVector<int> books;
        for (int i = 0; i < count; ++i)
            if (testBit(fresh, i))
                books << i;
        if (!known.isEmpty())
            books += m_md.booksChangedSince(known, c.seq);
        for (int i : books) {
            const bool off = m_md.isOffSystem(i);
            out.append(TradeRecord{uint8_t(off ? rcOffBook : rcOrderBook), 0, m_md.bookData(i, user.partId)});
        }
    }

    // Deals after the last one sent; the first time, after the ones the client
    // has. The tape starts again from the client's last deal of the tape when
    // it is asked for: until then only the participant's own deals went out.
    void addDeals(Cursor &c, const TradeWants &wants, const TradeUser &user, QVector<TradeRecord> &out)
    {
        if (wants.mask & wtAllDeals) {
            if (!c.tapeSent) {
                c.lastDeal = std::max(0, wants.lastDeal);
                c.tapeSent = true;
            }
            items(out, rcAllDeals, m_md.dealItems(user.partId, c.lastDeal));
        } else {
            if (c.lastDeal < 0)
                c.lastDeal = std::max(0, wants.lastOwnDeal < 0 ? wants.lastDeal : wants.lastOwnDeal);
            c.tapeSent = false;
            items(out, rcOwnDeals, m_md.ownDealItems(user.partId, c.lastDeal));
        }
        c.lastDeal = m_md.lastDealNo();
    }

    // Packs the items into sub-records of the code, each at most kRecordBytes
    // (kProtectedRecordBytes for a code the gate protects) long unless one item
    // alone is longer; an item is never split.
    static void items(QVector<TradeRecord> &out, uint8_t code, const QVector<QByteArray> &list)
    {
        const int limit = gateProtects(code) ? kProtectedRecordBytes : kRecordBytes;
        QByteArray batch;
        for (const QByteArray &it : list) {
            if (!batch.isEmpty() && batch.size() + it.size() > limit) {
                out.append(TradeRecord{code, 0, batch});
                batch.clear();
            }
            batch += it;
        }
        if (!batch.isEmpty())
            out.append(TradeRecord{code, 0, batch});
    }

    MarketData m_md;
    NegotiatedFeed m_negotiated;
    std::map<quintptr, Cursor> m_cursors;
};

} // namespace

bool TradeWants::issueWanted(int i) const { return testBit(issueBitmap, i); }
bool TradeWants::bookWanted(int i) const { return testBit(bookBitmap, i); }

struct TradeServer::Conn {
    QPointer<QTcpSocket> sock;
    QByteArray rx;
    bool loggedIn = false;
    TradeUser user;
    TradeWants wants;
    QVector<TradeRecord> outbox;
    bool initialLoadDone = false; // the initial load of this connection was queued
    bool inInitialLoad = false;   // ... and is not yet delivered to its end
    bool timeDue = false;
    bool fullOrders = false;
    bool fullOffers = false;
    qint64 lastNotice = -1;           // the last message notice this connection was told of
    qint64 lastPackageNotice = -1;    // the last package put-back it was told of
    qint64 lastPositionChange = -1;   // the last position change this connection was told of
    qint64 lastCollateralNotice = -1; // ... and the last collateral change
};

TradeServer::TradeServer(SimCore &core) : m_core(core)
{
    // The trading day's session: the same number for every log-in of the day.
    m_sessionId = int32_t(QDate::currentDate().toJulianDay() - 2400000);
    connect(&m_server, &QTcpServer::newConnection, this, &TradeServer::onNewConnection);
    m_feed = std::make_unique<MarketDataFeed>(core.db());
    if (core.config().dayDeals > 0)
        platform::warnIfFailed(fillDayDeals(core.db(), core.config().dayDeals), "filling the day's deals");
    platform::warnIfFailed(fillDealYields(core.db()), "the yields of the day's bond deals");
    if (core.config().marketMakerMs > 0) {
        m_maker = std::make_unique<MarketMaker>(core.db(), core.config().marketMakerMs);
        m_maker->start();
    }
}

TradeServer::~TradeServer()
{
    for (auto &[s, c] : m_conns) {
        if (m_feed)
            m_feed->forget(quintptr(s));
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

platform::Status TradeServer::listen(const QHostAddress &host, quint16 port)
{
    if (!m_server.listen(host, port))
        return platform::Error{1, m_server.errorString()};
    return {};
}

QByteArray TradeServer::descrambleField(const uint8_t *field)
{
    QByteArray text;
    uint8_t b = field[tradeproto::kLoginTextMax];
    for (int i = 0; i < tradeproto::kLoginTextMax; ++i) {
        if (field[i] == b)
            break;
        text += char(field[i] ^ b);
        b = uint8_t(b + field[i]);
    }
    return text;
}

void TradeServer::onNewConnection()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        auto c = std::make_unique<Conn>();
        c->sock = s;
        m_conns[s] = std::move(c);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (m_feed)
                m_feed->forget(quintptr(s));
            m_conns.erase(s);
            s->deleteLater();
        });
    }
}

void TradeServer::onReadyRead(QTcpSocket *s)
{
    auto it = m_conns.find(s);
    if (it == m_conns.end())
        return;
    Conn &c = *it->second;
    c.rx += s->readAll();
    std::size_t used = 0;
    for (;;) {
        const auto r = tradeproto::parseRequest(reinterpret_cast<const uint8_t *>(c.rx.constData()) + used,
                                                std::size_t(c.rx.size()) - used);
        if (r.state == tradeproto::ParseState::NeedMore)
            break;
        if (r.state == tradeproto::ParseState::Bad) {
            qWarning("trading server: request longer than 512 bytes, connection closed");
            s->abort();
            return;
        }
        used += r.consumed;
        handleRequest(c, r.code, r.payload);
        if (!c.sock || c.sock->state() != QAbstractSocket::ConnectedState)
            return;
    }
    c.rx.remove(0, qsizetype(used));
}

void TradeServer::handleRequest(Conn &c, uint8_t code, const QByteArray &payload)
{
    if (code == cg_Login) {
        login(c, payload);
        return;
    }
    if (!c.loggedIn) {
        // Nothing but a log-in is served before one succeeded.
        sendFrame(c, 0, true, false);
        return;
    }
    switch (code) {
    case cg_SetOrder:
    case cg_SetOffert:
        if (!m_orders)
            m_orders = std::make_unique<OrderHandler>(m_core.db());
        c.outbox.prepend(m_orders->handle(c.user, code, payload));
        sendFrame(c, 0, false, false);
        return;
    case cg_Refresh:
        sendFrame(c, 0, false, true);
        return;
    case cg_NewWin:
        dataRequest(c, payload);
        return;
    default:
        sendFrame(c, 0, false, false);
        return;
    }
}

int32_t TradeServer::checkLogin(const QByteArray &user, const QByteArray &digest, uint32_t protocol, TradeUser &out)
{
    if (protocol != kProtocolValue)
        return lrOldVersion;
    auto rows = m_core.db().query(
        "SELECT t.trader_id, t.part_id, t.digest, t.blocked, t.login_refusal, p.blocked "
        "FROM traders t JOIN participants p ON p.part_id = t.part_id WHERE lower(t.login) = lower(?)",
        {platform::fromCp1251(user)});
    if (!rows.ok() || rows.value().isEmpty())
        return lrUnknownUser;
    const auto &r = rows.value()[0];
    if (r[2].toString().toLatin1() != digest)
        return lrBadPassword;
    if (r[4].toInt() < 0)
        return r[4].toInt();
    if (r[3].toInt() != 0)
        return lrSuspended;
    if (r[5].toInt() != 0)
        return r[5].toInt() == 2 ? lrPartBlockedAdmin : lrPartBlocked;
    out.traderId = r[0].toInt();
    out.partId = r[1].toInt();
    return out.traderId;
}

void TradeServer::login(Conn &c, const QByteArray &payload)
{
    int32_t result = 0;
    TradeUser user;
    if (payload.size() == tradeproto::kLoginRequestSize) {
        const auto *p = reinterpret_cast<const uint8_t *>(payload.constData());
        result = checkLogin(descrambleField(p), descrambleField(p + tradeproto::kLoginFieldSize),
                            platform::getBE32(p + tradeproto::kLoginProtocolOffset), user);
    }
    QByteArray data;
    if (result > 0) {
        c.loggedIn = true;
        c.user = user;
        data = be32(user.traderId) + be32(user.partId) + be32(m_sessionId) +
               be32(m_feed ? m_feed->issueCount() : 0);
    } else {
        c.loggedIn = false;
        data = be32(result) + be32(0) + be32(0) + be32(0);
    }
    c.outbox.prepend(TradeRecord{rcLogin, 0, data});
    sendFrame(c, 0, true, false);
}

void TradeServer::dataRequest(Conn &c, const QByteArray &payload)
{
    if (payload.size() < tradeproto::kWantMaskSize) {
        sendFrame(c, 0, false, false);
        return;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(payload.constData());
    const uint32_t mask = platform::getBE32(p);
    int off = tradeproto::kWantMaskSize;
    const int len = m_feed ? (m_feed->issueCount() + 7) / 8 : 0;
    auto take = [&](int n) -> const uint8_t * {
        if (off + n > payload.size())
            return nullptr;
        const uint8_t *at = p + off;
        off += n;
        return at;
    };
    TradeWants w = c.wants;
    w.mask = mask;
    if (mask & wtDealsSince) {
        if (const uint8_t *d = take(tradeproto::kDealsSinceSize)) {
            w.lastOwnDeal = int32_t(platform::getBE32(d));
            w.lastDeal = int32_t(platform::getBE32(d + 4));
        }
    }
    if (mask & wtIssueBitmap) {
        if (const uint8_t *b = take(len))
            w.issueBitmap = QByteArray(reinterpret_cast<const char *>(b), len);
    }
    if (mask & wtBookBitmap) {
        if (const uint8_t *b = take(len))
            w.bookBitmap = QByteArray(reinterpret_cast<const char *>(b), len);
    }
    c.wants = w;
    if (mask & wtTime)
        c.timeDue = true;
    if ((mask & wtInitialLoad) && !c.initialLoadDone) {
        c.initialLoadDone = true;
        c.inInitialLoad = true;
        if (m_feed)
            m_feed->initialLoad(quintptr(c.sock.data()), c.user, c.wants, c.outbox);
    }
    sendFrame(c, 0, false, true);
}

QByteArray TradeServer::timeRecord() const
{
    const QByteArray t = QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss").toLatin1();
    return char(t.size()) + t;
}

void TradeServer::sendFrame(Conn &c, uint16_t state, bool nothingMore, bool allowMore)
{
    if (allowMore && !c.inInitialLoad && c.outbox.isEmpty() && m_feed) {
        bool fullOrders = false, fullOffers = false;
        m_feed->updates(quintptr(c.sock.data()), c.user, c.wants, c.outbox, fullOrders, fullOffers);
        c.fullOrders = c.fullOrders || fullOrders;
        c.fullOffers = c.fullOffers || fullOffers;
    }
    // the positions reply: every poll while the positions are wanted
    if (allowMore && c.loggedIn && !c.inInitialLoad && (c.wants.mask & wtPositions))
        c.outbox.append(TradeRecord{rcPositions, 0,
                                    takePositionBitmap(m_core.db(), c.user.partId, m_feed ? m_feed->issueCount() : 0,
                                                       c.lastPositionChange)});
    if (allowMore && c.timeDue && !c.inInitialLoad) {
        c.outbox.append(TradeRecord{rcTime, 0, timeRecord()});
        c.timeDue = false;
    }
    QByteArray payload;
    int taken = 0;
    uint8_t lastCode = 0;
    bool protectedData = false;
    while (taken < c.outbox.size()) {
        const TradeRecord &r = c.outbox[taken];
        const int size = int(sizeof(tradeproto::TTSRecordHeader)) + int(r.data.size());
        if (taken > 0 && payload.size() + size > m_frameLimit)
            break;
        // the time is the exchange's when its frame goes out, not when it was
        // asked for: behind a long tape that may be minutes later
        tradeproto::appendSubRecord(payload, r.code, r.kind, r.code == rcTime ? timeRecord() : r.data);
        lastCode = r.code;
        protectedData = protectedData || gateProtects(r.code);
        ++taken;
    }
    c.outbox.remove(0, taken);
    uint32_t change = 0;
    const bool empty = c.outbox.isEmpty();
    if (nothingMore || empty) {
        // The initial load ends on an instrument record or on a header alone.
        if (c.inInitialLoad && taken > 0 && lastCode != rcIssues && !nothingMore)
            change = 0;
        else
            change = tradeproto::sfNothingMore;
        if (change && c.inInitialLoad && !nothingMore)
            c.inInitialLoad = false;
    }
    if (c.fullOrders) {
        state |= tradeproto::ssOrdersReset;
        c.fullOrders = false;
    }
    if (c.fullOffers) {
        state |= tradeproto::ssOffersReset;
        c.fullOffers = false;
    }
    tradeproto::FrameStatus st;
    st.state = state;
    if (c.loggedIn) {
        change |= takeMessageFlags(m_core.db(), c.user.partId, c.lastNotice);
        change |= takePackageFlags(m_core.db(), c.user.traderId, c.lastPackageNotice);
        change |= takeCollateralFlags(m_core.db(), c.user.partId, c.lastCollateralNotice);
    }
    st.change = change;
    const bool compress = !protectedData && payload.size() > m_compressAbove;
    const QByteArray frame = tradeproto::encodeReplyFrame(st, payload, compress);
    c.sock->write(frame);
}

} // namespace sim
