// The market windows worked by keys alone, in the workstation logged in to
// the simulated exchange: Tab leaves every grid and memo for the next
// control, so a trader picked in "Лимиты " is the one "Удалить " takes away
// and a message goes without a tab in it; a radio group takes Tab on its
// checked button and an arrow chooses; Enter presses the focused button of
// a dialog without a default one; Shift+F10 opens a table window's pop-up;
// and the instrument list with its grouping off shows every instrument.
#include "market/DepozPartLimits.h"
#include "market/NIssGrid.h"
#include "market/NMess.h"
#include "market/collateral/Acc_lim.h"
#include "market/collateral/NClient.h"
#include "market/filters/filt_ord.h"
#include "market/filters/kwFilterFrame.h"
#include "market/market_forms.h"
#include "market/market_windows.h"
#include "market/quotes/NRal_tot.h"
#include "market/quotes/NWin_con.h"

#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/NSetFormState.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace workstation;

namespace {

constexpr int32_t Bond = 1009;

class KeyboardE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { market::Install(main); }
    void TearDown() override
    {
        for (auto *list : {&WsWindows.QuoteWindows, &WsWindows.OffQuoteWindows})
            for (QPointer<QWidget> &q : *list)
                delete q.data();
        delete market::MarketForms.DepozPartLimitsForm.data();
        MainWindowFixture::TearDown();
    }
    bool logIn(const QString &user, const QString &password)
    {
        if (!startAs(user, password))
            return false;
        w->resize(1100, 700);
        w->show();
        return waitForLoad() && active(w.get());
    }
    // The window has the keyboard, as the one the user works in.
    static bool active(QWidget *window)
    {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        // a late activation of the window below would take the keyboard back
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(window);
        return QApplication::activeWindow() == window;
    }
    void sql(const QString &text, const QVector<QVariant> &params = {})
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, params);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    QList<QVector<QVariant>> simRows(const QString &text, const QVector<QVariant> &params = {})
    {
        QList<QVector<QVariant>> out;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query(text, params);
            if (rows.ok())
                for (const auto &r : rows.value())
                    out << r;
        });
        return out;
    }
    // The item of the main menu, which must be there and enabled.
    QAction *item(const char *name)
    {
        QAction *a = w->Item(QString::fromLatin1(name));
        EXPECT_TRUE(a && a->isEnabled()) << name;
        return a;
    }
    // Presses a key where the keyboard is, as the user's keyboard does.
    static void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no control has the keyboard";
        QTest::keyClick(focus, Qt::Key(k), mods);
    }
    // Tab until the control has the keyboard; false when it never gets it
    // within the number of presses.
    static bool tabTo(const QWidget *target, int presses = 20)
    {
        for (int i = 0; i < presses && QApplication::focusWidget() != target; ++i) {
            key(Qt::Key_Tab);
            if (::testing::Test::HasFatalFailure())
                return false;
        }
        return QApplication::focusWidget() == target;
    }
    // Tab until a radio button has the keyboard: the one Tab lands on.
    static QString tabToRadio(int presses = 20)
    {
        for (int i = 0; i < presses; ++i) {
            key(Qt::Key_Tab);
            if (auto *r = qobject_cast<QRadioButton *>(QApplication::focusWidget()))
                return r->objectName();
        }
        return QStringLiteral("<no radio button>");
    }
    static void clickCell(QAbstractItemView *view, int row, int column)
    {
        const QModelIndex at = view->model()->index(row, column);
        view->scrollTo(at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
    }
};

// "Лимиты ": the trader picked in the grid is the one "Удалить " takes away,
// reached by Tab and pressed by Enter; Tab leaves each of the three grids
// and moves nobody's row.
TEST_F(KeyboardE2E, TabLeavesTheTradersLimitsGridsAndRemoveTakesThePickedTrader)
{
    // Иванов beside Петров: two rows of six cells
    sql(QStringLiteral("INSERT INTO proxy_account(acc_id, proxy_id, sector_id, cur_own) VALUES (1, 101, 8, 5000)"));
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    QStringList seen;
    testsupport::answerNextModal(
        [&seen](QWidget *m) {
            auto *limits = qobject_cast<market::TPr_Lim *>(m);
            if (!limits || !active(m)) {
                seen << QStringLiteral("another window: ") + m->windowTitle();
                m->close();
                return;
            }
            const auto rows = [limits] {
                QStringList names;
                for (const auto &r : limits->Rows())
                    names << r.Name;
                return names;
            };
            seen << rows().join(',');
            const int ivanov = int(rows().indexOf(QStringLiteral("Иванов")));
            if (ivanov < 0) {
                m->close();
                return;
            }
            clickCell(limits->DBGrid, ivanov, 0);
            seen << (limits->Current() ? limits->Current()->Name : QStringLiteral("nobody"));
            const bool reached = tabTo(limits->BtnDelete);
            seen << (limits->Current() ? limits->Current()->Name : QStringLiteral("nobody"));
            if (!reached) {
                seen << QStringLiteral("Tab never reached \"Удалить \"");
                m->close();
                return;
            }
            key(Qt::Key_Return); // sends the removal and waits for its result
            seen << rows().join(',');

            // the totals and the remainders: Tab leaves each, the row stays
            for (QTableView *grid : {limits->GridTotals, limits->GridRest}) {
                if (grid->model()->rowCount() == 0) {
                    seen << grid->objectName() + QStringLiteral(" empty");
                    continue;
                }
                clickCell(grid, 0, 0);
                const QModelIndex before = grid->currentIndex();
                key(Qt::Key_Tab);
                seen << grid->objectName() +
                            (QApplication::focusWidget() == grid ? QStringLiteral(" keeps Tab") : QStringLiteral(" left")) +
                            (grid->currentIndex() == before ? QString() : QStringLiteral(", its cell moved"));
            }
            m->close();
        },
        60000);
    item("N6")->trigger(); // returns once the window closed
    ASSERT_GE(seen.size(), 1);
    EXPECT_EQ(seen.value(1), QStringLiteral("Иванов")) << seen.join(" | ").toStdString();
    EXPECT_EQ(seen.value(2), QStringLiteral("Иванов")) << "Tab changed the picked trader: " << seen.join(" | ").toStdString();
    EXPECT_EQ(seen.value(3), QStringLiteral("Петров")) << seen.join(" | ").toStdString();
    EXPECT_EQ(seen.mid(4), QStringList({"GridTotals left", "GridRest left"})) << seen.join(" | ").toStdString();
    // at the exchange: Иванов's limit went, Петров's stayed
    EXPECT_TRUE(simRows(QStringLiteral("SELECT 1 FROM proxy_account WHERE proxy_id = 101")).isEmpty());
    EXPECT_EQ(simRows(QStringLiteral("SELECT 1 FROM proxy_account WHERE proxy_id = 102 AND acc_id = 3")).size(), 1);
}

// "Добавить сообщение" by keys: Tab leaves the text for the recipients, an
// arrow chooses "Своя группа", and the message reaches the exchange as typed.
TEST_F(KeyboardE2E, AMessageTypedAndTabbedThroughGoesWithoutATab)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    const auto last = simRows(QStringLiteral("SELECT coalesce(max(mess_id), 0) FROM market_messages"));
    ASSERT_EQ(last.size(), 1);
    const int before = last[0][0].toInt();
    item("N36")->trigger();
    auto *mess = qobject_cast<market::TfrmMess *>(w->Shell()->Windows.Find(QStringLiteral("frmMess")));
    ASSERT_NE(mess, nullptr);
    mess->PBAdd->setFocus(Qt::TabFocusReason); // as Tab from the grid leaves it
    ASSERT_TRUE(tabTo(mess->PBAdd));
    QStringList seen;
    testsupport::answerNextModal([&seen](QWidget *m) {
        auto *d = qobject_cast<market::Tad_messa *>(m);
        if (!d || !active(m)) {
            m->close();
            return;
        }
        seen << (QApplication::focusWidget() == d->Memo ? QStringLiteral("memo") : QStringLiteral("elsewhere"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Quotes at 12:00, see RIZ6"));
        key(Qt::Key_Tab);
        seen << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        key(Qt::Key_Right); // "Своя группа"
        key(Qt::Key_Tab);
        seen << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        key(Qt::Key_Return);
        if (d->isVisible()) {
            seen << QStringLiteral("still open");
            d->reject();
        }
    });
    key(Qt::Key_Return); // "Добавить"
    EXPECT_EQ(seen, QStringList({"memo", "RBMakler", "OKBtn"}));
    const auto sent = simRows(QStringLiteral("SELECT recipient, text FROM market_messages WHERE from_trader = 101 "
                                             "AND mess_id > ?"),
                              {before});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][0].toInt(), 1) << "the own group";
    EXPECT_EQ(sent[0][1].toString(), QStringLiteral("Quotes at 12:00, see RIZ6"));
}

// "Лимиты участников депозита": Tab leaves the grid, the cell stays.
TEST_F(KeyboardE2E, TabLeavesTheDepositLimitsGrid)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    QAction *a = w->Item(QStringLiteral("N43")); // hidden, and still the window's way in
    ASSERT_TRUE(a);
    a->trigger();
    market::TDepozPartLimitsForm *limits = market::MarketForms.DepozPartLimitsForm;
    ASSERT_NE(limits, nullptr);
    limits->Timer->stop(); // no new read under the keys
    ASSERT_GT(limits->DBGrid->model()->rowCount(), 1);
    clickCell(limits->DBGrid, 0, 1);
    ASSERT_EQ(QApplication::focusWidget(), limits->DBGrid);
    const QModelIndex before = limits->DBGrid->currentIndex();
    key(Qt::Key_Tab);
    EXPECT_EQ(limits->DBGrid->currentIndex(), before) << "Tab moved the grid's cell";
}

// "Депонент": Tab lands on the checked status, an arrow chooses the other,
// and OK (by Enter) sends that status.
TEST_F(KeyboardE2E, TheDepositorsStatusIsChosenByKeys)
{
    sql(QStringLiteral("UPDATE deponents SET stat = 'n' WHERE id = 2"));
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    QStringList seen;
    testsupport::answerNextModal(
        [&seen](QWidget *m) {
            auto *depo = qobject_cast<market::TfrmClient *>(m);
            if (!depo || !active(m)) {
                m->close();
                return;
            }
            GridRow *d002 = nullptr;
            depo->Rows->ForEachRow([&](GridRow *r) {
                if (!d002 && depo->Rows->Text(r, 0) == QLatin1String("D002"))
                    d002 = r;
            });
            if (!d002) {
                seen << QStringLiteral("no D002");
                m->close();
                return;
            }
            const QModelIndex at = depo->Rows->IndexOf(d002);
            QTest::mouseClick(depo->ElTree->viewport(), Qt::LeftButton, {}, depo->ElTree->visualRect(at).center());
            if (!tabTo(depo->Button1)) {
                seen << QStringLiteral("Tab never reached \"Назначить\"");
                m->close();
                return;
            }
            testsupport::answerNextModal([&seen](QWidget *d) {
                if (!active(d))
                    seen << QStringLiteral("not active");
                seen << tabToRadio();
                key(Qt::Key_Left); // the two stand side by side
                auto *dialog = qobject_cast<market::TIn_cl *>(d);
                seen << (dialog && dialog->RBActive->isChecked() ? QStringLiteral("Активный") : QStringLiteral("?"));
                if (dialog && tabTo(dialog->OKBtn))
                    key(Qt::Key_Return);
                if (d->isVisible()) {
                    seen << QStringLiteral("still open");
                    d->close();
                }
            });
            key(Qt::Key_Return); // "Назначить"
            m->close();
        },
        60000);
    item("N5")->trigger();
    EXPECT_EQ(seen, QStringList({"RBInactive", "Активный"}));
    const auto stat = simRows(QStringLiteral("SELECT stat FROM deponents WHERE id = 2"));
    ASSERT_EQ(stat.size(), 1);
    EXPECT_EQ(stat[0][0].toString(), QStringLiteral("j"));
}

// "Фильтр заявок на торги" by keys: Tab lands on the chosen "Свои", Up
// chooses "Все", and Enter on "Установить" sets it.
TEST_F(KeyboardE2E, TheOrderFiltersShowChoiceIsMadeAndSetByKeys)
{
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    ASSERT_EQ(w->Shell()->Settings.Filters.OrdersShowMode(), 1);
    QStringList seen;
    testsupport::answerNextModal([&seen](QWidget *m) {
        auto *d = qobject_cast<market::Tfil_or *>(m);
        if (!d || !active(m)) {
            m->close();
            return;
        }
        seen << tabToRadio();
        key(Qt::Key_Up);
        seen << QString::number(d->RGSHItemIndex());
        if (tabTo(d->findChild<QPushButton *>(QStringLiteral("BitBtn1"))))
            key(Qt::Key_Return);
        if (d->isVisible()) {
            seen << QStringLiteral("still open");
            d->reject();
        }
    });
    item("N57")->trigger();
    EXPECT_EQ(seen, QStringList({"RGSH1", "0"}));
    EXPECT_EQ(w->Shell()->Settings.Filters.OrdersShowMode(), 0);
}

// Shift+F10 on the instrument table opens its pop-up, as the Menu key does;
// "Котировки", which has no key of its own, is chosen there by the arrows.
TEST_F(KeyboardE2E, ShiftF10OpensTheInstrumentTablesPopUp)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    const TIssueBuf &issues = w->Stream()->Issues();
    for (int i = 0; i < issues.Count(); ++i)
        WsSession.IssFilter.SetBit(issues[i].IssueId, fbInstrumentTable, true);
    item("N2")->trigger();
    auto *table = qobject_cast<market::TfrmRalTotal *>(w->Shell()->Windows.Find(QStringLiteral("frmRalTotal")));
    ASSERT_NE(table, nullptr);
    const int bond = FindIssueIndex(Bond);
    TToolsRec t{};
    // the row and its trading data, whose regime lets a book open
    QTRY_VERIFY_WITH_TIMEOUT(
        table->RowOfIssue(bond) != nullptr && w->Stream()->GetTools(bond, t) && t.Regime.length() > 0, 10000);
    const QModelIndex row = table->Rows->IndexOf(table->RowOfIssue(bond));
    table->ElTree->scrollTo(row);
    QTest::mouseClick(table->ElTree->viewport(), Qt::LeftButton, {}, table->ElTree->visualRect(row).center());
    ASSERT_EQ(QApplication::focusWidget(), table->ElTree);

    key(Qt::Key_F10, Qt::ShiftModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_EQ(menu, table->PMenu) << "no pop-up";
    for (int i = 0; i < 10 && menu->activeAction() != table->N1; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), table->N1);
    int chosen = 0;
    QObject::connect(table->N1, &QAction::triggered, menu, [&chosen] { ++chosen; });
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(chosen, 1);
    const auto book = [bond] {
        return size_t(bond) < WsWindows.QuoteWindows.size()
                   ? qobject_cast<market::TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(bond)].data())
                   : nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(book() != nullptr, 10000);
    EXPECT_FALSE(menu->isVisible());
}

// The instrument list with its grouping off: every instrument is a row of
// its own at the top, after the window is opened again.
TEST_F(KeyboardE2E, TheInstrumentListWithoutGroupingShowsEveryInstrument)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    item("N4")->trigger();
    auto *list = qobject_cast<market::TfrmIssue *>(w->Shell()->Windows.Find(QStringLiteral("frmIssue")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Rows->TopCount(), 9) << "grouped by sector at first";
    testsupport::answerNextModal([](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        if (!d) {
            m->close();
            return;
        }
        if (d->CBSectors->isChecked())
            d->CBSectors->click();
        d->findChild<QPushButton *>(QStringLiteral("PBOk"))->click();
    });
    list->ActSetFormState->trigger();
    list->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    item("N4")->trigger();
    list = qobject_cast<market::TfrmIssue *>(w->Shell()->Windows.Find(QStringLiteral("frmIssue")));
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(list->Grouped());
    QStringList top;
    for (int i = 0; i < list->Rows->TopCount(); ++i) {
        top << list->Rows->Text(list->Rows->Top(i), 0);
        EXPECT_TRUE(list->Rows->Top(i)->Children.empty()) << top.last().toStdString();
    }
    const auto codes = simRows(QStringLiteral("SELECT DISTINCT code FROM sqlrelay_issue_list"));
    ASSERT_FALSE(codes.isEmpty());
    for (const auto &c : codes)
        EXPECT_TRUE(top.contains(c[0].toString().trimmed())) << c[0].toString().toStdString();
}

// "Цены и объемы": the chooser opens with the keyboard in "Скрыты" and
// nothing marked, so Ctrl+Right moves nothing; Down marks the row below the
// focus frame and Ctrl+Right moves that row alone; Tab to "Установить" and
// Enter open the charts of exactly its instruments.
TEST_F(KeyboardE2E, TheChartChoosersKeysMoveOnlyTheMarkedRow)
{
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    QStringList seen;
    QList<std::int32_t> marked; // the instruments under the row Down marked
    testsupport::answerNextModal([&](QWidget *m) {
        auto *frame = m->findChild<market::TFilterFrame *>();
        if (!frame || !active(m)) {
            m->close();
            return;
        }
        const auto onTheRight = [frame] {
            int n = 0;
            for (QTreeWidgetItemIterator it(frame->ElTreeRight); *it; ++it)
                n += !(*it)->isHidden() && (*it)->childCount() == 0;
            return n;
        };
        seen << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("nowhere"));
        key(Qt::Key_Right, Qt::ControlModifier);
        seen << QString::number(onTheRight());
        key(Qt::Key_Down);
        if (QTreeWidgetItem *row = frame->ElTreeLeft->currentItem()) {
            std::vector<QTreeWidgetItem *> todo{row};
            while (!todo.empty()) {
                QTreeWidgetItem *i = todo.back();
                todo.pop_back();
                for (int c = 0; c < i->childCount(); ++c)
                    todo.push_back(i->child(c));
                const auto &node = frame->Model().Row(i->data(0, Qt::UserRole).toInt());
                if (node.Level == market::FilterTreeModel::InstrumentLevel && !i->isHidden())
                    marked << node.IssueId;
            }
        }
        key(Qt::Key_Right, Qt::ControlModifier);
        seen << QString::number(onTheRight());
        if (tabTo(m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))))
            key(Qt::Key_Return);
        if (m->isVisible()) {
            seen << QStringLiteral("still open");
            m->close();
        }
    });
    item("N38")->trigger();
    ASSERT_FALSE(marked.isEmpty());
    EXPECT_EQ(seen, QStringList({"ElTreeLeft", "0", QString::number(marked.size())}));
    // a chart for each marked instrument and for no other
    const TIssueBuf &issues = w->Stream()->Issues();
    for (int i = 0; i < issues.Count(); ++i) {
        const bool open = size_t(i) < WsWindows.GraphWindows.size() && WsWindows.GraphWindows[size_t(i)];
        const std::int32_t id = issues[i].IssueId; // a copy: the packed row's field may sit unaligned
        EXPECT_EQ(open, marked.contains(id)) << issues[i].Code.str().toStdString();
    }
}

} // namespace

// Pictures of the dialogs whose radio groups stand in two columns, as a
// trader sees them with the keyboard on the group. Kept only when
// TARVO_SCREENSHOT_DIR names a folder.
TEST_F(KeyboardE2E, AddMessageScreenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    ASSERT_TRUE(logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) << script->boxes.join(" | ").toStdString();
    item("N36")->trigger();
    auto *mess = qobject_cast<market::TfrmMess *>(w->Shell()->Windows.Find(QStringLiteral("frmMess")));
    ASSERT_NE(mess, nullptr);
    bool saved = false;
    testsupport::answerNextModal([&](QWidget *m) {
        if (active(m)) {
            for (const QChar c : QStringLiteral("Котировки по RIZ6 в 12:00")) // as a keyboard types it
                QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
            tabToRadio();
            QTest::qWait(50);
            saved = m->grab().save(out + QStringLiteral("/add_message.png"));
        }
        m->close();
    });
    mess->PBAdd->click();
    EXPECT_TRUE(saved);
}

TEST_F(KeyboardE2E, DepositorStatusScreenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    ASSERT_TRUE(logIn(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    QStringList saved;
    testsupport::answerNextModal(
        [&](QWidget *m) {
            auto *depo = qobject_cast<market::TfrmClient *>(m);
            if (!depo || !active(m)) {
                m->close();
                return;
            }
            QTest::qWait(50);
            if (m->grab().save(out + QStringLiteral("/depositors.png")))
                saved << QStringLiteral("depositors");
            GridRow *d002 = nullptr;
            depo->Rows->ForEachRow([&](GridRow *r) {
                if (!d002 && depo->Rows->Text(r, 0) == QLatin1String("D002"))
                    d002 = r;
            });
            if (d002)
                depo->ElTree->setCurrentIndex(depo->Rows->IndexOf(d002));
            testsupport::answerNextModal([&](QWidget *d) {
                if (active(d)) {
                    tabToRadio();
                    QTest::qWait(50);
                    if (d->grab().save(out + QStringLiteral("/depositor_status.png")))
                        saved << QStringLiteral("depositor_status");
                }
                d->close();
            });
            depo->Button1->click();
            m->close();
        },
        60000);
    item("N5")->trigger();
    EXPECT_EQ(saved, QStringList({"depositors", "depositor_status"}));
}
