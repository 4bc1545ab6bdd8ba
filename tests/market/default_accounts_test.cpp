// The default accounts and trading pairs: the edit lists, the in-place
// editing of the dialog, and what OK writes into the settings file.
#include "market/NDepo.h"

#include "support/temp_dir.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/session_settings.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"
#include "workstation/shell/window_registry.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QTest>

using namespace workstation;
using namespace market;

namespace {

// Builds a privilege row with only its sector id and name set; the default depositor, trade
// account and pairs stay as a fresh TPrivRec has them until a test assigns them.
TPrivRec priv(int32_t sector, const char *name)
{
    TPrivRec p;
    p.SectorId = sector;
    p.SectorName = QString::fromUtf8(name);
    return p;
}

// The code is read as UTF-8 because some codes are Cyrillic, such as "ДЕП01"; the one-letter
// status is read as Latin-1.
TDeponentRec depo(int32_t id, const char *code, const char *status)
{
    TDeponentRec d;
    d.Id = id;
    d.Code = QString::fromUtf8(code);
    d.Status = QString::fromLatin1(status);
    return d;
}

TMoneyAccountRec account(int32_t id, const char *number, const char *status)
{
    TMoneyAccountRec a;
    a.Id = id;
    a.Number = QString::fromLatin1(number);
    a.Status = QString::fromLatin1(status);
    return a;
}

// Each test starts from the same session: five privilege rows, the market of each sector,
// depositors of two markets and three money accounts of market 1. SetUp and TearDown both clear
// the global data, so no test sees another's leftovers.
class DefaultAccounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearGlobalData();
        // privilege rows: 1 and 2 of market 1, 16 and 18 never offered, 26 neither
        WsSession.PrivTable = {priv(2, "Фондовый рынок"), priv(1, "Государственные ценные бумаги"), priv(16, "РЕПО"),
                               priv(18, "Валютный рынок"), priv(26, "Сектор 26")};
        WsSession.Sectors = {{1, 1}, {1, 2}, {1, 16}, {2, 18}, {2, 26}};
        // The first privilege row, sector 2, already has a default, so the defaults group of the
        // dialog opens with one row and the defaults lists leave sector 2 out.
        WsSession.PrivTable[0].DefaultDepo = QStringLiteral("D002");
        WsSession.PrivTable[0].DefaultTrade = QStringLiteral("30101810400000000225");
        WsSession.Deponents[1] = {depo(11, "ДЕП01", "A"), depo(12, "D100", "B"), depo(13, "C050", "j")};
        WsSession.Deponents[2] = {depo(21, "D002", "A")};
        WsSession.MoneyAccounts[1] = {account(1, "40702810000000000002", "J"), account(2, "40702810000000000001", "J"),
                                      account(3, "40702810000000000009", "A")};
    }
    void TearDown() override { ClearGlobalData(); }
};

// Reduces the choices to their display texts so that a whole list can be compared with one
// QStringList.
QStringList texts(const std::vector<DepoChoice> &c)
{
    QStringList r;
    for (const DepoChoice &x : c)
        r << x.Text;
    return r;
}

} // namespace

TEST_F(DefaultAccounts, TheEditListsOfferWhatARowMayTake)
{
    // sectors 16, 18 and 26 never; under the defaults not a sector another row has
    EXPECT_EQ(texts(SectorChoices(1, -1, {0})), QStringList({"Государственные ценные бумаги"}));
    // With group 1, the privilege indices in the last list are taken: {1} drops index 1, sector 1,
    // and an empty list drops nothing. With group 2, on the next line, the same kind of list drops
    // nothing.
    EXPECT_EQ(texts(SectorChoices(1, 0, {})), QStringList({"Государственные ценные бумаги", "Фондовый рынок"}));
    EXPECT_EQ(texts(SectorChoices(1, 0, {1})), QStringList({"Фондовый рынок"}));
    EXPECT_EQ(texts(SectorChoices(2, -1, {0, 1})), QStringList({"Государственные ценные бумаги", "Фондовый рынок"}));
    // depositors 'A' and 'j'; accounts of the sector's market with 'J'; sorted
    EXPECT_EQ(DepositorChoices(1), QStringList({"C050", "ДЕП01"}));
    // Account 3 has status 'A' and is left out. The two 'J' accounts come back sorted, so ...0001
    // comes before ...0002.
    EXPECT_EQ(AccountChoices(1), QStringList({"40702810000000000001", "40702810000000000002"}));
    // -1 is a row without a sector, and such a row gets no depositors.
    EXPECT_EQ(DepositorChoices(-1), QStringList());
}

TEST_F(DefaultAccounts, TheDialogEditsRowsInPlaceThroughTheArrows)
{
    UserSettings store;
    TfrmDepo dlg(store);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    GridRow *defaults = dlg.DefaultsGroup();
    ASSERT_EQ(defaults->Children.size(), 1u);
    // The drop-down arrow sits at the right edge of a cell, so the point is 3 px inside that edge,
    // halfway down. visualRect gives viewport coordinates, which is why the click goes to the
    // viewport.
    const auto arrow = [&dlg](GridRow *row, int column) {
        const QRect cell = dlg.ElTree->visualRect(dlg.Rows->IndexOf(row, column));
        return QPoint(cell.right() - 3, cell.center().y());
    };
    const auto click = [&dlg](QPoint p) { QTest::mouseClick(dlg.ElTree->viewport(), Qt::LeftButton, {}, p); };

    // Insert under the defaults: the list holds only the sector without a default
    dlg.ElTree->setCurrentIndex(dlg.Rows->IndexOf(defaults));
    QTest::keyClick(dlg.ElTree, Qt::Key_Insert);
    ASSERT_EQ(defaults->Children.size(), 2u);
    ASSERT_TRUE(dlg.Editor);
    // Only sector 1 remains, because sector 2 already holds the default from SetUp.
    EXPECT_EQ(dlg.Editor->count(), 1);
    EXPECT_EQ(dlg.Editor->itemText(0), "Государственные ценные бумаги");
    GridRow *added = dlg.Rows->RowOf(dlg.ElTree->currentIndex());
    ASSERT_NE(added, nullptr);
    // no depositor before the row has a sector
    emit dlg.Editor->activated(-1);
    click(arrow(added, 1));
    EXPECT_FALSE(dlg.Editor);

    click(arrow(added, 0));
    ASSERT_TRUE(dlg.Editor);
    emit dlg.Editor->activated(0);
    EXPECT_EQ(dlg.Rows->Text(added, 0), "Государственные ценные бумаги");
    click(arrow(added, 1));
    ASSERT_TRUE(dlg.Editor);
    // Sector 1 offers the two depositors of market 1 with an allowed status. Sorted, they are C050
    // and ДЕП01, so index 1 picks ДЕП01.
    EXPECT_EQ(dlg.Editor->count(), 2);
    emit dlg.Editor->activated(1);
    click(arrow(added, 2));
    ASSERT_TRUE(dlg.Editor);
    // Index 0 is ...0001, the first of the two sorted 'J' accounts.
    emit dlg.Editor->activated(0);
    EXPECT_EQ(dlg.Rows->Text(added, 1), "ДЕП01");
    EXPECT_EQ(dlg.Rows->Text(added, 2), "40702810000000000001");

    // a click beside the arrow edits nothing
    const QRect cell = dlg.ElTree->visualRect(dlg.Rows->IndexOf(added, 1));
    // A quarter of the width left of the centre lies well away from the arrow.
    click(cell.center() - QPoint(cell.width() / 4, 0));
    EXPECT_FALSE(dlg.Editor);

    // every sector has a default now: Insert adds nothing under the defaults
    dlg.ElTree->setCurrentIndex(dlg.Rows->IndexOf(defaults));
    QTest::keyClick(dlg.ElTree, Qt::Key_Insert);
    EXPECT_EQ(defaults->Children.size(), 2u);
    EXPECT_FALSE(dlg.Editor);

    // a pair row may repeat a sector; changing its sector clears its cells
    dlg.ElTree->setCurrentIndex(dlg.Rows->IndexOf(dlg.PairsGroup()));
    QTest::keyClick(dlg.ElTree, Qt::Key_Insert);
    ASSERT_TRUE(dlg.Editor);
    // Both sectors are offered here, even though each already has a default.
    EXPECT_EQ(dlg.Editor->count(), 2);
    emit dlg.Editor->activated(0); // "Государственные ценные бумаги"
    GridRow *pair = dlg.PairsGroup()->Children[0].get();
    click(arrow(pair, 1));
    emit dlg.Editor->activated(0);
    EXPECT_EQ(dlg.Rows->Text(pair, 1), "C050");
    click(arrow(pair, 0));
    emit dlg.Editor->activated(1); // "Фондовый рынок"
    EXPECT_EQ(dlg.Rows->Text(pair, 1), QString());
    EXPECT_EQ(dlg.Rows->Text(pair, 2), QString());

    // Delete removes a child row, never a group
    dlg.ElTree->setCurrentIndex(dlg.Rows->IndexOf(dlg.PairsGroup()));
    QTest::keyClick(dlg.ElTree, Qt::Key_Delete);
    // The two groups, the defaults and the pairs, are still both at the top.
    EXPECT_EQ(dlg.Rows->TopCount(), 2);
    dlg.ElTree->setCurrentIndex(dlg.Rows->IndexOf(pair));
    QTest::keyClick(dlg.ElTree, Qt::Key_Delete);
    EXPECT_TRUE(dlg.PairsGroup()->Children.empty());
}

TEST_F(DefaultAccounts, ARowWithoutASectorIsDroppedOnOkAndAnOverfullSectorKeepsTwentyOnePairs)
{
    UserSettings store;
    // The fields are group, privilege index, depositor and account: group 1 holds the defaults,
    // group 2 the pairs.
    std::vector<DepoRow> rows{{1, -1, "D999", "40702810000000000999"}}; // never given a sector
    for (int i = 0; i < 22; ++i)
        rows.push_back({2, 1, QStringLiteral("P%1").arg(i), QStringLiteral("A%1").arg(i)});
    rows.push_back({2, 0, "D002", "30101810400000000225"}); // another sector after the overflow
    rows.push_back({2, 0, "D003", ""});                     // incomplete: not stored
    StoreDefaults(rows, store);
    // SetUp put D002 here, so StoreDefaults replaces the defaults rather than adding to them.
    EXPECT_EQ(WsSession.PrivTable[0].DefaultDepo, QString()); // the first privilege row's sector is not written into
    EXPECT_EQ(WsSession.PrivTable[1].Pairs[20].Depo, "P20");
    EXPECT_EQ(store.ReadString("Sectors", "SP1_20"), "P20");
    // Of the 22 pairs of privilege index 1, only P0 to P20 are kept, so the 22nd pair, P21, has no
    // key.
    EXPECT_FALSE(store.ValueExists("Sectors", "SP1_21"));
    // A later sector still gets its pairs after another sector has run over.
    EXPECT_EQ(WsSession.PrivTable[0].Pairs[0].Depo, "D002");
    // The row with an empty account is skipped, so nothing follows D002.
    EXPECT_EQ(WsSession.PrivTable[0].Pairs[1].Depo, QString());
}

TEST_F(DefaultAccounts, OkWritesExactlyTheStoredSetAndARestartRestoresIt)
{
    // The settings file lives in a temporary folder, so it starts empty and leaves nothing behind.
    testsupport::TempDir dir;
    const QString path = dir.file("trader1.ini");
    {
        UserSettings store(path);
        // a pair and a default that the user then removes
        store.WriteString("Sectors", "SP2_0", "OLD");
        store.WriteString("Sectors", "AP2_0", "OLD");
        // This pair makes the dialog open with one pair row, which the test deletes. After that,
        // neither it nor the OLD keys may appear in the file.
        WsSession.PrivTable[0].Pairs[0] = {QStringLiteral("OLD"), QStringLiteral("OLD")};
        TfrmDepo dlg(store);
        GridRow *pairs = dlg.PairsGroup();
        ASSERT_EQ(pairs->Children.size(), 1u);
        dlg.ElTree->setCurrentIndex(dlg.Rows->IndexOf(pairs->Children[0].get()));
        dlg.DeleteRow();
        // a pair of sector 1 through the dialog's rows
        GridRow *row = dlg.Rows->AddRow(pairs, QStringLiteral("Государственные ценные бумаги"));
        // Data carries the row's sector choice. It is 1 here, and the pair comes back under
        // PrivTable[1], the sector 1 row.
        row->Data = 1;
        dlg.Rows->SetText(row, 1, QStringLiteral("ДЕП01"));
        dlg.Rows->SetText(row, 2, QStringLiteral("40702810000000000001"));
        dlg.OKBtn->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_TRUE(store.Save().ok());
    }
    // The file is compared byte for byte, so the order of the keys and the text encoding both
    // count.
    QFile golden(QString::fromLocal8Bit(qgetenv("TARVO_SOURCE_DIR")) + "/tests/market/data/sectors_golden.ini");
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), golden.readAll());

    // the next start: the privilege rows come back from the file as stored
    ClearGlobalData();
    WsSession.PrivTable = {priv(2, "Фондовый рынок"), priv(1, "Государственные ценные бумаги"), priv(16, "РЕПО"),
                           priv(18, "Валютный рынок"), priv(26, "Сектор 26")};
    UserSettings again(path);
    again.Load();
    WindowRegistry registry(nullptr, &again);
    SessionSettings settings(&again, &registry);
    settings.RestoreSettingsFrom(again);
    // The default from SetUp survives because its row in the dialog was never removed.
    EXPECT_EQ(WsSession.PrivTable[0].DefaultDepo, "D002");
    EXPECT_EQ(WsSession.PrivTable[0].DefaultTrade, "30101810400000000225");
    EXPECT_EQ(WsSession.PrivTable[0].Pairs[0].Depo, QString()); // removed: it does not come back
    EXPECT_EQ(WsSession.PrivTable[1].Pairs[0].Depo, "ДЕП01");
    EXPECT_EQ(WsSession.PrivTable[1].Pairs[0].Trade, "40702810000000000001");
    EXPECT_EQ(WsSession.PrivTable[1].DefaultDepo, QString());
}

TEST_F(DefaultAccounts, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    // Two pairs for sector 1 and one for sector 2 fill the picture. The first pair row is the one
    // whose account list gets opened.
    WsSession.PrivTable[1].Pairs[0] = {QStringLiteral("ДЕП01"), QStringLiteral("40702810000000000001")};
    WsSession.PrivTable[1].Pairs[1] = {QStringLiteral("C050"), QStringLiteral("40702810000000000002")};
    WsSession.PrivTable[0].Pairs[0] = {QStringLiteral("D002"), QStringLiteral("30101810400000000225")};
    UserSettings store;
    TfrmDepo dlg(store);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    GridRow *pair = dlg.PairsGroup()->Children[0].get();
    const QRect cell = dlg.ElTree->visualRect(dlg.Rows->IndexOf(pair, 2));
    QTest::mouseClick(dlg.ElTree->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 3, cell.center().y()));
    // The wait lets the drop-down appear before the grab.
    QTest::qWait(200);
    EXPECT_TRUE(dlg.grab().save(out + QStringLiteral("/default_accounts.png")));
}
