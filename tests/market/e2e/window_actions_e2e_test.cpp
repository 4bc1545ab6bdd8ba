// The market windows in the workstation logged in to the simulated exchange,
// used as a trader uses them: a double click on a level of an auction book
// after its pop-up menu was open, the order filter's show mode in the books'
// own volumes, the colour dialog over the instrument table with its custom
// colour picker, and a filter dialog of the deal windows left with Cancel.
#include "market/NDepo.h"
#include "market/deals/NOwn_deal.h"
#include "market/deals/NSh_dl.h"
#include "market/market_windows.h"
#include "market/quotes/NRal_tot.h"
#include "market/quotes/NWin_con.h"
#include "market/quotes/quote_windows.h"

#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/exports/Who_deal.h"
#include "workstation/shell/cell_style.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileInfo>
#include <QComboBox>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace workstation;
using namespace market;

namespace {

constexpr int32_t Bond = 1009;

// The order dialog of order entry: records the record it was shown with and
// cancels (the windows here only open it).
class RecordedOrderDialog : public TOrderEntryDialogs {
public:
    QList<TOrderParams> shown;
    int ShowOrderDialog(bool) override
    {
        shown << OrderParams;
        return mrCancel;
    }
    int ShowBunchDialog() override { return mrCancel; }
    int ShowSwapDialog() override { return mrCancel; }
    int ShowOfferDialog() override { return mrCancel; }
    void PrepareChange(int32_t, bool) override {}
    void RestoreAfterChange() override {}
};

class WindowActionsE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override
    {
        market::Install(main);
        SetOrderEntryDialogs(&dialog);
    }
    void TearDown() override
    {
        for (auto *list : {&WsWindows.QuoteWindows, &WsWindows.OffQuoteWindows})
            for (QPointer<QWidget> &q : *list)
                delete q.data();
        SetOrderEntryDialogs(nullptr);
        MainWindowFixture::TearDown();
    }
    bool logIn(const QString &user, const QString &password)
    {
        if (!startAs(user, password))
            return false;
        w->resize(1100, 700);
        w->show();
        return waitForLoad();
    }
    void sql(const QString &text, const QVector<QVariant> &params = {})
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, params);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    // A resting order of a trader of MC0001.
    void firmOrder(int orderNo, int trader, char side, double price, int qty)
    {
        sql(QStringLiteral("INSERT INTO orders(order_no, issue_id, trader_id, part_id, side, price, qty, rest, "
                           "amount, kind, limit_letter, state, time, comment, trd_acc, client_code, seq) VALUES "
                           "(?, ?, ?, 1, ?, ?, ?, ?, 0, 'p', 'l', 'N', '10:00:00', '', '', '', 1)"),
            {orderNo, Bond, trader, QString(QChar::fromLatin1(side)), price, qty, qty});
    }
    // "Финансовые инструменты" with every instrument chosen in its filter,
    // once the bond's trading data is there.
    TfrmRalTotal *openTable()
    {
        const TIssueBuf &issues = w->Stream()->Issues();
        for (int i = 0; i < issues.Count(); ++i)
            WsSession.IssFilter.SetBit(issues[i].IssueId, fbInstrumentTable, true);
        QAction *item = w->Item(QStringLiteral("N2"));
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        auto *table = qobject_cast<TfrmRalTotal *>(w->Shell()->Windows.Find(QStringLiteral("frmRalTotal")));
        if (!table)
            return nullptr;
        const int bond = FindIssueIndex(Bond);
        TToolsRec t{};
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return table->RowOfIssue(bond) && w->Stream()->GetTools(bond, t) && t.Regime.length() > 0;
            },
            10000));
        return table;
    }
    // The book of the bond: a double click on its row of the instrument table.
    TfrmWn_cn *openBook()
    {
        TfrmRalTotal *table = openTable();
        const int index = FindIssueIndex(Bond);
        if (!table || !table->RowOfIssue(index))
            return nullptr;
        const QModelIndex row = table->Rows->IndexOf(table->RowOfIssue(index));
        table->ElTree->setCurrentIndex(row);
        emit table->ElTree->doubleClicked(row);
        return size_t(index) < WsWindows.QuoteWindows.size() ? qobject_cast<TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(index)].data())
                                                             : nullptr;
    }
    // The level at a price (as the window writes it, in the user's format).
    static GridRow *level(TfrmWn_cn *b, double price)
    {
        for (int i = 0; i < b->Rows->TopCount(); ++i)
            if (b->Rows->Text(b->Rows->Top(i), 1) == b->PriceText(price, 2))
                return b->Rows->Top(i);
        return nullptr;
    }
    static QString ownAt(TfrmWn_cn *b, double price)
    {
        GridRow *r = level(b, price);
        return r ? b->Rows->Text(r, 3) : QStringLiteral("<no level>");
    }
    // Whether the workstation's order table holds the order (the orders
    // reply may come in several records, read in turns of the event loop).
    bool holds(int32_t orderNo) const
    {
        TOrderRec r{};
        for (int i = 0; i < w->Stream()->OrderCount(); ++i)
            if (w->Stream()->GetOrder(i, r) && r._id == orderNo)
                return true;
        return false;
    }
    // "Фильтры" › "Заявки на торги" with the show choice "Все" (0) or "Свои" (1).
    void orderFilter(int show)
    {
        QAction *item = w->Item(QStringLiteral("N57"));
        ASSERT_TRUE(item->isEnabled());
        testsupport::answerNextModal([show](QWidget *m) {
            auto *choice = m->findChild<QRadioButton *>(QStringLiteral("RGSH%1").arg(show));
            ASSERT_TRUE(choice && choice->isEnabled());
            choice->setChecked(true);
            m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        });
        item->trigger();
    }

    RecordedOrderDialog dialog;
};

TEST_F(WindowActionsE2E, ADoubleClickInAnAuctionBookOpensTheOrderAfterThePopUpMenu)
{
    // the bond in the auction regime: a level's double click opens an order
    // for a type 3 instrument, the other actions stay off
    sql(QStringLiteral("UPDATE instruments SET regime = 'a1', issue_type = 3 WHERE issue_id = ?"), {Bond});
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    TfrmWn_cn *book = openBook();
    ASSERT_NE(book, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(level(book, 99.11) != nullptr, 10000);
    book->ElTree->setCurrentIndex(book->Rows->IndexOf(level(book, 99.11)));
    const QPoint at = book->ElTree->visualRect(book->ElTree->currentIndex()).center();

    // the pop-up menu once: no item to add, change or withdraw
    book->PMenu->popup(book->ElTree->viewport()->mapToGlobal(at));
    EXPECT_FALSE(book->N2->isVisible());
    EXPECT_FALSE(book->ActOrderDelPrice->isEnabled());
    book->PMenu->close();

    QTest::mouseClick(book->ElTree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(book->ElTree->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(dialog.shown.size(), 1);
    EXPECT_EQ(dialog.shown[0].IssueId, Bond);
    EXPECT_DOUBLE_EQ(dialog.shown[0].Price, 99.11);
    EXPECT_EQ(dialog.shown[0].Side, 'B') << "a sell level presets a purchase";
    EXPECT_EQ(dialog.shown[0].Volume, 100);
    if (const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !out.isEmpty()) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->grab().save(out + QStringLiteral("/auction_book.png")));
    }
}

TEST_F(WindowActionsE2E, TheOrderFiltersShowChoiceReachesTheOpenBooksAtOnce)
{
    firmOrder(990101, 103, 'S', 99.25, 3); // chief1's own
    firmOrder(990102, 102, 'S', 99.25, 5); // trader2's
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(w->ChiefTraderMode);
    TfrmWn_cn *book = openBook();
    ASSERT_NE(book, nullptr);
    // the saved choice of a new user is "Свои"
    ASSERT_EQ(w->Shell()->Settings.Filters.OrdersShowMode(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(ownAt(book, 99.25), QStringLiteral("3"), 10000);
    // trader2's order too, which "Свои" leaves out of the figure
    QTRY_VERIFY_WITH_TIMEOUT(holds(990101) && holds(990102), 10000);

    orderFilter(0);
    EXPECT_EQ(w->Shell()->Settings.Filters.OrdersShowMode(), 0);
    EXPECT_EQ(ownAt(book, 99.25), QStringLiteral("8")) << "the firm's orders at the price";
    orderFilter(1);
    EXPECT_EQ(ownAt(book, 99.25), QStringLiteral("3")) << "chief1's own order only";
    orderFilter(0);
    EXPECT_EQ(ownAt(book, 99.25), QStringLiteral("8"));
}

TEST_F(WindowActionsE2E, NewColoursRepaintTheInstrumentTableAndKeepItsSelection)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    TfrmRalTotal *table = openTable();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->RowOfIssue(FindIssueIndex(Bond)), nullptr);
    const QModelIndex chosen = table->Rows->IndexOf(table->RowOfIssue(FindIssueIndex(Bond)));
    table->ElTree->setCurrentIndex(chosen);
    const int rows = table->Rows->TopCount();

    constexpr int32_t rise = 0xFF0000, fall = 0xFF00FF; // blue and magenta
    QAction *colours = w->Item(QStringLiteral("N46"));
    ASSERT_TRUE(colours->isEnabled());
    testsupport::answerNextModal([](QWidget *m) {
        m->findChild<TColorCombo *>(QStringLiteral("ElColorUp"))->SetValue(rise);
        m->findChild<TColorCombo *>(QStringLiteral("ElColorDown"))->SetValue(fall);
        m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    colours->trigger();
    EXPECT_EQ(w->Shell()->Settings.Options.TopColor, rise);
    EXPECT_EQ(w->Shell()->Settings.Options.BottomColor, fall);

    // the same rows, the same one selected, none left in an old colour
    EXPECT_EQ(table->Rows->TopCount(), rows);
    ASSERT_TRUE(table->ElTree->currentIndex().isValid());
    EXPECT_EQ(table->Rows->RowOf(table->ElTree->currentIndex()), table->RowOfIssue(FindIssueIndex(Bond)));
    for (int i = 0; i < table->Rows->TopCount(); ++i) {
        const QVariant bk = table->Rows->data(table->Rows->IndexOf(table->Rows->Top(i)), Qt::BackgroundRole);
        EXPECT_NE(bk.value<QColor>(), ColorFromStored(65280)) << i;
        EXPECT_NE(bk.value<QColor>(), ColorFromStored(65535)) << i;
    }
    if (const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !out.isEmpty()) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->grab().save(out + QStringLiteral("/instrument_table_new_colours.png")));
    }
}

// "Другой..." chosen in "Выбор цвета" opens the colour picker on the colour
// the combo showed; Cancel in the picker leaves that colour chosen, and OK
// stores it. A colour taken in the picker is stored as it was picked.
TEST_F(WindowActionsE2E, TheColourPickerStartsFromTheShownColourAndItsCancelChangesNothing)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    constexpr int32_t yellow = 0x00FFFF, lime = 0x00FF00, own = 0x336699;
    const struct {
        const char *name;
        bool pick; // the picker's OK (with its colour set to own), else its Cancel
        int32_t stored;
        const char *shown; // the combo's text once the picker closed
    } cases[] = {{"cancel", false, yellow, "Желтый"}, {"pick", true, own, "Другой..."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        w->Shell()->Settings.Options.TopColor = yellow;
        w->Shell()->Settings.Options.BottomColor = lime;
        QColor pickerStart;
        QString afterPicker;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *up = m->findChild<TColorCombo *>(QStringLiteral("ElColorUp"));
            ASSERT_TRUE(up);
            EXPECT_EQ(up->currentText(), QStringLiteral("Желтый"));
            testsupport::answerNextModal([&](QWidget *picker) {
                auto *d = qobject_cast<QColorDialog *>(picker);
                ASSERT_TRUE(d);
                pickerStart = d->currentColor();
                if (c.pick) {
                    d->setCurrentColor(TColorCombo::ToQColor(own));
                    d->accept();
                } else {
                    QTest::keyClick(d, Qt::Key_Escape);
                }
            });
            // the last entry of the list, chosen with the mouse
            up->showPopup();
            QAbstractItemView *list = up->view();
            const QRect item = list->visualRect(list->model()->index(up->count() - 1, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
            QTRY_VERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == m);
            afterPicker = up->currentText();
            m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        });
        w->Item(QStringLiteral("N46"))->trigger();
        EXPECT_EQ(pickerStart, TColorCombo::ToQColor(yellow));
        EXPECT_EQ(afterPicker, QString::fromUtf8(c.shown));
        EXPECT_EQ(w->Shell()->Settings.Options.TopColor, c.stored);
        EXPECT_EQ(w->Shell()->Settings.Options.BottomColor, lime);
    }
}

TEST_F(WindowActionsE2E, CancelInTheDealFiltersChangesNothingAndOkRebuilds)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    w->Item(QStringLiteral("N33"))->trigger();
    w->Item(QStringLiteral("N10"))->trigger();
    auto *own = qobject_cast<TfrmOwn_dl *>(w->Shell()->Windows.Find(TfrmOwn_dl::OwnKey));
    auto *tape = qobject_cast<TfrmSh_dl *>(w->Shell()->Windows.Find(TfrmSh_dl::Key));
    ASSERT_TRUE(own && tape);
    QTRY_VERIFY_WITH_TIMEOUT(own->RowCount() >= 2 && tape->RowCount() >= 2, 10000);

    struct Case {
        const char *name;
        TkwCustomForm *window;
        std::function<int()> rows;
        QModelIndex first;
    } cases[] = {
        {"own deals", own, [own] { return own->RowCount(); }, own->Rows->index(0, 0)},
        {"all deals", tape, [tape] { return tape->RowCount(); }, tape->VirtualRows()->index(0, 0)},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // the trader looks at the first deal, not the last
        c.window->ElTree->setCurrentIndex(c.first);
        const int before = c.rows();
        w->MdiArea->setActiveSubWindow(c.window);
        QAction *filter = c.window->ActSetFilter;
        ASSERT_TRUE(filter->isEnabled());
        EXPECT_EQ(filter->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        testsupport::answerNextModal(
            [](QWidget *m) { m->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click(); });
        filter->trigger();
        EXPECT_EQ(c.rows(), before);
        EXPECT_EQ(c.window->ElTree->currentIndex().row(), 0) << "the view stays where it was";
        EXPECT_EQ(w->Shell()->Settings.Filters.RebuildOwnDeals(), 0);
        EXPECT_EQ(w->Shell()->Settings.Filters.RebuildAllDeals(), 0);
    }

    // OK with "Купля" off: the own deals are read again, sales only
    testsupport::answerNextModal([](QWidget *m) {
        m->findChild<QCheckBox *>(QStringLiteral("ChBye"))->setChecked(false);
        m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    own->ActSetFilter->trigger();
    EXPECT_FALSE(w->Shell()->Settings.Filters.ShowOwnBuys());
    ASSERT_GT(own->RowCount(), 0);
    for (int i = 0; i < own->RowCount(); ++i)
        EXPECT_EQ(own->Rows->Text(own->Rows->Top(i), odSide), QStringLiteral("П"));
    EXPECT_EQ(own->ElTree->currentIndex().row(), own->RowCount() - 1) << "a rebuild follows the last deal";
    // the tape goes before the session ends (its release is queued to the main window)
    tape->close();
    QTRY_VERIFY(!w->Stream()->Wants(wtAllDeals));
}

} // namespace

// "Значения по умолчанию" over the demo exchange's accounts: every sector the
// trader may give a default offers its market's accounts in use, so a
// default can be set for each.
TEST_F(WindowActionsE2E, TheDefaultsOfferAnAccountForEverySectorTheTraderTrades)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret")));
    QStringList sectors, withoutAccount;
    bool seen = false;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *dlg = qobject_cast<TfrmDepo *>(m);
        if (!dlg) {
            m->close();
            return;
        }
        seen = true;
        const auto clickArrow = [dlg](GridRow *row, int column) {
            const QRect cell = dlg->ElTree->visualRect(dlg->Rows->IndexOf(row, column));
            QTest::mouseClick(dlg->ElTree->viewport(), Qt::LeftButton, {},
                              QPoint(cell.right() - 3, cell.center().y()));
        };
        // a default row per sector the list offers, until it offers none
        for (int guard = 0; guard < 40; ++guard) {
            GridRow *defaults = dlg->DefaultsGroup();
            const size_t before = defaults->Children.size();
            dlg->ElTree->setCurrentIndex(dlg->Rows->IndexOf(defaults));
            QTest::keyClick(dlg->ElTree, Qt::Key_Insert);
            if (defaults->Children.size() == before || !dlg->Editor)
                break;
            GridRow *added = dlg->Rows->RowOf(dlg->ElTree->currentIndex());
            emit dlg->Editor->activated(0);
            const QString sector = dlg->Rows->Text(added, 0);
            sectors << sector;
            clickArrow(added, 2); // "Счет"
            if (!dlg->Editor || dlg->Editor->count() == 0) {
                withoutAccount << sector;
                continue;
            }
            emit dlg->Editor->activated(0);
            EXPECT_FALSE(dlg->Rows->Text(added, 2).isEmpty()) << sector.toStdString();
        }
        dlg->CancelBtn->click();
    });
    ASSERT_TRUE(w->Item(QStringLiteral("N72"))->isEnabled());
    w->Item(QStringLiteral("N72"))->trigger(); // "Значения по умолчанию"
    ASSERT_TRUE(seen);
    EXPECT_GE(sectors.size(), 5) << sectors.join(", ").toStdString();
    EXPECT_EQ(withoutAccount, QStringList()) << sectors.join(", ").toStdString();
}

// The first start without windows names the sample settings; the file the
// demo ships, chosen in "Восстановить настройку", opens a workplace.
TEST_F(WindowActionsE2E, TheSampleSettingsTheFirstStartNamesOpenAWorkplace)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret")));
    EXPECT_TRUE(std::any_of(script->boxes.begin(), script->boxes.end(),
                            [](const QString &b) { return b.contains(QStringLiteral("sample.ini")); }))
        << script->boxes.join(" | ").toStdString();
    const QString sample = qEnvironmentVariable("TARVO_BINARY_DIR") + QStringLiteral("/demo/sample.ini");
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();
    w->Shell()->Settings.ChooseFile = [&](bool save, const QString &, const QString &, QWidget *) {
        return save ? QString() : sample;
    };
    QAction *restore = w->Item(QStringLiteral("N56")); // "Восстановить настройку"
    ASSERT_TRUE(restore && restore->isEnabled());
    restore->trigger();
    for (const char *key : {"frmRalTotal", "frmSh_dl", "frmOwn_dl", "frmMess"}) {
        SCOPED_TRACE(key);
        TkwForm *f = w->Shell()->Windows.Find(QString::fromLatin1(key));
        ASSERT_NE(f, nullptr);
        EXPECT_GT(f->width(), 200);
    }
}
