// The main window's dialogs and table windows worked by keys against the
// simulated exchange, as the program wires them: the font dialog of the look
// dialog and of the data-grid window takes Enter as OK and Esc as Cancel
// wherever the focus is; Tab leaves the depositors' grid; Shift+F10 opens a
// table window's pop-up; the radio groups of the refresh and the exit dialog
// take Tab on the checked button and choose by arrows; the poll interval is
// one value for the dialog, the settings files and the stream; a settings
// file reopens only the windows the restore knows and the user's menu shows;
// the first key in a grid without a current row moves from where the user
// sees the focus.
#include "market/market_forms.h"
#include "market/positions/Nobesp.h"
#include "market/positions/cl_obes.h"
#include "orders/negotiated/Noff_ord.h"
#include "platform/message_box.h"
#include "support/file_dialog_answer.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/Fil_tim.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/exports/Who_deal.h"
#include "workstation/main/tarvo_tw_modules.h"
#include "workstation/shell/NSetFormState.h"
#include "workstation/shell/Sys_exit.h"
#include "workstation/shell/font_chooser.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using namespace workstation;

namespace {

// Answers the next modal widget that opens while it lives, from inside that
// widget's own loop; it ends with its scope.
class NextModal {
public:
    explicit NextModal(std::function<void(QWidget *)> answer)
        : m_answer(std::move(answer)), m_before(QApplication::activeModalWidget())
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QWidget *m = QApplication::activeModalWidget();
            if (!m || m == m_before.data() || !m->isVisible())
                return;
            // the keys go where the user sees the focus: to the active window
            if (QApplication::activeWindow() != m) {
                m->activateWindow();
                return;
            }
            m_timer.stop();
            seen = true;
            m_answer(m);
        });
        m_timer.start();
    }
    bool seen = false;

private:
    std::function<void(QWidget *)> m_answer;
    QPointer<QWidget> m_before;
    QTimer m_timer;
};

// The font dialog's size field (the one edit that takes only numbers) and
// its list of families.
QLineEdit *sizeField(TFontColorDialog &d)
{
    for (QLineEdit *e : d.FontBox->findChildren<QLineEdit *>())
        if (e->validator())
            return e;
    return nullptr;
}

QListView *familyList(TFontColorDialog &d)
{
    const auto lists = d.FontBox->findChildren<QListView *>();
    return lists.isEmpty() ? nullptr : lists.first();
}

class KeysE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { InstallModules(main); }

    bool start(const QString &user, const QString &password)
    {
        if (!logIn(user, password))
            return false;
        w->resize(1100, 750);
        w->show();
        w->activateWindow();
        return QTest::qWaitForWindowExposed(w.get()) && QTest::qWaitForWindowActive(w.get());
    }
    template <class T = TkwCustomForm>
    T *open(const char *item, const char *key)
    {
        QAction *a = w->Item(QString::fromLatin1(item));
        if (!a || !a->isVisible() || !a->isEnabled())
            return nullptr;
        a->trigger();
        return qobject_cast<T *>(w->Shell()->Windows.Find(QString::fromLatin1(key)));
    }
    // In the font dialog that opens while it runs: "20" typed into the size
    // field, the focus where the case puts it, then the key. Returns whether
    // the dialog closed on the key; a dialog the key did not close is
    // cancelled.
    struct FontKeys {
        bool toList; // the focus goes on to the list of families
        Qt::Key key; // Qt::Key_Return or Qt::Key_Escape
        bool closed = false;
        bool seen = false;
    };
    static std::unique_ptr<NextModal> playFontDialog(FontKeys &k)
    {
        return std::make_unique<NextModal>([&k](QWidget *m) {
            auto *d = qobject_cast<TFontColorDialog *>(m);
            k.seen = d != nullptr;
            if (!d)
                return;
            QLineEdit *size = sizeField(*d);
            QListView *list = familyList(*d);
            if (!size || !list) {
                ADD_FAILURE() << "the font dialog has no size field or family list";
                d->reject();
                return;
            }
            size->setFocus();
            size->selectAll();
            QTest::keyClicks(size, QStringLiteral("20"));
            QWidget *at = k.toList ? static_cast<QWidget *>(list) : size;
            at->setFocus();
            if (!at->hasFocus())
                ADD_FAILURE() << "the field takes no focus";
            QTest::keyClick(at, k.key);
            k.closed = !d->isVisible();
            if (!k.closed)
                d->reject();
        });
    }
};

} // namespace

// "Настройка вида окна" of "Все сделки" (row styles): each font button's
// dialog by keys; Enter takes the size typed, Esc leaves the look as it was,
// in the size field and in the list of families alike.
TEST_F(KeysE2E, TheFontDialogTakesEnterAsOkAndEscAsCancelWhereverTheFocusIs)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret")))
        << script->boxes.join(" | ").toStdString();
    TkwCustomForm *f = open("N10", "frmSh_dl"); // "&Все сделки"
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->ElTree->Tag, 0);
    struct Case {
        const char *button;
        std::function<int(TkwCustomForm &)> size; // the size the window shows for it
    };
    const Case buttons[] = {
        {"PBDataFont", [](TkwCustomForm &t) { return t.UsualStyle->FontSize; }},
        {"PBGroupFont", [](TkwCustomForm &t) { return t.TopStyle->FontSize; }},
        {"PBHeaderFont", [](TkwCustomForm &t) { return t.ElTree->header()->font().pointSize(); }},
    };
    for (const Case &c : buttons)
        for (const bool toList : {false, true})
            for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
                SCOPED_TRACE(std::string(c.button) + (toList ? " list " : " size ") +
                             (key == Qt::Key_Return ? "Enter" : "Esc"));
                const int before = c.size(*f);
                ASSERT_NE(before, 20);
                FontKeys k{toList, key};
                bool lookShownAfter = false;
                NextModal look([&](QWidget *m) {
                    auto *d = qobject_cast<TfrmSetFormState *>(m);
                    if (!d) {
                        ADD_FAILURE() << "not the look dialog";
                        m->close();
                        return;
                    }
                    auto *button = d->findChild<QPushButton *>(QString::fromLatin1(c.button));
                    const auto font = playFontDialog(k);
                    button->setFocus();
                    QTest::keyClick(button, Qt::Key_Space);
                    lookShownAfter = d->isVisible();
                    d->PBOk->setFocus();
                    QTest::keyClick(d->PBOk, Qt::Key_Return);
                    if (d->isVisible())
                        d->reject();
                });
                f->ActSetFormState->trigger();
                EXPECT_TRUE(look.seen);
                EXPECT_TRUE(k.seen);
                EXPECT_TRUE(k.closed) << "the key left the font dialog open";
                EXPECT_TRUE(lookShownAfter);
                EXPECT_EQ(c.size(*f), key == Qt::Key_Return ? 20 : before);
                if (c.size(*f) == 20) { // back for the next case
                    f->UsualStyle->FontSize = f->TopStyle->FontSize = before;
                    QFont h = f->ElTree->header()->font();
                    h.setPointSize(before);
                    f->ElTree->header()->setFont(h);
                }
            }
}

// "Обеспечение: ценные бумаги", Enter on a security: its depositors in the
// data-grid window; Tab does not walk that grid, End without a current row
// goes to its last row, which stays marked when Enter on the security again
// refills the grid, and its "Шрифт" dialog takes Enter and Esc for the whole
// dialog.
TEST_F(KeysE2E, TheDepositorsGridLetsTabGoAndItsFontDialogTakesEnterAndEsc)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret")))
        << script->boxes.join(" | ").toStdString();
    auto *obes = open<market::TfrmObes>("N59", "frmObes");
    ASSERT_NE(obes, nullptr);
    obes->RefreshData();
    GridRow *gazp = nullptr;
    obes->Rows->ForEachRow([&](GridRow *r) {
        if (!r->Group && !r->Texts.empty() && r->Texts[0] == QLatin1String("GAZP") && !gazp)
            gazp = r;
    });
    ASSERT_NE(gazp, nullptr);
    if (gazp->Parent && gazp->Parent->Parent)
        obes->ElTree->SetExpanded(gazp->Parent, true);
    obes->ElTree->setFocus();
    obes->ElTree->setCurrentIndex(obes->Rows->IndexOf(gazp));
    QTest::keyClick(obes->ElTree, Qt::Key_Return);
    market::Tcl_ob *depo = market::MarketForms.cl_ob;
    ASSERT_NE(depo, nullptr);
    QTableView *grid = depo->DBGrid;
    ASSERT_GE(grid->model()->rowCount(), 2);

    grid->setFocus();
    grid->selectRow(0);
    for (int i = 0; i < grid->model()->columnCount() + 2; ++i)
        QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex().row(), 0) << "Tab walked the grid";
    EXPECT_EQ(grid->selectionModel()->selectedRows().value(0).row(), 0);

    // no current row (as after a refill under the keyboard): End goes to the
    // last row, not to the first, and marks it
    grid->selectionModel()->clear();
    ASSERT_TRUE(grid->hasFocus());
    ASSERT_FALSE(grid->currentIndex().isValid());
    const int lastRow = grid->model()->rowCount() - 1;
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(grid->currentIndex().row(), lastRow);
    EXPECT_EQ(grid->selectionModel()->selectedRows().value(0).row(), lastRow);

    // Enter on the security again refills the grid: the row stays the one marked
    obes->ElTree->setFocus();
    obes->ElTree->setCurrentIndex(obes->Rows->IndexOf(gazp));
    QTest::keyClick(obes->ElTree, Qt::Key_Return);
    ASSERT_EQ(grid->model()->rowCount(), lastRow + 1);
    EXPECT_EQ(grid->currentIndex().row(), lastRow);
    EXPECT_EQ(grid->selectionModel()->selectedRows().value(0).row(), lastRow);

    // the column titles keep their own font whatever the grid's becomes
    const int titles = grid->horizontalHeader()->font().pointSize();
    ASSERT_NE(titles, 20);
    for (const bool toList : {false, true})
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            SCOPED_TRACE(std::string(toList ? "list " : "size ") + (key == Qt::Key_Return ? "Enter" : "Esc"));
            grid->setFont(depo->font());
            const int before = grid->font().pointSize();
            ASSERT_NE(before, 20);
            FontKeys k{toList, key};
            {
                const auto font = playFontDialog(k);
                depo->ActUsualStyleFont->trigger(); // "Вид" › "Шрифт"
            }
            EXPECT_TRUE(k.seen);
            EXPECT_TRUE(k.closed) << "the key left the font dialog open";
            EXPECT_EQ(grid->font().pointSize(), key == Qt::Key_Return ? 20 : before);
            EXPECT_EQ(grid->horizontalHeader()->font().pointSize(), titles);
        }
    // closed with the grid's font chosen and opened again: that font, and the titles' own
    QPointer<market::Tcl_ob> closed = depo;
    depo->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }));
    obes->ElTree->setFocus();
    QTest::keyClick(obes->ElTree, Qt::Key_Return);
    depo = market::MarketForms.cl_ob;
    ASSERT_NE(depo, nullptr);
    EXPECT_EQ(depo->DBGrid->font().pointSize(), 20);
    EXPECT_EQ(depo->DBGrid->horizontalHeader()->font().pointSize(), titles);
    if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QApplication::processEvents();
        EXPECT_TRUE(depo->grab().save(dir + QStringLiteral("/depositors_grid_font.png")));
    }
}

// Shift+F10 on "Все сделки" opens its pop-up; "Вид" › "Настройка вида окна"
// chosen by arrows and Enter; Space switches "Разметка" and Enter is OK.
TEST_F(KeysE2E, ShiftF10OpensATableWindowsPopUpAndItsItemsWorkByKeys)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret")))
        << script->boxes.join(" | ").toStdString();
    TkwCustomForm *f = open("N10", "frmSh_dl");
    ASSERT_NE(f, nullptr);
    const bool lines = f->ElTree->HorizontalLines();
    f->ElTree->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->ElTree->hasFocus(); }, 3000));
    bool lookSeen = false;
    NextModal look([&](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        lookSeen = d != nullptr;
        if (!d) {
            m->close();
            return;
        }
        d->CBHorLine->setFocus();
        QTest::keyClick(d->CBHorLine, Qt::Key_Space);
        QTest::keyClick(d->CBHorLine, Qt::Key_Return);
        if (d->isVisible()) {
            ADD_FAILURE() << "Enter did not press OK";
            d->reject();
        }
    });
    QTest::keyClick(f->ElTree, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == f->PMenu; }, 3000))
        << "Shift+F10 opened no pop-up";
    // down to "Вид", right into it, down to "Настройка вида окна"
    const auto walkTo = [](QMenu *menu, const std::function<bool(QAction *)> &wanted) {
        for (int i = 0; i < 20 && !(menu->activeAction() && wanted(menu->activeAction())); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        return menu->activeAction() && wanted(menu->activeAction());
    };
    ASSERT_TRUE(walkTo(f->PMenu, [&](QAction *a) { return a->menu() == f->N100; }));
    QTest::keyClick(f->PMenu, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == f->N100; }, 3000));
    ASSERT_TRUE(walkTo(f->N100, [&](QAction *a) { return a == f->ActSetFormState; }));
    QTest::keyClick(f->N100, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lookSeen && !QApplication::activeModalWidget(); }, 5000));
    EXPECT_EQ(f->ElTree->HorizontalLines(), !lines);
}

// "&Обновление": Tab comes back to the checked item of "Отключать при вводе
// заявки", an arrow chooses; the interval chosen by keys.
TEST_F(KeysE2E, TheRefreshDialogsRadioGroupTakesTabOnTheCheckedItemAndArrowsChoose)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret")))
        << script->boxes.join(" | ").toStdString();
    QAction *refresh = w->Item(QStringLiteral("N30"));
    ASSERT_TRUE(refresh && refresh->isEnabled());
    const UserOptions &options = w->Shell()->Settings.Options;
    ASSERT_FALSE(options.PauseOnEntry);
    struct Step {
        Qt::Key arrow;
        bool pause; // what the arrow chose
    } const steps[] = {{Qt::Key_Right, true}, {Qt::Key_Left, false}, {Qt::Key_Right, true}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.pause);
        QString checkedAtTab, focusAtTab, focusAfterChoice;
        NextModal answer([&](QWidget *m) {
            auto *d = qobject_cast<TFilt_tm *>(m);
            if (!d) {
                m->close();
                return;
            }
            d->CB->setFocus();
            QTest::keyClick(d->CB, Qt::Key_Tab, Qt::ShiftModifier);
            focusAtTab = QApplication::focusWidget()->objectName();
            checkedAtTab = d->RGrYes->isChecked() ? d->RGrYes->objectName() : d->RGrNo->objectName();
            QTest::keyClick(QApplication::focusWidget(), s.arrow);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            focusAfterChoice = QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (d->isVisible()) {
                ADD_FAILURE() << "Enter did not press OK";
                d->reject();
            }
        });
        refresh->trigger();
        EXPECT_TRUE(answer.seen);
        EXPECT_EQ(focusAtTab, checkedAtTab) << "Tab landed off the checked item";
        EXPECT_EQ(focusAfterChoice, s.pause ? QStringLiteral("RGr1") : QStringLiteral("RGr0"));
        EXPECT_EQ(options.PauseOnEntry, s.pause);
    }
}

// "&Выход": the exit dialog's group by keys; "Отменить выход" keeps the
// session, "Не сохранять" ends it and leaves the user's file as it was.
TEST_F(KeysE2E, TheExitDialogsRadioGroupTakesTabOnTheCheckedItemAndArrowsChoose)
{
    const QByteArray file = "[Timer]\r\nReadInterval=4\r\n";
    work.write(QStringLiteral("trader1.ini"), file);
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret")))
        << script->boxes.join(" | ").toStdString();
    struct Case {
        std::vector<Qt::Key> arrows;
        int choice;
    } const cases[] = {
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, ecCancelExit},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}, ecDontSave},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        QString focusAtTab, focusAfterChoice;
        NextModal answer([&](QWidget *m) {
            auto *d = qobject_cast<TEx_it *>(m);
            if (!d) {
                m->close();
                return;
            }
            d->BitBtn1->setFocus();
            QTest::keyClick(d->BitBtn1, Qt::Key_Tab, Qt::ShiftModifier);
            focusAtTab = QApplication::focusWidget()->objectName();
            for (Qt::Key k : c.arrows)
                QTest::keyClick(QApplication::focusWidget(), k);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            focusAfterChoice = QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (d->isVisible()) {
                ADD_FAILURE() << "Enter did not press OK";
                d->reject();
            }
        });
        w->Item(QStringLiteral("N27"))->trigger(); // "&Выход"
        EXPECT_TRUE(answer.seen);
        EXPECT_EQ(focusAtTab, QStringLiteral("RGr0")) << "Tab landed off the checked item";
        EXPECT_EQ(focusAfterChoice, QStringLiteral("RGr%1").arg(c.choice));
        if (c.choice == ecCancelExit) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_NE(w->Stream(), nullptr);
        } else {
            EXPECT_FALSE(w->isVisible());
            EXPECT_EQ(w->Stream(), nullptr);
        }
    }
    EXPECT_EQ(work.read(QStringLiteral("trader1.ini")), file);
}

// The refresh dialog sets 10 and then 3 by keys: the stream polls every 3 s
// and "Сохранить настройку" writes 3; "Восстановить настройку" from a file
// with 7: the stream and the dialog show 7, and the exit with "Сохранить"
// writes 7 into the user's file.
TEST_F(KeysE2E, ThePollIntervalIsOneValueForTheDialogTheFilesAndTheStream)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret")))
        << script->boxes.join(" | ").toStdString();
    QAction *refresh = w->Item(QStringLiteral("N30"));
    ASSERT_TRUE(refresh && refresh->isEnabled());
    // the interval chosen by keys in "Интервал обновления"; what it showed first
    const auto choose = [&](std::vector<Qt::Key> keys) {
        QString shown;
        NextModal answer([&](QWidget *m) {
            auto *d = qobject_cast<TFilt_tm *>(m);
            if (!d) {
                m->close();
                return;
            }
            shown = d->CB->currentText();
            d->CB->setFocus();
            for (Qt::Key k : keys)
                QTest::keyClick(d->CB, k);
            QTest::keyClick(d->CB, keys.empty() ? Qt::Key_Escape : Qt::Key_Return);
            if (d->isVisible())
                d->reject();
        });
        refresh->trigger();
        EXPECT_TRUE(answer.seen);
        return shown;
    };
    const auto readInterval = [](const QString &path) {
        UserSettings s;
        s.SetPath(path);
        s.Load();
        return s.ReadInteger(QStringLiteral("Timer"), QStringLiteral("ReadInterval"), -1);
    };
    const auto fileDialog = [](const QString &path) {
        return std::make_unique<NextModal>([path](QWidget *m) {
            QString title;
            if (!testsupport::typeIntoFileDialog(m, path, title))
                m->close();
        });
    };

    choose({Qt::Key_End}); // 10
    EXPECT_EQ(w->Stream()->PollInterval(), 10000);
    EXPECT_EQ(choose({Qt::Key_Home, Qt::Key_Down, Qt::Key_Down}), QStringLiteral("10")); // 3
    EXPECT_EQ(w->Stream()->PollInterval(), 3000);
    {
        const auto answer = fileDialog(work.file(QStringLiteral("saved.ini")));
        w->Item(QStringLiteral("N55"))->trigger(); // "Сохранить &настройку"
    }
    EXPECT_EQ(readInterval(work.file(QStringLiteral("saved.ini"))), 3);

    work.write(QStringLiteral("other.ini"), "[Timer]\r\nReadInterval=7\r\n");
    {
        const auto answer = fileDialog(work.file(QStringLiteral("other.ini")));
        w->Item(QStringLiteral("N56"))->trigger(); // "&Восстановить настройку"
    }
    EXPECT_EQ(w->Stream()->PollInterval(), 7000);
    EXPECT_EQ(choose({}), QStringLiteral("7"));
    exitWith(ecSave);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(readInterval(work.file(QStringLiteral("trader1.ini"))), 7);
}

// The windows a settings file names as open: at log-on and by "Восстановить
// настройку", only those the restore knows and the user's menu shows.
TEST_F(KeysE2E, ASettingsFileReopensOnlyTheWindowsTheRestoreKnowsAndTheMenuShows)
{
    const QByteArray windows = "[Windows]\r\nDepozPartLimitsFrm=1\r\nfrmPosVal=1\r\nfrmSh_dl=1\r\n";
    struct Case {
        const char *user, *password;
        bool posVal; // "Позиции по валюте" shown in the user's menu
    } const cases[] = {{"trader1", "secret", true}, {"trader3", "secret3", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        const QString user = QString::fromLatin1(c.user);
        work.write(user + QStringLiteral(".ini"), windows);
        ASSERT_TRUE(start(user, QString::fromLatin1(c.password))) << script->boxes.join(" | ").toStdString();
        ASSERT_EQ(w->Item(QStringLiteral("N15"))->isVisible(), c.posVal);
        const auto check = [&] {
            EXPECT_NE(w->Shell()->Windows.Find(QStringLiteral("frmSh_dl")), nullptr);
            EXPECT_EQ(w->Shell()->Windows.Find(QStringLiteral("DepozPartLimitsFrm")), nullptr);
            EXPECT_EQ(w->Shell()->Windows.Find(QStringLiteral("frmPosVal")) != nullptr, c.posVal);
        };
        check();
        // the same from another file
        work.write(QStringLiteral("other.ini"), windows);
        {
            NextModal answer([&](QWidget *m) {
                QString title;
                if (!testsupport::typeIntoFileDialog(m, work.file(QStringLiteral("other.ini")), title))
                    m->close();
            });
            w->Item(QStringLiteral("N56"))->trigger(); // "&Восстановить настройку"
            EXPECT_TRUE(answer.seen);
        }
        check();
        exitWith(ecDontSave);
        endProgram();
    }
}

// "Внесистемные заявки/оферты" just opened, no row marked: End goes to the
// last row the grid shows and marks it, and Delete asks about that row.
TEST_F(KeysE2E, EndInAGridWithoutACurrentRowGoesToTheLastRowAndDeleteAsksAboutIt)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret")))
        << script->boxes.join(" | ").toStdString();
    auto *f = open<orders::negotiated::TfrmOfferts>("N64", "frmOfferts"); // "Внесистемные заявки/&оферты"
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            w->Stream()->RequestNow();
            return f->Rows->TopCount() >= 3;
        },
        10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->ElTree->hasFocus(); }, 3000)) << "the grid has no focus";
    ASSERT_FALSE(f->ElTree->selectionModel()->hasSelection());
    // the last row as the grid shows it
    QModelIndex last = f->ElTree->model()->index(0, 0);
    for (QModelIndex i = last; i.isValid(); i = f->ElTree->indexBelow(i))
        last = i;
    const GridRow *lastRow = f->Rows->RowOf(last);
    ASSERT_NE(lastRow, nullptr);
    ASSERT_NE(lastRow, f->Rows->Top(0));

    testsupport::BoxRecorder boxes(platform::BoxButton::Cancel);
    QTest::keyClick(f->ElTree, Qt::Key_End);
    EXPECT_EQ(f->SelectedRow(), lastRow);
    QTest::keyClick(f->ElTree, Qt::Key_Delete);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Удалить заявку ?"));
    EXPECT_TRUE(boxes.boxes[0].detail.startsWith(QStringLiteral("Заявка %1,").arg(lastRow->Data)))
        << boxes.boxes[0].detail.toStdString();
    EXPECT_FALSE(w->Stream()->TxToSend());
}

// "Опции главного трейдера" by keys: Tab lands on the checked item of
// "Отображение сделок", the arrows choose "Свои сделки" and "Сделки дилера",
// Space marks the trader with the focus and Enter is OK.
TEST_F(KeysE2E, TheChiefTradersOptionsWorkByKeys)
{
    ASSERT_TRUE(start(QStringLiteral("chief1"), QStringLiteral("chief"))) << script->boxes.join(" | ").toStdString();
    QAction *item = w->Item(QStringLiteral("N49"));
    ASSERT_TRUE(item && item->isVisible() && item->isEnabled());
    const QString checked = WsSession.TraderListMode == 1 ? QStringLiteral("RGrDealer") : QStringLiteral("RGrOwn");
    QString focusAtTab, ownAfterLeft;
    int row = -1;
    Qt::CheckState before = Qt::PartiallyChecked;
    NextModal answer([&](QWidget *m) {
        auto *d = qobject_cast<TWho_dl *>(m);
        if (!d) {
            m->close();
            return;
        }
        d->ElTree->setFocus();
        QTest::keyClick(d->ElTree, Qt::Key_Tab, Qt::ShiftModifier);
        focusAtTab = QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        ownAfterLeft = d->OwnDeals->isChecked() ? QStringLiteral("own") : QStringLiteral("dealer");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == d->ElTree && !d->ElTree->currentItem())
            QTest::keyClick(d->ElTree, Qt::Key_Home);
        if (QTreeWidgetItem *current = d->ElTree->currentItem()) {
            row = current->data(TWho_dl::colName, Qt::UserRole + 1).toInt();
            before = current->checkState(TWho_dl::colMarked);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (d->isVisible()) {
            ADD_FAILURE() << "Enter did not press OK";
            d->reject();
        }
    });
    item->trigger();
    EXPECT_TRUE(answer.seen);
    EXPECT_EQ(focusAtTab, checked) << "Tab landed off the checked item";
    EXPECT_EQ(ownAfterLeft, QStringLiteral("own"));
    EXPECT_EQ(WsSession.TraderListMode, 1);
    ASSERT_GE(row, 0) << "Tab did not reach the traders";
    ASSERT_LT(size_t(row), WsSession.TraderList.size());
    EXPECT_EQ(WsSession.TraderList[size_t(row)].Mark,
              before == Qt::Checked ? QLatin1Char('-') : QLatin1Char('+'));
}
