// The instrument list and issue volumes, the indices and the deposit limits
// against the simulated exchange.
#include "market/DepozPartLimits.h"
#include "market/NFIndex.h"
#include "market/NIssGrid.h"
#include "market/e2e/market_fixture.h"

#include <QAbstractItemModel>
#include <QMdiArea>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace workstation;
using namespace market;
using markettest::rowTexts;

namespace {

// Puts every form in an MDI area and finds tree rows by the text of their first column.
class ReferenceListsE2E : public markettest::MarketE2E {
protected:
    void SetUp() override
    {
        MarketE2E::SetUp();
        area->resize(1000, 700);
        area->show();
    }
    void TearDown() override
    {
        // The area and its sub-windows are destroyed, and deferred deletions flushed, before the
        // base TearDown drops the connection and global data.
        area.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MarketE2E::TearDown();
    }
    // Creates the form with the fixture's settings store, adds it as a sub-window and shows it.
    template <class T>
    T *open()
    {
        auto *w = CreateForm<T>(&store);
        area->addSubWindow(w);
        w->show();
        return w;
    }
    // Several top rows may share a group text. Every one of them is searched, and the first child
    // whose first column equals code is returned, or null if there is none.
    GridRow *childOf(const TreeGridModel &m, const QString &group, const QString &code) const
    {
        for (int i = 0; i < m.TopCount(); ++i)
            if (m.Text(m.Top(i), 0) == group)
                for (const auto &c : m.Top(i)->Children)
                    if (m.Text(c.get(), 0) == code)
                        return c.get();
        return nullptr;
    }
    GridRow *topRow(const TreeGridModel &m, const QString &text) const
    {
        for (int i = 0; i < m.TopCount(); ++i)
            if (m.Text(m.Top(i), 0) == text)
                return m.Top(i);
        return nullptr;
    }
    // Counts matches across all groups with that text, so a duplicate row shows up as 2 rather
    // than hiding behind the first match.
    int childCount(const TreeGridModel &m, const QString &group, const QString &code) const
    {
        int n = 0;
        for (int i = 0; i < m.TopCount(); ++i)
            if (m.Text(m.Top(i), 0) == group)
                for (const auto &c : m.Top(i)->Children)
                    n += m.Text(c.get(), 0) == code;
        return n;
    }

    std::unique_ptr<QMdiArea> area = std::make_unique<QMdiArea>();
};

} // namespace

TEST_F(ReferenceListsE2E, TheInstrumentListShowsTheExchangesListUnderItsGroups)
{
    auto *w = open<TfrmIssue>();
    ASSERT_EQ(w->Rows->TopCount(), 9); // one group row per sector of the demo instruments
    const GridRow *gazp = childOf(*w->Rows, "Фондовый рынок", "GAZP");
    ASSERT_NE(gazp, nullptr);
    // Data holds the instrument's issue id, the same id used by the issue_rows statements in the
    // next test.
    EXPECT_EQ(gazp->Data, 1001);
    EXPECT_EQ(rowTexts(*w->Rows, gazp),
              QStringList({"GAZP", "ПАО \"Газпром\"", "1", "27.10.1998", "", "23 673 512 900", "", "162,50"}));
    const GridRow *bond = childOf(*w->Rows, "Государственные ценные бумаги", "SU26207RMFS");
    ASSERT_NE(bond, nullptr);
    EXPECT_EQ(rowTexts(*w->Rows, bond).mid(5), QStringList({"350 000 000 000", "99,10", "99,35"}));
    // the weighted average is a price: it sorts as a number
    EXPECT_EQ(w->Rows->Column(7).Sort, SortKind::Number);
}

TEST_F(ReferenceListsE2E, TheInstrumentListMergesByGroupAndCodeAndNeverDropsARow)
{
    // the exchange's list as a table the test can change freely
    sql("CREATE TABLE issue_rows AS SELECT * FROM sqlrelay_issue_list");
    // Replacing the view with a view over a plain copy lets the test UPDATE, INSERT and DELETE the
    // exchange's list.
    sql("DROP VIEW sqlrelay_issue_list");
    sql("CREATE VIEW sqlrelay_issue_list AS SELECT * FROM issue_rows");
    auto *w = open<TfrmIssue>();
    // a changed group key gives a second row; a second instrument of a code in
    // one group shares its row, the later result row winning; a vanished
    // instrument keeps its row
    sql("UPDATE issue_rows SET group_key = 1, group_title = 'Государственные ценные бумаги' WHERE issue_id = 1001");
    // Issue 1999 copies every column of 1002 except the name and comes later in the result, so it
    // should own the shared SBER row.
    sql("INSERT INTO issue_rows SELECT 1999, code, 'ПАО Сбербанк (новый выпуск)', volume, nominal, issue_date, "
        "maturity_date, cutoff_price, wavg_price, group_key, group_title FROM issue_rows WHERE issue_id = 1002");
    sql("DELETE FROM issue_rows WHERE issue_id = 1003");
    w->RefreshData();
    EXPECT_EQ(childCount(*w->Rows, "Фондовый рынок", "GAZP"), 1);
    EXPECT_EQ(childCount(*w->Rows, "Государственные ценные бумаги", "GAZP"), 1);
    EXPECT_EQ(childCount(*w->Rows, "Фондовый рынок", "SBER"), 1);
    EXPECT_EQ(childOf(*w->Rows, "Фондовый рынок", "SBER")->Data, 1999);
    EXPECT_EQ(w->Rows->Text(childOf(*w->Rows, "Фондовый рынок", "SBER"), 1), "ПАО Сбербанк (новый выпуск)");
    EXPECT_NE(childOf(*w->Rows, "Фондовый рынок", "LKOH"), nullptr);
    // Moving GAZP to another group key adds no top row, so the count stays at 9.
    EXPECT_EQ(w->Rows->TopCount(), 9);
}

TEST_F(ReferenceListsE2E, ADoubleClickOpensTheVolumesOfAnInstrumentAndNothingOnAGroup)
{
    auto *w = open<TfrmIssue>();
    w->resize(720, 320);
    // Child rows need a visible rect before they can be clicked; the short wait lets the view lay
    // them out.
    w->ElTree->expandAll();
    QTest::qWait(20);
    // Scrolls the row into view, selects it and sends press, release, then double-click at the
    // centre of its first cell, the event order a real double click produces.
    const auto dblClick = [w](const GridRow *row) {
        const QModelIndex at = w->Rows->IndexOf(row);
        w->ElTree->scrollTo(at);
        w->ElTree->setCurrentIndex(at);
        const QPoint p = w->ElTree->visualRect(at).center();
        QTest::mousePress(w->ElTree->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(w->ElTree->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(w->ElTree->viewport(), Qt::LeftButton, {}, p);
    };
    dblClick(topRow(*w->Rows, "Фондовый рынок"));
    // A double-click on a group row opens no volumes window.
    EXPECT_EQ(w->Volumes(), nullptr);

    dblClick(childOf(*w->Rows, "Государственные ценные бумаги", "SU26238RMFS"));
    TVl_em *v = w->Volumes();
    ASSERT_NE(v, nullptr);
    // The title keeps a trailing space after the caption.
    EXPECT_EQ(v->windowTitle(), "SU26238RMFS - Объем эмиссии ");
    ASSERT_EQ(v->Rows->TopCount(), 3);
    EXPECT_EQ(rowTexts(*v->Rows, v->Rows->Top(0)), QStringList({"250000000000", "23.06.2021"}));

    // the same window follows the next instrument; none placed: empty
    dblClick(childOf(*w->Rows, "Фондовый рынок", "GAZP"));
    // The same window is reused and retitled rather than replaced.
    EXPECT_EQ(w->Volumes(), v);
    EXPECT_EQ(v->windowTitle(), "GAZP - Объем эмиссии ");
    EXPECT_EQ(v->Rows->TopCount(), 0);
}

TEST_F(ReferenceListsE2E, TheIndicesShowNullsEmptyAndTheWindowsNumberFormats)
{
    auto *w = open<TfrmFIndex>();
    // The window refreshes itself every 30000 ms.
    EXPECT_EQ(w->Timer->interval(), 30000);
    EXPECT_TRUE(w->Timer->isActive());
    ASSERT_EQ(w->Rows->TopCount(), 3);
    const GridRow *bonds = topRow(*w->Rows, "Индекс облигаций");
    ASSERT_NE(bonds, nullptr);
    EXPECT_EQ(bonds->Data, 2);
    EXPECT_EQ(w->Rows->Text(bonds, 3), QString()); // "К закрытию" NULL
    EXPECT_EQ(w->Rows->Text(bonds, 4), "-0,03");
    // the calculation time as the exchange returns it
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(w->Rows->Text(bonds, 6)).hasMatch());

    struct Case {
        bool fixed, triads;
        const char *close;
    };
    // With a close of 1234.5, fixed adds four decimals and triads groups thousands: both give "1
    // 234,5000", triads alone gives "1 234,5", fixed alone gives "1234,5000".
    for (const Case &c : {Case{true, true, "1 234,5000"}, Case{false, true, "1 234,5"}, Case{true, false, "1234,5000"}}) {
        SCOPED_TRACE(c.close);
        w->VolumeFixedFormat = c.fixed;
        w->VolumeTriadFormat = c.triads;
        // The flags take effect only at the next refresh.
        w->RefreshData();
        EXPECT_EQ(w->Rows->Text(topRow(*w->Rows, "Индекс облигаций"), 1), c.close);
    }
    // a vanished index keeps its row and its last values; a renamed one its first name
    const QString lastCurrent = w->Rows->Text(topRow(*w->Rows, "Индекс голубых фишек"), 5);
    // Rows are looked up by their first-column text, so after this refresh the old names must
    // still be found.
    sql("DELETE FROM fi_values WHERE fi_id = 3");
    sql("UPDATE fi_values SET name = 'Новое имя' WHERE fi_id = 1");
    w->RefreshData();
    ASSERT_NE(topRow(*w->Rows, "Индекс голубых фишек"), nullptr);
    EXPECT_EQ(w->Rows->Text(topRow(*w->Rows, "Индекс голубых фишек"), 5), lastCurrent);
    EXPECT_NE(topRow(*w->Rows, "Индекс ДОРН"), nullptr);
    EXPECT_EQ(w->Rows->TopCount(), 3);
}

TEST_F(ReferenceListsE2E, AFailedIndexRefreshKeepsTheTimerAndIsToldOncePerRunOfFailures)
{
    auto *w = open<TfrmFIndex>();
    QStringList errors;
    w->ShowError = [&errors](const QString &t) { errors << t; };
    // Renaming the table makes every index query fail until it is renamed back.
    sql("ALTER TABLE fi_values RENAME TO fi_values_away");
    w->TimerTimer();
    // Two failures in a row must produce only one error.
    w->TimerTimer();
    EXPECT_TRUE(w->Timer->isActive());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(w->Rows->TopCount(), 3); // the rows stay

    // One successful tick ends the run of failures, so the next failure is reported again.
    sql("ALTER TABLE fi_values_away RENAME TO fi_values");
    w->TimerTimer();
    EXPECT_TRUE(w->Timer->isActive());
    sql("ALTER TABLE fi_values RENAME TO fi_values_away");
    w->TimerTimer();
    EXPECT_EQ(errors.size(), 2); // a new run of failures
    EXPECT_TRUE(w->Timer->isActive());
}

TEST_F(ReferenceListsE2E, TheDepositLimitWindowsFollowTheExchangeAndStopWhenClosed)
{
    // One is a tree table and the other a plain grid over a model; both poll every 3000 ms.
    auto *table = open<TDepozPartLimitsFrm>();
    TDepozPartLimitsForm *grid = ShowDepozPartLimitsForm(area.get());
    EXPECT_TRUE(table->Timer->isActive());
    EXPECT_TRUE(grid->Timer->isActive());
    EXPECT_EQ(table->Timer->interval(), 3000);
    ASSERT_EQ(table->Rows->TopCount(), 3);
    QAbstractItemModel *m = grid->DBGrid->model();
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Входлящий лимит");
    EXPECT_EQ(table->Rows->Column(2).Caption, "Входящий лимит");
    EXPECT_EQ(rowTexts(*table->Rows, topRow(*table->Rows, "MC2")).mid(0, 3),
              QStringList({"MC2", "ДРУГОЙ УЧАСТНИК", "3000000"}));

    // a participant drops out: the table keeps it, the grid drops it at its tick
    sql("DELETE FROM depos_part_limits WHERE code = 'P23'");
    table->RefreshData();
    grid->TimerTimer();
    EXPECT_EQ(table->Rows->TopCount(), 3);
    EXPECT_NE(topRow(*table->Rows, "P23"), nullptr);
    // The grid's model is rebuilt from the query and loses P23; the table keeps its rows.
    EXPECT_EQ(m->rowCount(), 2);

    // the exchange moves the blocked amounts at every read: closed, they stay
    table->close();
    grid->close();
    // Flushing deferred deletions makes sure both closed windows and their timers are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // viewer_part 1 is kTrader1's participant, the user this fixture logs in.
    const int before = simInt("SELECT blocked FROM depos_part_limits WHERE viewer_part = 1 AND code = 'MC1'");
    // The wait is longer than one 3000 ms interval, so an unchanged blocked amount means neither
    // window read again.
    QTest::qWait(3500);
    EXPECT_EQ(simInt("SELECT blocked FROM depos_part_limits WHERE viewer_part = 1 AND code = 'MC1'"), before);
}
