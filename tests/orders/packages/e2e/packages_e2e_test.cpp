// The draft package windows and the quota window against the simulated
// exchange: drafts stored, changed, deleted and posted; the exchange keeps
// each trader's package to its owner; DBF files round-trip; auction drafts
// go through the quota check.
#include "orders/packages/NOrder_a.h"
#include "orders/packages/Order_t.h"
#include "orders/packages/package_dbf.h"

#include "orders/e2e/trader_session_fixture.h"

#include "sim/sim_db.h"
#include "support/python.h"
#include "support/qtry_gtest.h"
#include "workstation/OrderSender.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QCheckBox>
#include <QFocusEvent>

#include <functional>
#include <optional>

using namespace workstation;

namespace {

// Fixture that opens the trading package window on the session of trader 101 before each test. The
// windows are held through QPointer, so a test can see when closing has deleted one. The tests
// steer the modal dialog and the file chooser through the members fill and file, and read message
// boxes from the base fixture's boxes list.
class PackagesE2E : public orderstest::TraderSessionFixture {
protected:
    // The steps run in order. The base session comes first, then a dispatcher bound to its stream,
    // then the window that points into that dispatcher. RefreshData is called last, so every test
    // starts with the stored drafts of trader 101 already in the grid.
    void SetUp() override
    {
        TraderSessionFixture::SetUp();
        // Everything below uses stream and conn from the base fixture, so a fatal failure there
        // ends setup here.
        if (HasFatalFailure())
            return;
        dispatcher = std::make_unique<TStreamDispatcher>(stream.get());
        dispatcher->BindStreamEvents();
        trade = CreateForm<orders::TfrmOrde_T>(nullptr);
        // The window keeps a pointer into the dispatcher, so the dispatcher must outlive it;
        // TearDown deletes the windows before it resets the dispatcher.
        trade->PackageSending = &dispatcher->PackageSending;
        trade->Connection = conn.get();
        // Each time the window shows its order dialog, this counts the call and returns the result
        // of fill. With no fill set it returns mrCancel, so the window stores nothing.
        trade->ShowDialog = [this](bool) {
            ++dialogShown;
            return fill ? fill() : int(mrCancel);
        };
        trade->ChooseFile = [this](bool, const QString &) { return file; };
        trade->show();
        trade->RefreshData();
    }
    // Teardown order matters: the windows first, then the dispatcher they point into, then the
    // session.
    void TearDown() override
    {
        // A window that closing has already freed leaves its QPointer null, and deleting null does
        // nothing.
        delete trade.data();
        delete auction.data();
        delete quota.data();
        dispatcher.reset();
        TraderSessionFixture::TearDown();
    }
    // Returns the first column of the first row as an int. A NULL result, such as MAX over no
    // rows, converts to 0.
    int count(const QString &sql, const QVector<QVariant> &bind = {}) { return db(sql, bind).value(0).value(0).toInt(); }
    // The grid row of a draft id (-1: none).
    int rowOf(orders::TfrmOrde_T *w, int32_t id)
    {
        // Scans the top-level grid rows in a straight line and compares each row's Data with the
        // draft id.
        for (int i = 0; i < w->Rows->TopCount(); ++i)
            if (w->Rows->Top(i)->Data == id)
                return i;
        return -1;
    }
    // Makes the draft's row both current and the only selected row. Posting goes by the selection,
    // and a row that is only current posts nothing, as the test on posting without a selected row
    // shows. A failed ASSERT here returns only from this helper.
    void select(int32_t id)
    {
        const int r = rowOf(trade, id);
        ASSERT_GE(r, 0) << id;
        const QModelIndex at = trade->Rows->IndexOf(trade->Rows->Top(r));
        trade->ElTree->setCurrentIndex(at);
        trade->ElTree->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // This is the highest draft id of any trader, so it names a draft just added only while no
    // other insert has come after it.
    int32_t lastDraft() { return count("SELECT MAX(draft_id) FROM trade_book"); }

    std::unique_ptr<TStreamDispatcher> dispatcher;
    QPointer<orders::TfrmOrde_T> trade;
    QPointer<orders::TfrmOrde_A> auction;
    QPointer<orders::TQvot> quota;
    // Hook run by the window's ShowDialog; it fills OrderParams and returns the dialog result.
    std::function<int()> fill;
    int dialogShown = 0;
    // Path handed back by ChooseFile for export and import.
    QString file;
};

// The dBASE file as an independent reader (python3) sees it: the header line
// (the record count, the header and record lengths, each field as
// NAME, type, length.decimals; with the version byte and the code-page mark in
// front when withVersion), then one line per record, its fields split by '|'.
// Nothing when python3 is not installed.
std::optional<QStringList> readDbf(const QString &file, bool withVersion)
{
    // With python3 missing, nullopt makes the callers skip their reader checks instead of failing.
    const QString python = testsupport::python3();
    if (python.isEmpty())
        return std::nullopt;
    // The header is unpacked little-endian: the version byte, three date bytes, a 32-bit record
    // count, then 16-bit header and record lengths. Field descriptors are 32 bytes each, start at
    // offset 32 and run until the 0x0D terminator. Each record starts with one flag byte, which is
    // why off starts at 1, and its text fields are decoded as cp866 and stripped.
    const char *script = R"(import struct, sys
b = open(sys.argv[1], 'rb').read()
ver, yy, mm, dd, n, hlen, rlen = struct.unpack('<BBBBIHH', b[:12])
fields, pos = [], 32
while b[pos] != 0x0D:
    fields.append((b[pos:pos + 11].split(b'\0')[0].decode(), chr(b[pos + 11]), b[pos + 16], b[pos + 17]))
    pos += 32
head = [n, hlen, rlen]
if sys.argv[2:] == ['version']:
    head = [hex(ver), b[29]] + head
print(*head, ' '.join('%s%s%d.%d' % f for f in fields))
for i in range(n):
    rec, off, out = b[hlen + i * rlen:hlen + (i + 1) * rlen], 1, []
    for f in fields:
        out.append(rec[off:off + f[2]].decode('cp866').strip())
        off += f[2]
    print('|'.join(out))
)";
    QProcess p;
    // The script reads the file path as sys.argv[1]; the extra "version" argument becomes
    // sys.argv[2] and adds the version and code-page columns.
    QStringList args{"-c", script, file};
    if (withVersion)
        args << "version";
    p.start(python, args);
    // as long as it takes: the test's own timeout bounds a busy machine
    if (!p.waitForFinished(-1)) {
        ADD_FAILURE() << "python3 did not finish";
        // An empty list rather than nullopt: the caller's line-count assertion then fails instead
        // of being skipped.
        return QStringList();
    }
    // SkipEmptyParts drops the empty piece after the final newline, so a file with two records
    // gives exactly three lines.
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(PackagesE2E, DraftsAreAddedChangedDeletedAndCheckedBeforeStoring)
{
    // The fixture holds two drafts for trader 101; on failure the message lists the rows the
    // window skipped.
    ASSERT_EQ(trade->Rows->TopCount(), 2) << trade->Skipped().join('|').toStdString();
    EXPECT_EQ(trade->windowTitle(), QStringLiteral("Пакет заявок на торги : 2"));

    // A zero price is refused and the dialog shown again; the comment
    // reaches the exchange as a value, quotes and all.
    int attempt = 0;
    // On the first call attempt becomes 1 and the price 0 is refused, so the window shows the
    // dialog again. The second call gives 97.25, which is stored, so dialogShown ends at 2.
    fill = [&] {
        OrderParams.IssueId = 1009;
        OrderParams.Side = 'B';
        OrderParams.Price = ++attempt == 1 ? 0 : 97.25;
        OrderParams.Volume = 4;
        OrderParams.OrderType = 'S';
        OrderParams.Comment = QStringLiteral("a\"b\"); delete");
        OrderParams.MoneyAccountId = 1;
        return int(mrOk);
    };
    QTest::mouseClick(trade->Button1, Qt::LeftButton);
    EXPECT_EQ(dialogShown, 2);
    EXPECT_TRUE(boxes.contains(QStringLiteral("Недопустимые параметры заявки!"))) << boxes.join('|').toStdString();
    // Read right after the add, so the highest draft id is the draft just stored.
    const int32_t id = lastDraft();
    auto row = db("SELECT comm, price, vol, sm, trader_id FROM trade_book WHERE draft_id = ?", {id});
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0][0].toString(), QStringLiteral("a\"b\"); delete"));
    EXPECT_DOUBLE_EQ(row[0][1].toDouble(), 97.25);
    // Only price and volume were entered, so the amount column stays NULL.
    EXPECT_TRUE(row[0][3].isNull()); // no amount
    // The draft belongs to the session's trader, 101, whatever the dialog held.
    EXPECT_EQ(row[0][4].toInt(), 101);
    ASSERT_GE(rowOf(trade, id), 0);
    EXPECT_EQ(trade->windowTitle(), QStringLiteral("Пакет заявок на торги : 3"));

    // Changed through the dialog, the same draft stays selected.
    select(id);
    // Only price and volume change here; the rest of OrderParams is left as the window prepared it
    // for the change.
    fill = [] {
        OrderParams.Price = 99;
        OrderParams.Volume = 7;
        return int(mrOk);
    };
    // Button3 changes the selected draft through the dialog. The check after it shows that the
    // same draft is still current once the grid is reread.
    QTest::mouseClick(trade->Button3, Qt::LeftButton);
    row = db("SELECT price, vol FROM trade_book WHERE draft_id = ?", {id});
    EXPECT_DOUBLE_EQ(row[0][0].toDouble(), 99);
    EXPECT_DOUBLE_EQ(row[0][1].toDouble(), 7);
    EXPECT_EQ(trade->Rows->Top(trade->ElTree->currentIndex().row())->Data, id);

    // The draft is selected again before Button2 deletes it.
    select(id);
    QTest::mouseClick(trade->Button2, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trade_book WHERE draft_id = ?", {id}), 0);
    EXPECT_EQ(rowOf(trade, id), -1);

    // Button5 empties trader 101's package, and export then has nothing to write.
    QTest::mouseClick(trade->Button5, Qt::LeftButton);
    EXPECT_EQ(trade->Rows->TopCount(), 0);
    EXPECT_FALSE(trade->Button9->isEnabled()); // nothing to export
    // the other trader's package is not touched by "Удалить все"
    EXPECT_EQ(count("SELECT COUNT(*) FROM trade_book WHERE trader_id = 201"), 1);
}

TEST_F(PackagesE2E, AnotherTradersDraftIsNeitherShownNorChangedNorDeleted)
{
    // The fixture's single draft of trader 201.
    const int32_t foreign = count("SELECT draft_id FROM trade_book WHERE trader_id = 201");
    ASSERT_GT(foreign, 0);
    EXPECT_EQ(rowOf(trade, foreign), -1);
    // The package of trader3 asked for by name still gives the session's own.
    xlink::TZAQQuery q;
    q.SetDODConnection(conn.get());
    q.SetSQL("execute procedure v2_show_paket(:im, :dl)");
    q.ParamByName("im").SetAsInteger(201);
    q.ParamByName("dl").SetAsInteger(2);
    q.Open();
    // Column 2 of each returned draft holds the trader id, and it must be the session's 101 even
    // though 201 was asked for.
    for (auto &d : orders::ReadDrafts(q))
        EXPECT_EQ(d.Int(2), 101);

    orders::TTradeBookCall change;
    // Mode 7 changes a draft, with TrId naming the draft; the exchange must refuse it and report
    // an error text.
    change.Mode = 7;
    change.IId = 1002;
    change.TrId = foreign;
    change.Typ = "S";
    change.Pr = "1";
    change.Vol = 1;
    QString error;
    EXPECT_FALSE(orders::RunTradeBook(conn.get(), change, &error));
    EXPECT_FALSE(error.isEmpty());
    orders::TTradeBookCall del;
    // Modes 2 and 4 each delete by the draft id carried in IId. Both must be refused for a draft
    // of another trader.
    del.Mode = 2;
    del.IId = foreign;
    EXPECT_FALSE(orders::RunTradeBook(conn.get(), del));
    del.Mode = 4;
    EXPECT_FALSE(orders::RunTradeBook(conn.get(), del));
    // The foreign draft keeps its fixture values, price 250 and side B, after all three refused
    // calls.
    auto row = db("SELECT price, vol, side FROM trade_book WHERE draft_id = ?", {foreign});
    ASSERT_EQ(row.size(), 1);
    EXPECT_DOUBLE_EQ(row[0][0].toDouble(), 250);
    EXPECT_EQ(row[0][2].toString(), "B");
    // collecting the participant's auction drafts needs a clearing role
    orders::TTradeBookCall collect;
    // Mode 8 asks for the participant's auction drafts; a plain trader must be refused.
    collect.Mode = 8;
    collect.IId = 1;
    collect.TrId = 101;
    EXPECT_FALSE(orders::RunTradeBook(conn.get(), collect));
}

TEST_F(PackagesE2E, PostingAllKeepsRejectedDraftsAndSendsEachDraftsOwnAccount)
{
    // A third draft the exchange rejects (outside the price limits).
    db("INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, vid, ob, comm, depo, ac_id) "
       "VALUES (1, 101, 't', 1001, 'B', 500, 1, 'S', 'p', 'rejected', '', 1)");
    // Gives the draft on instrument 1009 a deponent, so the posted orders can show whose account
    // travelled with which draft.
    db("UPDATE trade_book SET depo = 'DEPO01' WHERE trader_id = 101 AND issue_id = 1009");
    trade->RefreshData();
    ASSERT_EQ(trade->Rows->TopCount(), 3);
    // whatever was entered last must not travel with the drafts
    OrderParams.TradeAccount = "STALE";
    const int before = count("SELECT COALESCE(MAX(order_no), 0) FROM orders");
    // Button6 posts every draft in the package. The exchange rejects the price-500 draft, the
    // window asks whether to go on, and the other two are posted.
    QTest::mouseClick(trade->Button6, Qt::LeftButton);
    // BusyPosting is back to false once the run has finished.
    EXPECT_FALSE(trade->BusyPosting);
    EXPECT_TRUE(boxes.contains(QStringLiteral("Ошибка при постановке заявок в очередь, продолжить ?")))
        << boxes.join('|').toStdString();
    // Ordered by issue_id, so instrument 1001 (no deponent) comes first and 1009 (DEPO01) second.
    auto posted = db("SELECT issue_id, trd_acc FROM orders WHERE order_no > ? ORDER BY issue_id", {before});
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0][1].toString(), ""); // GAZP: no deponent
    EXPECT_EQ(posted[1][1].toString(), "DEPO01");
    // accepted drafts deleted, the rejected one stays
    ASSERT_EQ(trade->Rows->TopCount(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trade_book WHERE trader_id = 101 AND md = 't' AND comm = 'rejected'"), 1);

    // The posted orders are in the trader's own orders.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // RequestNow pulls the exchange's updates on each try, until both new orders show in
            // the orders table with state N.
            stream->RequestNow();
            return count("SELECT COUNT(*) FROM orders WHERE trader_id = 101 AND state = 'N'") >= 2;
        }(),
        5000);

    // "Удалять" off: a posted draft stays.
    trade->CheckBoxDel->setChecked(false);
    // With price 170 the former rejected draft is accepted. It is then posted alone through
    // Button4 while deletion is switched off.
    db("UPDATE trade_book SET price = 170 WHERE comm = 'rejected'");
    trade->RefreshData();
    select(trade->Rows->Top(0)->Data);
    QTest::mouseClick(trade->Button4, Qt::LeftButton);
    // The order reaches the exchange, and the draft stays in the package because CheckBoxDel is
    // off.
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE comment = 'rejected'"), 1);
    EXPECT_EQ(trade->Rows->TopCount(), 1);
}

TEST_F(PackagesE2E, PostingWithoutASelectedRowAsksNothingAndPostsNothing)
{
    bool confirm = true; // "Подтверждение действий": every posting asks first
    // The setting is read through a pointer to this local, and it is set back to nullptr at the
    // end of the test.
    SetConfirmActionsSetting(&confirm);
    ASSERT_EQ(trade->Rows->TopCount(), 2);
    const auto orderCount = [&] { return count("SELECT COUNT(*) FROM orders"); };
    const int before = orderCount();
    // Two ways the grid can hold a current row with no selection. Posting must ask nothing and
    // send nothing in either one.
    const struct {
        const char *name;
        std::function<void()> set;
    } cases[] = {
        {"a row made current by the focus",
         [&] {
             // With the selection cleared, a focus-in event lets the view make a row current
             // without selecting it.
             trade->ElTree->selectionModel()->clear();
             QFocusEvent in(QEvent::FocusIn, Qt::PopupFocusReason);
             QCoreApplication::sendEvent(trade->ElTree, &in);
         }},
        {"the selection the user cleared",
         [&] {
             select(trade->Rows->Top(1)->Data);
             trade->ElTree->selectionModel()->clearSelection();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case prepares the grid and then clicks the post button with no box expected.
        c.set();
        boxes.clear();
        QTest::mouseClick(trade->Button4, Qt::LeftButton);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
        EXPECT_EQ(orderCount(), before);
        EXPECT_EQ(trade->Rows->TopCount(), 2);
        // The panel must still be enabled, so that refusing to post does not leave the window
        // locked.
        EXPECT_TRUE(trade->Panel1->isEnabled());
    }
    // A selected row is asked about and posted.
    boxes.clear();
    // Only now is a row really selected, so the one confirmation question appears and exactly one
    // order is posted.
    select(trade->Rows->Top(0)->Data);
    QTest::mouseClick(trade->Button4, Qt::LeftButton);
    EXPECT_EQ(boxes.value(0), QStringLiteral("Поставить заявку в очередь ?"));
    EXPECT_EQ(orderCount(), before + 1);
    SetConfirmActionsSetting(nullptr);
}

TEST_F(PackagesE2E, WithdrawnOrderGoesBackIntoThePackage)
{
    // Builds an order directly through the sender rather than through the package window, so there
    // is a live order to withdraw.
    ResetOrderRecord();
    OrderParams.IssueId = 1009;
    OrderParams.Side = 'B';
    OrderParams.Price = 85.5;
    OrderParams.Volume = 3;
    OrderParams.Comment = "назад";
    ASSERT_TRUE(SendOrder(SectorOfIssue(1009)));
    stream->RequestNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stream->TxResultPending(); }, 5000));
    // The exchange's answer to the order is its order number; a value of 0 or less is a refusal,
    // whose text is shown on failure.
    const int32_t number = stream->LastResult();
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(([&] { stream->RequestNow(); return stream->OrderCount() > 0; }()), 5000);
    // the window rereads its package when the exchange flags the change
    int refreshes = 0;
    // The dispatcher calls this when the exchange flags a package change. Counting the calls
    // proves the window reread its drafts on that flag.
    dispatcher->RefreshPackage = [&] {
        ++refreshes;
        trade->RefreshData();
    };
    // A scope guard clears the setting even when an ASSERT below ends the test early, since it
    // points at a local.
    struct ResetOption {
        ~ResetOption() { SetDeleteToPackageSetting(nullptr); }
    } resetOption;
    const bool deleteIntoPackage = true;
    SetDeleteToPackageSetting(&deleteIntoPackage);
    // With delete-into-package on, withdrawing the order should turn it back into a draft.
    const bool sent = SendWithdrawal(number, 1009, 'p', false, 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stream->TxResultPending(); }, 5000));
    const auto backInPackage = [&] {
        // Columns 1, 10 and 5 are matched against the instrument, comment and volume of the order
        // that was sent.
        for (const auto &d : trade->Drafts())
            if (d.Int(1) == 1009 && d.Text(10) == QStringLiteral("назад") && d.Int(5) == 3)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(([&] { stream->RequestNow(); return backInPackage(); }()), 5000);
    EXPECT_GE(refreshes, 1);
}

TEST_F(PackagesE2E, ExportImportRoundTripAndAnIndependentReader)
{
    // A draft whose instrument the session does not know is left out with a note.
    db("INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, vid, ob) VALUES "
       "(1, 101, 't', 1062, 'B', 100, 1, 'S', 'p')");
    // With this session entry's id zeroed, the new draft's instrument no longer resolves. The grid
    // keeps two rows, lists one skipped draft and shows the note.
    stream->IssuesForUpdate()[34].IssueId = 0;
    trade->RefreshData();
    EXPECT_EQ(trade->Rows->TopCount(), 2);
    ASSERT_EQ(trade->Skipped().size(), 1);
    EXPECT_TRUE(trade->Note->isVisibleTo(trade));
    // Fills the deponent and comment on one draft, so the file carries non-empty text fields,
    // including Cyrillic ones.
    db("UPDATE trade_book SET comm = 'Иванов', depo = 'D1' WHERE trader_id = 101 AND issue_id = 1009");
    trade->RefreshData();

    file = dir().path() + "/package.dbf";
    QTest::mouseClick(trade->Button9, Qt::LeftButton);
    // Only the two drafts in the grid are exported; the skipped draft is left out.
    EXPECT_TRUE(boxes.contains(QStringLiteral("Экспортировано  2 записей."))) << boxes.join('|').toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // 385 is 32 header bytes, plus 11 fields × 32 bytes, plus the 0x0D terminator. 129 is 1 flag
    // byte plus the field lengths: 12+1+14+10+18+12+12+20+8+20+1.
    ASSERT_GE(b.size(), 385 + 2 * 129);
    EXPECT_EQ(uint8_t(b[0]), 0x03);
    EXPECT_EQ(uint8_t(b[29]), 0);
    // The header length is the little-endian 16-bit value at bytes 8 and 9; the record length is
    // the one at bytes 10 and 11.
    EXPECT_EQ(uint8_t(b[8]) | uint8_t(b[9]) << 8, 385);
    EXPECT_EQ(uint8_t(b[10]) | uint8_t(b[11]) << 8, 129);

    if (const std::optional<QStringList> read = readDbf(file, false)) {
        const QStringList &lines = *read;
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], "2 385 129 ISINC12.0 BSC1.0 PRICEN14.6 VOLN10.0 SUMN18.2 DEPONENTC12.0 CLIENTC12.0 "
                            "COMMENTC20.0 VIDC8.0 ACCOUNTC20.0 MDC1.0");
        EXPECT_EQ(lines[1], "SU26207RMFS|B|98.500000|5|0.00|D1||Иванов|T|30601810000000000001|t");
        EXPECT_EQ(lines[2], "GAZP|S|170.000000|10|0.00||||T|30601810000000000001|t");
    }

    // Cleared and imported again: the same drafts.
    QTest::mouseClick(trade->Button5, Qt::LeftButton);
    // The skipped 1062 draft is not in the grid, so SQL removes it, and the import starts from an
    // empty package.
    db("DELETE FROM trade_book WHERE issue_id = 1062");
    trade->RefreshData();
    ASSERT_EQ(trade->Rows->TopCount(), 0);
    // Button7 imports the file just exported. Rows are ordered by draft id, so the first exported
    // record comes back first, with its money account id 1.
    QTest::mouseClick(trade->Button7, Qt::LeftButton);
    auto rows = db("SELECT i.code, b.side, b.price, b.vol, b.comm, b.depo, b.ac_id FROM trade_book b JOIN "
                   "instruments i ON i.issue_id = b.issue_id WHERE b.trader_id = 101 AND b.md = 't' ORDER BY b.draft_id");
    ASSERT_EQ(rows.size(), 2) << boxes.join('|').toStdString();
    EXPECT_EQ(rows[0][0].toString(), "SU26207RMFS");
    EXPECT_DOUBLE_EQ(rows[0][2].toDouble(), 98.5);
    EXPECT_EQ(rows[0][4].toString(), QStringLiteral("Иванов"));
    EXPECT_EQ(rows[0][5].toString(), "D1");
    EXPECT_EQ(rows[0][6].toInt(), 1);
    EXPECT_EQ(trade->Rows->TopCount(), 2);

    // An auction file is refused; an unknown instrument stops the import after the records before it.
    orders::DraftDbfRecord a{"SU26207RMFS", "B", 99, 1, 0, "", "", "", "", "", "a"};
    // A file written in the auction layout is refused whole, with exactly one box and nothing
    // stored.
    ASSERT_TRUE(orders::WriteDraftDbf(file, orders::AuctionPacketDbf, {a}).ok());
    boxes.clear();
    QTest::mouseClick(trade->Button7, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Неверный формат файла заявок!")});
    orders::DraftDbfRecord ok{"GAZP", "B", 160, 2, 0, "", "", "", "", "", "t"};
    orders::DraftDbfRecord unknown{"NOSUCH", "B", 1, 1, 0, "", "", "", "", "", "t"};
    // Records are stored in order until the unknown code: the first GAZP record is imported and
    // the third is never reached, so the grid goes from 2 to 3 rows.
    ASSERT_TRUE(orders::WriteDraftDbf(file, orders::TradePacketDbf, {ok, unknown, ok}).ok());
    boxes.clear();
    QTest::mouseClick(trade->Button7, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Такой бумаги среди финансовых инструментов нет !")});
    EXPECT_EQ(trade->Rows->TopCount(), 3);

    // A file cut short in its second record, and one whose header claims 2^31
    // records: refused whole with the record named, nothing imported (the
    // first read the cut record as blanks, the second never ended).
    ASSERT_TRUE(orders::WriteDraftDbf(file, orders::TradePacketDbf, {ok, ok}).ok());
    QFile dbf(file);
    ASSERT_TRUE(dbf.open(QIODevice::ReadWrite));
    const QByteArray whole = dbf.readAll();
    // Cutting 30 bytes, fewer than one 129-byte record, leaves the second record partial.
    ASSERT_TRUE(dbf.resize(whole.size() - 30));
    dbf.close();
    boxes.clear();
    QTest::mouseClick(trade->Button7, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Неверный формат файла заявок!\n"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("запись 2 из 2 обрезана"))) << boxes[0].toStdString();
    EXPECT_EQ(trade->Rows->TopCount(), 3);

    QByteArray forged = whole;
    // Byte 7 is the high byte of the little-endian record count, so 2 becomes 0x80000002, which is
    // 2147483650. The message names records 3 through that number as missing.
    forged[7] = char(0x80); // 0x80000002 records
    ASSERT_TRUE(dbf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dbf.write(forged);
    dbf.close();
    boxes.clear();
    QTest::mouseClick(trade->Button7, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("записи с 3 по 2147483650 отсутствуют"))) << boxes[0].toStdString();
    EXPECT_EQ(trade->Rows->TopCount(), 3);
}

TEST_F(PackagesE2E, AuctionDraftsGoThroughTheQuotaCheck)
{
    auction = CreateForm<orders::TfrmOrde_A>(nullptr);
    auction->Connection = conn.get();
    // The quota window is built through this hook and stored in quota, so TearDown deletes it.
    auction->OpenQuota = [this] {
        quota = new orders::TQvot(nullptr);
        quota->Connection = conn.get();
        quota->FormCreate();
        return quota.data();
    };
    auction->show();
    auction->RefreshData();
    ASSERT_EQ(auction->Rows->TopCount(), 2);
    EXPECT_EQ(auction->windowTitle(), QStringLiteral("Пакет заявок на аукцион : 2"));
    // Restores the same start for each case: one competitive draft with price and volume, one
    // non-competitive draft with only an amount of 50000, an empty auction book and a refreshed
    // grid.
    const auto reset = [&] {
        db("DELETE FROM trade_book WHERE md = 'a'");
        db("INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, sm, vid, ob, comm, ac_id) VALUES "
           "(1, 101, 'a', 1060, 'B', 99.5, 10, NULL, 'S', 'p', 'c', 1), "
           "(1, 101, 'a', 1060, 'B', NULL, NULL, 50000, 'S', 'p', 'n', 1)");
        db("DELETE FROM auk_book");
        db("UPDATE orders SET state = 'W' WHERE issue_id = 1060");
        auction->RefreshData();
        boxes.clear();
    };
    // auk_quota_answer sets the result of the simulated quota check. Each answer must show its own
    // message; only answer 1, and -2 answered with OK, post both drafts and empty the package.
    const struct {
        int answer;
        const char *box;
        bool posted;
    } cases[] = {
        {0, "Требуется наличие конкурентных и неконкурентных заявок !", false},
        {-1, "Недостаточно обеспечения !", false},
        {-2, "Нарушена минимальная квота, продолжить ?", true}, // OK posts
        {-3, "Нарушено соотношение конкурентных и неконкурентных заявок", false},
        {-4, "В очереди есть активные заявки! Снимите их", false},
        {-5, "Неопределен объём эмиссии. Обратитесь к маклеру", false},
        {1, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        reset();
        db("INSERT OR REPLACE INTO auk_quota_answer(isin_id, answer) VALUES (1060, ?)", {c.answer});
        QTest::mouseClick(auction->Button4, Qt::LeftButton);
        EXPECT_EQ(boxes, c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList());
        EXPECT_EQ(count("SELECT COUNT(*) FROM auk_book WHERE isin_id = 1060"), c.posted ? 2 : 0);
        EXPECT_EQ(auction->Rows->TopCount(), c.posted ? 0 : 2);
    }
    // A sale is posted without the check.
    reset();
    // Both drafts become sales. The check is not run, so the refusing answer -1 shows no box and
    // both drafts reach the book.
    db("UPDATE trade_book SET side = 'S', sm = NULL, price = 99, vol = 1 WHERE md = 'a'");
    db("INSERT OR REPLACE INTO auk_quota_answer(isin_id, answer) VALUES (1060, -1)");
    auction->RefreshData();
    QTest::mouseClick(auction->Button4, Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM auk_book WHERE isin_id = 1060 AND typ = 'S'"), 2);

    // The quota window: sums of the auction book by instrument.
    reset();
    // With no answer row the check lets the drafts through, so the book holds both drafts before
    // the quota window opens.
    db("DELETE FROM auk_quota_answer");
    QTest::mouseClick(auction->Button4, Qt::LeftButton);
    ASSERT_EQ(count("SELECT COUNT(*) FROM auk_book WHERE isin_id = 1060"), 2);
    QTest::mouseClick(auction->Button9, Qt::LeftButton);
    ASSERT_TRUE(quota);
    ASSERT_EQ(quota->Rows->TopCount(), 3); // two auctions of market 1 and "Всего"
    // Strips spaces and non-breaking spaces used as group separators, and turns a decimal comma
    // into a point, before converting to a double.
    const auto value = [](const QString &t) {
        QString s = t;
        s.remove(' ').remove(QChar(0xA0)).replace(',', '.');
        return s.toDouble();
    };
    GridRow *first = quota->Rows->Top(0);
    EXPECT_EQ(first->Texts[0], "SU26300AUK");
    EXPECT_DOUBLE_EQ(value(first->Texts[1]), 50000);
    EXPECT_NEAR(value(first->Texts[2]), 10082.95, 0.001);
    // The third column is the sum of the two before it: 50000 + 10082.95 = 60082.95.
    EXPECT_NEAR(value(first->Texts[3]), 60082.95, 0.001);
    GridRow *total = quota->Rows->Top(2);
    EXPECT_EQ(total->Texts[0], QStringLiteral("Всего"));
    // The total equals the first row's sum, so the second auction row adds nothing.
    EXPECT_NEAR(value(total->Texts[3]), 60082.95, 0.001);

    // "Проверить" passes the first draft's money account id.
    db("INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, vid, ob, ac_id) VALUES "
       "(1, 101, 'a', 1060, 'B', 99.5, 1, 'S', 'p', 1)");
    auction->RefreshData();
    // Button1 checks the quota for the current row, passing the money account of the package's
    // first draft.
    quota->ElTree->setCurrentIndex(quota->Rows->IndexOf(first));
    boxes.clear();
    QTest::mouseClick(quota->Button1, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Квота выполняется !")});
    // Account 6 makes the same check report too little collateral.
    db("UPDATE trade_book SET ac_id = 6 WHERE md = 'a'");
    auction->RefreshData();
    boxes.clear();
    QTest::mouseClick(quota->Button1, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Не достаточно обеспечения !")});
    // nothing on the totals row
    quota->ElTree->setCurrentIndex(quota->Rows->IndexOf(total));
    boxes.clear();
    QTest::mouseClick(quota->Button1, Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty());

    // A regime change during the session rebuilds the rows by instrument.
    stream->IssuesForUpdate()[33].Regime.set("t1");
    // UpdateTotals rebuilds the rows after a regime change; only one auction row and the totals
    // row remain.
    quota->UpdateTotals();
    ASSERT_EQ(quota->Rows->TopCount(), 2);
    EXPECT_EQ(quota->Rows->Top(0)->Texts[0], "SU26300AUK");
    EXPECT_EQ(quota->Rows->Top(1)->Texts[0], QStringLiteral("Всего"));

    // Withdrawal of the queue: refused where the regime forbids it.
    QTest::mouseClick(auction->Button6, Qt::LeftButton);
    // Button6 opens the withdrawal panel, and Button10 with no instrument chosen asks for one.
    EXPECT_TRUE(auction->Panel2->isVisibleTo(auction));
    boxes.clear();
    QTest::mouseClick(auction->Button10, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Выберите бумагу")});
    QTest::mouseClick(auction->Button6, Qt::LeftButton);
    // Instrument entries are found by their data value; the entry with data 34 is in a regime that
    // forbids withdrawal.
    auction->CBIss->setCurrentIndex(auction->CBIss->findData(34));
    boxes.clear();
    QTest::mouseClick(auction->Button10, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("В этом режиме заявки снимать нельзя !")});
    QTest::mouseClick(auction->Button6, Qt::LeftButton);
    auction->CBIss->setCurrentIndex(auction->CBIss->findData(32));
    boxes.clear();
    QTest::mouseClick(auction->Button10, Qt::LeftButton);
    // Withdrawing the entry with data 32 leaves no active orders on 1060 and empties its auction
    // book.
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE issue_id = 1060 AND state = 'N'"), 0)
        << boxes.join('|').toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM auk_book WHERE isin_id = 1060"), 0);
    // command -12 for the instrument's index, its type as the linked value
    const QByteArray tx = tradeproto::toWire(OrderTx);
    // Read as big-endian 32-bit words, 0xfffffff4 is −12 and 0x00000020 is 32, the data value of
    // the instrument chosen above.
    EXPECT_EQ(tx.mid(24, 4).toHex(), "fffffff4");
    EXPECT_EQ(tx.mid(28, 4).toHex(), "00000020");
    EXPECT_EQ(tx.mid(44, 4).toHex(), "00000000");
    EXPECT_EQ(tx[59], 'p');
}

TEST_F(PackagesE2E, AuctionDraftsAreAddedChangedAndKeptToAuctionInstruments)
{
    auction = CreateForm<orders::TfrmOrde_A>(nullptr);
    auction->Connection = conn.get();
    std::function<void()> edit;
    // Each click that opens the dialog runs the current edit. It must be set before every click
    // and stands for the user pressing OK.
    auction->ShowDialog = [&](bool) {
        edit();
        return int(mrOk);
    };
    auction->show();
    auction->RefreshData();
    // a non-competitive purchase: an amount, no price or volume
    edit = [] {
        // An add starts from the focused draft's instrument.
        EXPECT_EQ(OrderParams.IssueId, 1060); // the focused draft's instrument
        OrderParams.Price = 0;
        OrderParams.Volume = 0;
        OrderParams.Amount = 25000;
        OrderParams.Comment = "new";
        OrderParams.MoneyAccountId = 1;
    };
    QTest::mouseClick(auction->Button1, Qt::LeftButton);
    auto rows = db("SELECT price, vol, sm, side FROM trade_book WHERE md = 'a' AND comm = 'new'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0][0].isNull());
    EXPECT_TRUE(rows[0][1].isNull());
    EXPECT_DOUBLE_EQ(rows[0][2].toDouble(), 25000);
    EXPECT_EQ(rows[0][3].toString(), "B");
    EXPECT_EQ(auction->Rows->TopCount(), 3);

    // an instrument outside the auctions is not stored
    edit = [] { OrderParams.IssueId = 1009; };
    boxes.clear();
    QTest::mouseClick(auction->Button1, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral(
                         "В пакете на аукцион можно работать только с инструментами в режиме аукциона.")});
    EXPECT_EQ(auction->Rows->TopCount(), 3);

    // changed through the dialog (mode 6)
    const int32_t id = count("SELECT draft_id FROM trade_book WHERE comm = 'new'");
    // Makes the new draft current so Button3 changes it and Button2 deletes it.
    for (int i = 0; i < auction->Rows->TopCount(); ++i)
        if (auction->Rows->Top(i)->Data == id)
            auction->ElTree->setCurrentIndex(auction->Rows->IndexOf(auction->Rows->Top(i)));
    edit = [] {
        // The change dialog opens with the stored amount already in the record.
        EXPECT_DOUBLE_EQ(OrderParams.Amount, 25000);
        OrderParams.Amount = 30000;
    };
    QTest::mouseClick(auction->Button3, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(count("SELECT sm FROM trade_book WHERE draft_id = ?", {id}), 30000);
    // and deleted (mode 4)
    QTest::mouseClick(auction->Button2, Qt::LeftButton);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trade_book WHERE draft_id = ?", {id}), 0);
    EXPECT_EQ(auction->Rows->TopCount(), 2);
}

TEST_F(PackagesE2E, AuctionPackageFilesRoundTrip)
{
    auction = CreateForm<orders::TfrmOrde_A>(nullptr);
    auction->Connection = conn.get();
    auction->ChooseFile = [this](bool, const QString &) { return file; };
    auction->show();
    auction->RefreshData();
    ASSERT_EQ(auction->Rows->TopCount(), 2);
    file = dir().path() + "/auction.dbf";
    // Button11 exports the auction package; Button7 imports it again once the package is cleared.
    QTest::mouseClick(auction->Button11, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Экспортировано  2 записей.")});
    if (const std::optional<QStringList> read = readDbf(file, true)) {
        const QStringList &lines = *read;
        ASSERT_EQ(lines.size(), 3);
        // Header 385 as in the trading file. The record is 1 flag byte plus
        // 12+1+12+10+18+12+11+20+4+20+1 = 122.
        EXPECT_EQ(lines[0], "0x3 0 2 385 122 ISINC12.0 BSC1.0 PRICEN12.4 VOLN10.0 SUMN18.2 DEPONENTC12.0 "
                            "CLIENTC11.0 COMMENTC20.0 VIDC4.0 ACCOUNTC20.0 MDC1.0");
        EXPECT_EQ(lines[1], QStringLiteral("SU26300AUK|B|99.5000|10|0.00|||конкурентная|T|30601810000000000001|a"));
        EXPECT_EQ(lines[2], QStringLiteral("SU26300AUK|B|0.0000|0|50000.00|||неконкурентная|T|30601810000000000001|a"));
    }
    QTest::mouseClick(auction->Button5, Qt::LeftButton);
    ASSERT_EQ(auction->Rows->TopCount(), 0);
    // With the package empty, posting is disabled and withdrawal stays available.
    EXPECT_TRUE(auction->Button6->isEnabled()); // "Снять" stays
    EXPECT_FALSE(auction->Button4->isEnabled());
    boxes.clear();
    QTest::mouseClick(auction->Button7, Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    auto rows = db("SELECT price, vol, sm, comm, ac_id FROM trade_book WHERE trader_id = 101 AND md = 'a' "
                   "ORDER BY draft_id");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows[0][0].toDouble(), 99.5);
    // The non-competitive draft comes back with a NULL price and its amount, comment and account.
    EXPECT_TRUE(rows[1][0].isNull());
    EXPECT_DOUBLE_EQ(rows[1][2].toDouble(), 50000);
    EXPECT_EQ(rows[1][3].toString(), QStringLiteral("неконкурентная"));
    EXPECT_EQ(rows[1][4].toInt(), 1);

    // A trading package file, and an instrument outside the auctions, are refused.
    orders::DraftDbfRecord t{"SU26300AUK", "B", 99, 1, 0, "", "", "", "", "", "t"};
    // A file in the trading layout is refused by the auction window.
    ASSERT_TRUE(orders::WriteDraftDbf(file, orders::TradePacketDbf, {t}).ok());
    boxes.clear();
    QTest::mouseClick(auction->Button7, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Неверный формат файла !")});
    orders::DraftDbfRecord gazp{"GAZP", "B", 160, 1, 0, "", "", "", "", "", "a"};
    ASSERT_TRUE(orders::WriteDraftDbf(file, orders::AuctionPacketDbf, {gazp}).ok());
    boxes.clear();
    QTest::mouseClick(auction->Button7, Qt::LeftButton);
    // An auction file naming an instrument with no auction is refused, and the package keeps its
    // two drafts.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Аукцион по данному инструменту не идёт !")});
    EXPECT_EQ(auction->Rows->TopCount(), 2);
}

TEST_F(PackagesE2E, ClosingDuringARunClosesTheWindowOnlyWhenTheRunEnds)
{
    // The first draft is rejected; while its question is open the user closes the window.
    db("UPDATE trade_book SET price = 500 WHERE trader_id = 101 AND issue_id = 1001");
    trade->RefreshData();
    ASSERT_EQ(trade->Rows->TopCount(), 2);
    const int before = count("SELECT COALESCE(MAX(order_no), 0) FROM orders");
    // The hook records the question, closes the window while the run is still inside it, and
    // answers OK.
    platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
        boxes << r.text;
        if (trade)
            trade->close();
        return platform::BoxButton::Ok;
    });
    QTest::mouseClick(trade->Button6, Qt::LeftButton);
    // Deferred deletes are only carried out here. The run has ended, posted the 1009 draft, and
    // only then let the window go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(trade.isNull()); // closed once the run ended
    EXPECT_TRUE(boxes.contains(QStringLiteral("Ошибка при постановке заявок в очередь, продолжить ?")))
        << boxes.join('|').toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE order_no > ? AND issue_id = 1009", {before}), 1);

    // The auction package: closed while the quota question is open.
    auction = CreateForm<orders::TfrmOrde_A>(nullptr);
    auction->Connection = conn.get();
    auction->show();
    auction->RefreshData();
    // Answer -2 asks whether to continue past the minimum quota. The hook closes the window during
    // that question and answers OK, so both drafts are still posted.
    db("INSERT INTO auk_quota_answer(isin_id, answer) VALUES (1060, -2)");
    boxes.clear();
    platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
        boxes << r.text;
        if (auction)
            auction->close();
        return platform::BoxButton::Ok;
    });
    QTest::mouseClick(auction->Button4, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(auction.isNull());
    EXPECT_EQ(count("SELECT COUNT(*) FROM auk_book WHERE isin_id = 1060"), 2);
}

TEST_F(PackagesE2E, AWindowWaitingForAResultIsNotFreedOnClose)
{
    auction = CreateForm<orders::TfrmOrde_A>(nullptr);
    auction->show();
    // While BusyPosting is set, close returns false. The window stays alive through event
    // processing, and the auction window is hidden though not freed.
    auction->BusyPosting = true;
    EXPECT_FALSE(auction->close());
    QCoreApplication::processEvents();
    ASSERT_TRUE(auction);
    EXPECT_FALSE(auction->isVisible());
    trade->BusyPosting = true;
    EXPECT_FALSE(trade->close());
    QCoreApplication::processEvents();
    ASSERT_TRUE(trade);
    // Cleared before TearDown deletes the windows.
    trade->BusyPosting = false;
    auction->BusyPosting = false;
}

TEST_F(PackagesE2E, Screenshot)
{
    // Runs only when a directory for the images is given in the environment.
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    // Fills the deponent and client code on one draft, so those columns hold text in the image.
    db("UPDATE trade_book SET depo = 'D0101', cl_kod = 'CL7' WHERE trader_id = 101 AND issue_id = 1009");
    trade->resize(900, 300);
    trade->RefreshData();
    // A short wait so the resized window has painted before it is grabbed.
    QTest::qWait(200);
    EXPECT_TRUE(trade->grab().save(out + QStringLiteral("/trading_package.png")));

    auction = CreateForm<orders::TfrmOrde_A>(nullptr);
    auction->Connection = conn.get();
    auction->show();
    auction->RefreshData();
    QTest::mouseClick(auction->Button4, Qt::LeftButton); // the quota holds: both drafts go to the queue
    // Built directly rather than through OpenQuota, and kept in quota so TearDown deletes it.
    quota = new orders::TQvot(nullptr);
    quota->Connection = conn.get();
    quota->FormCreate();
    quota->resize(560, 200);
    quota->show();
    QTest::qWait(200);
    EXPECT_TRUE(quota->grab().save(out + QStringLiteral("/quotas.png")));
}

} // namespace
