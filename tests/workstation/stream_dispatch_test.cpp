// The main window's handling of the trading stream's events: which window
// operation each reply reaches, how transaction results are shown and sent
// back to the entry dialog, and what the server's status word opens.
#include "workstation/StreamDispatch.h"
#include "workstation/stream_feed.h"

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/TradeStream.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTcpServer>

#include <ostream>
#include <set>
#include <stdexcept>

// Readable texts in failure messages (this file only).
static void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace workstation;

namespace {

// Test stream that builds raw frames for the feed: a status header, and transaction results with a
// length-prefixed text.
class Stream : public streamtest::FeedStream {
public:
    // Sends a type-145 frame. Its 8-byte body is the FrameStatus copied in host memory order, with
    // sfNothingMore ORed into every change word given.
    int header(uint16_t state, uint32_t change)
    {
        tradeproto::FrameStatus st{state, 1, change | sfNothingMore};
        return feed(145, QByteArray(reinterpret_cast<const char *>(&st), 8), false);
    }
    // Reply 129 / 130: result, second value and the reply's own text.
    int result(uint8_t type, int32_t result, int32_t second, const QString &text = QString())
    {
        // Body layout: result as 4 big-endian bytes, second as 4 big-endian bytes, one length
        // byte, then the text in CP866. For example, result -5 gives FF FF FF FB, and "Отказ" adds
        // the byte 5 followed by 5 bytes.
        QByteArray d(8, '\0');
        platform::putBE32(reinterpret_cast<uint8_t *>(d.data()), uint32_t(result));
        platform::putBE32(reinterpret_cast<uint8_t *>(d.data()) + 4, uint32_t(second));
        const QByteArray t = platform::toCp866(text);
        d += char(t.size());
        d += t;
        return feed(type, d);
    }
    // Writable access to an instrument row, so tests can set fields such as QuoteWindowOpen that
    // the dispatcher reads.
    TIssueRec &issue(int i) { return const_cast<TIssueBuf &>(Issues())[i]; }
};

// The market windows' services: records the calls; IsOpen answers from a set.
class FakeWindows : public TMarketWindows {
public:
    // Must be set before any recording override is called, since it is dereferenced without a
    // check.
    QStringList *calls = nullptr;
    std::set<TMarketWindow> open;
    std::set<TMarketWindow> failing; // RefreshData throws

    static QString name(TMarketWindow w)
    {
        // The array is indexed by the window's enum value, so its order has to follow the
        // TMarketWindow enumerators.
        static const char *names[] = {"RalTotal", "Sh_dl", "Own_dl", "RepoP_Trans", "RepoDec_Ord", "Obes", "Fut_Pos_Own",
                                      "Fut_Pos_Cl", "PosVal", "Mess", "Mone", "Wn_cn", "Wn_Offer"};
        return QString::fromLatin1(names[int(w)]);
    }
    // The call is recorded before the throw, so a failing refresh still shows up in calls.
    void RefreshData(TMarketWindow w) override
    {
        *calls << "refresh " + name(w);
        if (failing.count(w))
            throw std::runtime_error("query failed");
    }
    bool IsOpen(TMarketWindow w) const override { return open.count(w) > 0; }
    void ApplyTotalChanges() override { *calls << "apply totals"; }
    void FillAllTotals() override { *calls << "fill totals"; }
    void PrepYieldGraph() override { *calls << "prep yield"; }
    void UpdateYieldGraph() override { *calls << "update yield"; }
    void PrepIssueGraphs() override { *calls << "prep issue graphs"; }
    void CreateForIssue(TIssueWindow, int) override {}
    void SaveQuoteTemplate(TIssueWindow, int, const QString &) override {}
    void RefreshIssue(TMarketWindow w, int32_t id) override { *calls << QStringLiteral("issue %1 %2").arg(name(w)).arg(id); }
    void FillMoney() override { *calls << "money"; }
    void FillCurrency() override { *calls << "currency"; }
    bool ChooseIssues(int, const std::set<int> &) override { return false; }
    int ExecTransferOrder(TOrderParams &) override { return mrCancel; }
    TOrderFilterChoice ExecOrderFilter(bool t, bool a) override { return {false, t, a}; }
    bool ExecSwapFilter() override { return false; }
    // Opening "TfrmMess" marks Mess as open. A later IsOpen check by the dispatcher then sees the
    // window it just asked to show.
    void ShowWindow(const QString &className) override
    {
        *calls << "show " + className;
        if (className == "TfrmMess")
            open.insert(TMarketWindow::Mess);
    }
};

// Instrument row starting from zeroed bytes. IssueId is 1000 + index, so instrument 0 is 1000, and
// the code is "ISS" followed by the index. The sector, regime and mode are chosen by the caller.
TIssueRec issueRow(int index, int32_t sector, const char *regime, char mode)
{
    TIssueRec r = zeroRow<TIssueRec>();
    r.IssueIndex = index;
    r.IssueId = 1000 + index;
    r.SectorId = sector;
    r.Mode = mode;
    r.LotSize = 1;
    r.Code.setBytes(QByteArray("ISS") + QByteArray::number(index));
    r.Regime.setBytes(regime);
    return r;
}

TToolsRec toolsRow(int index, const char *regime)
{
    TToolsRec t = zeroRow<TToolsRec>();
    t.IssueIndex = index;
    t.Regime.setBytes(regime);
    return t;
}

// Rights row for one sector: role 1, securities visible, and the trade right as asked.
TPrivRec privRow(int32_t sector, bool trade)
{
    TPrivRec p;
    p.SectorId = sector;
    p.Role = 1;
    p.TradeRight = trade ? 1 : 0;
    p.SecuritiesVisible = 1;
    return p;
}

// Instruments of the session: 0 securities "t4", 1 securities in auction
// "a1", 2 the only futures contract, 3 off-system (no rights: inactive).
class StreamDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // WsSession and OrderParams are global, so they are cleared both here and in TearDown to
        // keep tests independent.
        ClearGlobalData();
        OrderParams = TOrderParams();
        // The dispatcher reads the delete-into-package option through this pointer, so cases
        // switch it by changing the fixture's bool.
        SetDeleteToPackageSetting(&deleteIntoPackage);
        // Trading rights exist only for sectors 1 and 3. Instrument 3 is in sector 19, which has
        // no rights, and that makes it inactive.
        WsSession.PrivTable = {privRow(1, true), privRow(3, true)};
        // Code -5 carries two texts, one under "add" and one under "del". The result tests show
        // which catalogue each kind of command uses.
        WsSession.ErrorList.Add(-5, "add", QStringLiteral("Недостаточно средств"));
        WsSession.ErrorList.Add(-5, "del", QStringLiteral("Заявка не найдена"));

        // Port 0 lets the system pick a free port, which is then handed to SetGates.
        ASSERT_TRUE(peer.listen(QHostAddress("127.0.0.1"), 0));
        ASSERT_TRUE(s.SetGates({"127.0.0.1"}, peer.serverPort()).ok());
        ASSERT_TRUE(s.Connect());
        ASSERT_EQ(s.login(4), 0);
        ASSERT_EQ(s.feed(149, encodeIssue(issueRow(0, 1, "t4", 'p')) + encodeIssue(issueRow(1, 1, "a1", 'p')) +
                                  encodeIssue(issueRow(2, 3, "t0", 'g')) + encodeIssue(issueRow(3, 19, "t1", 'z'))),
                  0);

        windows.calls = &calls;
        d.SetMarketWindows(&windows);
        d.BindStreamEvents();
        d.PanelTCP = &panelTcp;
        for (int i = 0; i < 3; ++i)
            d.StatusPanel[i] = &panels[i];
        // Factory returning a callback that appends the given label to calls, so the order of hook
        // calls can be compared as a list.
        auto record = [this](const QString &what) { return [this, what] { calls << what; }; };
        d.ApplyOwnOrders = record("own orders");
        d.ApplyBunchOrders = record("bunch orders");
        d.ApplySwapOrders = record("swap orders");
        d.ApplyOffers = record("offers");
        d.WriteOrdersExport = record("orders export");
        d.WriteTotalsExport = record("totals export");
        d.WriteAllDealsExport = record("all deals export");
        d.WriteOwnDealsExport = record("own deals export");
        d.LoadExtFirms = record("ext firms");
        d.LoadDeponents = record("deponents");
        d.RefreshQuoteWindow = [this](int i) { calls << QStringLiteral("quote %1").arg(i); };
        d.RefreshOffQuoteWindow = [this](int i) { calls << QStringLiteral("off quote %1").arg(i); };
        d.WritePriceFile = [this](int i) { calls << QStringLiteral("price file %1").arg(i); };
        d.RefreshIssueLists = [this](int i) { calls << QStringLiteral("issue lists %1").arg(i); };
        d.OnInitialLoadEnd = [this](int32_t a, int32_t b) { calls << QStringLiteral("load end %1 %2").arg(a).arg(b); };
        // The volume is read from OrderParams at the moment of the call. Tests can thus see the
        // volume the dispatcher wrote just before reopening the entry dialog.
        d.EnterOrderHook = [this](int32_t id, bool keep, int kind, char letter) {
            calls << QStringLiteral("enter %1 %2 %3 %4 volume %5")
                         .arg(id)
                         .arg(keep)
                         .arg(kind)
                         .arg(QChar(letter))
                         .arg(OrderParams.Volume);
        };
        // Replays the end of the initial load, then clears calls so that the setup's own hook
        // calls never reach a test's expectations.
        d.OnStreamData(149, -1, 4);
        calls.clear();
    }
    void TearDown() override
    {
        ClearGlobalData();
        OrderParams = TOrderParams();
        // The pointer is detached because the bool it points to is a fixture member that is about
        // to be destroyed.
        SetDeleteToPackageSetting(nullptr);
    }

    // The transaction the sender handed over last.
    void sentOrder(int32_t number, int index, char side = 'B', char op = 0, bool silent = false)
    {
        // Fills the sender's record of the last order, which a following result is matched
        // against. It also sets the silent flag and marks a result as pending.
        TSentOrder &t = s.SentOrder();
        t = TSentOrder();
        t.OrderNo = number;
        t.IssueIndex = index;
        t.Side = side;
        t.OrderType = 'S';
        t.Kind = 'p';
        t.LimitLetter = 'l';
        t.Operation = op;
        s.SetSilentTx(silent);
        s.SetTxResultPending(true);
    }
    void sentOffer(int32_t number, int index, int32_t partner, bool silent)
    {
        TSentOffer &t = s.SentOffer();
        t = TSentOffer();
        t.OrderNo = number;
        t.IssueIndex = index;
        t.Addressee = partner;
        t.Kind = 'z';
        s.SetSilentTx(silent);
        s.SetTxResultPending(true);
    }
    // Lets the posted result handlers run.
    static void runPosted() { QCoreApplication::processEvents(); }

    QTcpServer peer;
    Stream s;
    QStringList calls;
    FakeWindows windows;
    // Declared after s, so s is built first and destroyed last, and outlives the dispatcher that
    // keeps its address.
    TStreamDispatcher d{&s};
    QLabel panelTcp;
    QLabel panels[3];
    testsupport::BoxRecorder boxes;
    bool deleteIntoPackage = false; // "&Удалять в пакет"
};

} // namespace

TEST_F(StreamDispatchTest, RepliesReachTheirWindows)
{
    struct Case {
        const char *name;
        std::function<void()> act;
        QStringList expected;
    };
    // The cases share one fixture and run in order. The null ApplySwapOrders set by the second
    // case stays for the remaining ones, none of which need it.
    const std::vector<Case> cases = {
        {"orders reply", [&] { WsSession.ExportSettings.Orders = true; d.OnStreamData(136, 0, 0); }, {"own orders", "bunch orders", "swap orders", "orders export"}},
        {"orders reply, export off, swap window closed",
         [&] { d.ApplySwapOrders = nullptr; d.OnStreamData(136, 0, 0); },
         {"own orders", "bunch orders"}},
        {"offers reply", [&] { d.OnStreamData(137, 0, 0); }, {"offers"}},
        {"book of an instrument without a quote window", [&] { d.OnStreamData(138, 0, 3); }, {}},
        {"book with a quote window and its price file",
         [&] {
             // The quote-window flag on instrument 0, price-file export and the price-file bit for
             // id 1000 together make a book reply refresh the quote window and write its price
             // file.
             s.issue(0).QuoteWindowOpen = 1;
             WsSession.ExportSettings.PriceFiles = true;
             WsSession.IssFilter.SetBit(1000, fbPriceFiles, true);
             d.OnStreamData(138, 0, 3);
         },
         {"quote 0", "price file 0"}},
        {"book of an instrument outside the price files",
         [&] { WsSession.ExportSettings.PriceFiles = true; d.OnStreamData(138, 1, 3); },
         {}},
        {"off-system quotes", [&] { s.issue(3).QuoteWindowOpen = 1; d.OnStreamData(139, 3, 2); }, {"off quote 3"}},
        {"trading data",
         [&] {
             // With RalTotal open and totals export on, one tools row gives totals, export and
             // yield graph in that order.
             windows.open = {TMarketWindow::RalTotal};
             WsSession.ExportSettings.Totals = true;
             ASSERT_EQ(s.feed(140, encodeTools(toolsRow(0, "t4"))), 0);
         },
         {"apply totals", "totals export", "update yield"}},
        {"deals",
         [&] {
             windows.open = {TMarketWindow::Sh_dl, TMarketWindow::RepoDec_Ord};
             // The chart bit on id 1001 (instrument 1) is what adds "prep issue graphs" to the
             // deal refreshes.
             WsSession.IssFilter.SetBit(1001, fbCharts, true);
             WsSession.ExportSettings.AllDeals = WsSession.ExportSettings.OwnDeals = true;
             d.OnStreamData(141, 0, 0);
         },
         {"refresh Sh_dl", "refresh RepoDec_Ord", "prep issue graphs", "all deals export", "own deals export"}},
        {"own deals, no chart instrument",
         [&] { windows.open = {TMarketWindow::Own_dl}; d.OnStreamData(142, 0, 0); },
         {"refresh Own_dl"}},
        {"end of the initial load", [&] { d.OnStreamData(149, -1, 4); }, {"load end -1 4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Open windows, export switches, filter bits and quote flags are reset before each case,
        // so each expectation lists only that case's calls.
        calls.clear();
        windows.open.clear();
        WsSession.ExportSettings = TExportSettings();
        WsSession.IssFilter.Clear();
        for (int i = 0; i < 4; ++i)
            s.issue(i).QuoteWindowOpen = 0;
        c.act();
        EXPECT_EQ(calls, c.expected);
    }
    // No reply in the table may raise a message box.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StreamDispatchTest, StatusBarFollowsRequestsTimeAndText)
{
    const QColor face = QApplication::palette().color(QPalette::Button);
    // A sent refresh paints the TCP panel red until the next header frame arrives, which brings
    // back the button colour.
    s.OnSent(cg_Refresh);
    EXPECT_EQ(panelTcp.palette().color(QPalette::Window), QColor(Qt::red));
    ASSERT_EQ(s.header(0, 0), 0);
    EXPECT_EQ(panelTcp.palette().color(QPalette::Window), face);

    s.OnStatusText(QStringLiteral("Соединение установлено"));
    EXPECT_EQ(panels[1].text(), QStringLiteral("Соединение установлено"));

    // A zero server time prints as 30-12-1899, the date that day 0 counts from.
    d.OnStreamData(143, 0, 0); // the server clock before any time reply: day 0
    EXPECT_EQ(panels[2].text(), QStringLiteral("30-12-1899 00:00:00"));
}

TEST_F(StreamDispatchTest, TradingDataWithoutRowsChangesNothing)
{
    windows.open = {TMarketWindow::RalTotal};
    WsSession.ExportSettings.Totals = true;
    // Index -1 carries no rows: even with the totals window open and export on, no call is made.
    d.OnStreamData(140, -1, 0);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(StreamDispatchTest, RegimeLetterChangeUpdatesTheEntryLists)
{
    // A securities instrument moves from the main regime into the auction.
    ASSERT_EQ(s.feed(140, encodeTools(toolsRow(0, "a2"))), 0);
    // The letter changed from 't' to 'a', so the entry lists of instrument 0 are refreshed and the
    // new regime is stored.
    EXPECT_TRUE(calls.contains("issue lists 0"));
    EXPECT_EQ(s.Issues()[0].Regime.bytes(), "a2");

    // Same letter, another digit: the lists stay; an inactive instrument is
    // never listed.
    calls.clear();
    // Instrument 0 goes from "a2" to "a3", the same letter. Instrument 3 does change letter, but
    // it is inactive, so neither row refreshes the lists.
    ASSERT_EQ(s.feed(140, encodeTools(toolsRow(0, "a3")) + encodeTools(toolsRow(3, "a1"))), 0);
    EXPECT_FALSE(calls.join(',').contains("issue lists"));
}

TEST_F(StreamDispatchTest, OrderResultTexts)
{
    struct Case {
        const char *name;
        int32_t code;
        char op;
        int32_t result, second;
        QString replyText;
        QStringList expected;
    };
    const QString add = QStringLiteral("Недостаточно средств"), del = QStringLiteral("Заявка не найдена");
    // A non-empty reply text wins over the catalogue. Otherwise new orders, changes ('M') and
    // command -2000 use the "add" text, while withdrawals ('D'), -12 and -1010 use the "del" text.
    // A withdrawal whose result equals its own order number means the order has left the queue.
    // -1000 complains only for result -1, and -4000 shows nothing.
    const std::vector<Case> cases = {
        {"new order refused with the server's text", 0, 0, -5, 0, QStringLiteral("Нет денег"), {"Нет денег"}},
        {"new order refused, catalogue", 0, 0, -5, 0, {}, {add}},
        {"change refused, catalogue of additions", 77, 'M', -5, 0, {}, {add}},
        {"command -2000 refused", -2000, 0, -5, 0, {}, {add}},
        {"withdrawal refused, catalogue of deletions", 77, 'D', -5, 0, {}, {del}},
        {"group command refused", -12, 0, -5, 0, {}, {del}},
        {"group command done", -12, 0, 3, 0, {}, {}},
        {"withdrawal of an order no longer queued", 77, 'D', 77, 0, {}, {QStringLiteral("Заявки нет в очереди !")}},
        {"trader not disconnected", -1000, 0, -1, 0, {}, {QStringLiteral("Отключить пользователя не удалось !")}},
        {"disconnection, other code", -1000, 0, -2, 0, {}, {}},
        {"message acknowledged", -4000, 0, -5, 0, {}, {}},
        {"new order accepted", 0, 0, 55, 10, {}, {}},
        {"other command refused", -1010, 0, -5, 0, {}, {del}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        calls.clear();
        s.SetTxResultPending(true);
        TTxResult r;
        r.Code = c.code;
        r.Operation = c.op;
        r.Result = c.result;
        r.Second = c.second;
        r.ReplyText = c.replyText;
        r.IssueIndex = 1;
        r.IssueId = 1001;
        r.RegimeLetter = 'a';
        d.OnOrderResult(r);
        EXPECT_EQ(boxes.texts(), c.expected);
        for (const auto &b : boxes.boxes)
            EXPECT_EQ(b.caption, QStringLiteral("Внимание"));
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_FALSE(s.TxResultPending());
    }
}

TEST_F(StreamDispatchTest, RefusedNewOrderGoesBackToTheEntryDialog)
{
    struct Case {
        const char *name;
        int index;
        char side;
        QString expected; // empty: the dialog is not opened again
    };
    const std::vector<Case> cases = {
        {"main regime", 0, 'B', "enter 1000 1 0 p volume 40"},
        {"auction regime", 1, 'B', ""},
        {"swap order in the auction regime", 1, 'W', "enter 1001 1 2 p volume 40"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        boxes.boxes.clear();
        OrderParams = TOrderParams();
        OrderParams.IssueId = 1000 + c.index;
        OrderParams.Price = 101.5;
        OrderParams.Volume = 100;
        // The refusal's second value, 40, replaces the requested volume of 100, while the price is
        // kept. This happens whether or not the dialog reopens. A 'B' order reopens only in the
        // main regime (kind 0), while a swap order 'W' reopens in the auction regime with kind 2.
        sentOrder(0, c.index, c.side);
        ASSERT_EQ(s.result(129, -5, 40, QStringLiteral("Отказ")), 0);
        EXPECT_TRUE(boxes.boxes.empty()) << "shown outside the reply handling";
        runPosted();
        EXPECT_EQ(boxes.texts(), QStringList{"Отказ"});
        EXPECT_EQ(calls, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
        EXPECT_EQ(OrderParams.Volume, 40);
        EXPECT_EQ(OrderParams.Price, 101.5);
    }
}

TEST_F(StreamDispatchTest, ChangeByWithdrawalReopensTheRemainder)
{
    // The own-orders window filled the record and withdrew the order silently.
    OrderParams.IssueId = 1000;
    OrderParams.Price = 99;
    OrderParams.Kind = 'p';
    // A silent 'U' withdrawal whose result equals its own number 77, with remainder 30, reopens
    // entry for the remainder without any box.
    sentOrder(77, 0, 'B', 'U', true);
    ASSERT_EQ(s.result(129, 77, 30), 0);
    runPosted();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(calls, QStringList{"enter 1000 1 0 p volume 30"});
    EXPECT_FALSE(s.TxResultPending());

    // A plain withdrawal with a remainder raises no result at all.
    calls.clear();
    sentOrder(78, 0, 'B', 'D', false);
    // The same result for a non-silent 'D' withdrawal produces neither a box nor a hook call.
    ASSERT_EQ(s.result(129, 78, 30), 0);
    runPosted();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StreamDispatchTest, OffertResults)
{
    struct Case {
        const char *name;
        int32_t number;
        int32_t partner;
        bool silent;
        int32_t result, second;
        QStringList boxes;
        QString entry;
    };
    const QString add = QStringLiteral("Недостаточно средств"), del = QStringLiteral("Заявка не найдена");
    // For offers the catalogue is always used, even though every reply carries a server text. A
    // silent change reopens entry for instrument 3 (id 1003) with the remainder 8, using kind 1
    // when the offer was addressed to a partner and kind 0 otherwise.
    const std::vector<Case> cases = {
        {"new offer refused: catalogue, not the reply's text", 0, 5, false, -5, 0, {add}, ""},
        {"withdrawal of all refused", -1, 0, false, -5, 0, {del}, ""},
        {"withdrawal refused", 12, 0, false, -5, 0, {del}, ""},
        {"withdrawal of an offer no longer queued", 12, 0, false, 12, 0, {QStringLiteral("Заявки нет в очереди !")}, ""},
        {"change: the remainder back to the order dialog", 12, 0, true, 12, 8, {}, "enter 1003 1 0 z volume 8"},
        {"change of an addressed offer", 12, 5, true, 12, 8, {}, "enter 1003 1 1 z volume 8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        boxes.boxes.clear();
        OrderParams = TOrderParams();
        OrderParams.Kind = 'z';
        sentOffer(c.number, 3, c.partner, c.silent);
        ASSERT_EQ(s.result(130, c.result, c.second, QStringLiteral("Текст сервера")), 0);
        runPosted();
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(calls, c.entry.isEmpty() ? QStringList() : QStringList{c.entry});
        EXPECT_FALSE(s.TxResultPending());
    }
}

TEST_F(StreamDispatchTest, EachResultShowsItsOwnTransaction)
{
    // A refused new order and, before its result is shown, a withdrawal whose
    // order was no longer queued.
    OrderParams.IssueId = 1000;
    OrderParams.Kind = 'p';
    sentOrder(0, 0);
    ASSERT_EQ(s.result(129, -5, 40, QStringLiteral("Первая отклонена")), 0);
    const TOrderParams firstRecord = OrderParams;
    OrderParams = TOrderParams();
    OrderParams.IssueId = 1001;
    sentOrder(77, 1, 'B', 'D');
    ASSERT_EQ(s.result(129, 77, 0), 0);
    EXPECT_TRUE(boxes.boxes.empty());

    runPosted();
    // Each posted result shows its own text in the order received. Only the refused new order
    // reopens entry, and it does so with its own volume of 40 and with OrderParams set back to the
    // first record's instrument.
    EXPECT_EQ(boxes.texts(), (QStringList{"Первая отклонена", "Заявки нет в очереди !"}));
    EXPECT_EQ(calls, QStringList{"enter 1000 1 0 p volume 40"});
    EXPECT_EQ(OrderParams.IssueId, firstRecord.IssueId);
}

TEST_F(StreamDispatchTest, ServerStatusOpensAndRefreshesWindows)
{
    struct Case {
        const char *name;
        std::set<TMarketWindow> open;
        uint16_t state;
        uint32_t change;
        std::function<void()> setup;
        QStringList calls;
        QString panel0;
        QStringList boxes;
    };
    const QString arrived = QStringLiteral("ПРИШЛО СООБЩЕНИЕ");
    // Panel 0 is reset to "-" in every case. A message that arrives while the messages window is
    // closed writes the arrival text there, while cases that show or refresh the window clear it,
    // and other cases leave "-". A failing refresh is recorded but raises no box. The package is
    // refreshed only with delete-into-package on and no package being sent. External firms load
    // only with trading rights in sector 26.
    const std::vector<Case> cases = {
        {"message, messages window closed", {}, 0, 0x20000, {}, {}, arrived, {}},
        {"message to be shown, window closed", {}, 0, 0x20000 | 0x400000, {}, {"show TfrmMess", "refresh Mess"}, "", {}},
        {"message, window open", {TMarketWindow::Mess}, 0, 0x20000, {}, {"refresh Mess"}, "", {}},
        {"message, window failing to refresh", {TMarketWindow::Mess}, 0, 0x20000, [&] { windows.failing = {TMarketWindow::Mess}; }, {"refresh Mess"}, "", {}},
        {"money and currency, money window open", {TMarketWindow::Mone}, 0, 0x10000 | 0x80000, {}, {"money", "currency"}, "-", {}},
        {"money, window closed", {}, 0, 0x10000, {}, {}, "-", {}},
        {"currency positions", {TMarketWindow::PosVal}, 0, 0x8000, {}, {"refresh PosVal"}, "-", {}},
        {"package deleting into it", {}, 0, 0x40000, [&] { deleteIntoPackage = true; }, {"package"}, "-", {}},
        {"package while it sends", {}, 0, 0x40000, [&] { deleteIntoPackage = true; d.PackageSending = true; }, {}, "-", {}},
        {"package without deleting into it", {}, 0, 0x40000, {}, {}, "-", {}},
        {"reference lists without the currency sector", {}, 0, 0x4000, {}, {"deponents"}, "-", {}},
        {"reference lists with trading in sector 26", {}, 0, 0x4000, [&] { WsSession.PrivTable.push_back(privRow(26, true)); }, {"ext firms", "deponents"}, "-", {}},
        {"orders forbidden", {}, 0x0001, 0, {}, {}, "-", {QStringLiteral("Постановка заявок запрещена !")}},
        {"order queue full", {}, 0x0040, 0, {}, {}, "-", {QStringLiteral("Обратитесь к администратору ! Слишком много заявок в очереди !")}},
        {"off-system queue full", {}, 0x0080, 0, {}, {}, "-", {QStringLiteral("Обратитесь к администратору ! Слишком много внебиржевых заявок в очереди !")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(s.header(0, 0), 0); // clears the queue-full marks
        calls.clear();
        boxes.boxes.clear();
        windows.open = c.open;
        windows.failing.clear();
        deleteIntoPackage = false;
        d.PackageSending = false;
        // RefreshPackage is set again in each case so the package refresh is recorded under one
        // fixed label.
        d.RefreshPackage = [this] { calls << "package"; };
        WsSession.PrivTable = {privRow(1, true), privRow(3, true)};
        panels[0].setText("-");
        if (c.setup)
            c.setup();
        ASSERT_EQ(s.header(c.state, c.change), 0);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(panels[0].text(), c.panel0);
        EXPECT_EQ(boxes.texts(), c.boxes);
    }
}

TEST_F(StreamDispatchTest, PositionsRefresh)
{
    // A type-144 frame with one byte whose bits mark instruments with changed positions. Bit 0 is
    // instrument 0 and bit 2 is instrument 2, the futures contract.
    auto positions = [&](uint8_t bits) { ASSERT_EQ(s.feed(144, QByteArray(1, char(bits))), 0); };
    windows.open = {TMarketWindow::Obes, TMarketWindow::Fut_Pos_Own, TMarketWindow::Fut_Pos_Cl};

    // A window opened since the last reply reads everything once.
    d.CollateralRefreshPending = 1;
    // A pending full refresh reads Obes once and resets the counter. Bit 0 still stays marked
    // afterwards.
    positions(0x01);
    EXPECT_EQ(calls, QStringList{"refresh Obes"});
    EXPECT_EQ(d.CollateralRefreshPending, 0);
    EXPECT_TRUE(s.PositionChanged(0));

    // The only futures contract changed, so the whole futures sector did;
    // the securities collateral row of instrument 0 is read again.
    calls.clear();
    // Bit 2 refreshes both futures windows. The bit 0 left from the previous reply then reads Obes
    // for id 1000, after which every bit is cleared.
    positions(0x04);
    EXPECT_EQ(calls, (QStringList{"refresh Fut_Pos_Own", "refresh Fut_Pos_Cl", "issue Obes 1000"}));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(s.PositionChanged(i)) << i;

    // An error in the first futures window skips the second and is not
    // passed on; the bits wait for the next reply.
    calls.clear();
    windows.failing = {TMarketWindow::Fut_Pos_Own};
    positions(0x04);
    // The throw stops the futures step before Fut_Pos_Cl and before any Obes row, and bit 2 stays
    // set for the next reply.
    EXPECT_EQ(calls, QStringList{"refresh Fut_Pos_Own"});
    EXPECT_TRUE(s.PositionChanged(2));

    // Without the securities-collateral right an instrument is only cleared.
    calls.clear();
    windows.failing.clear();
    WsSession.PrivTable = {privRow(3, true)};
    WsSession.PrivTable[0].SecuritiesVisible = 0;
    // Bit 2 left over from the failure refreshes both futures windows. Bit 0 is cleared without an
    // Obes call, because sector 1, which holds instrument 0, now has no rights row.
    positions(0x01);
    EXPECT_EQ(calls, (QStringList{"refresh Fut_Pos_Own", "refresh Fut_Pos_Cl"}));
    EXPECT_FALSE(s.PositionChanged(0));
}
