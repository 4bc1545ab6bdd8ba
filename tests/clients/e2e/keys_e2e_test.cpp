// The registers and their dialogs worked with the keys, as the report
// module's menu opens them: Tab out of the grids, the removal card's focus
// and Tab order, a delete button that the empty list disables, the import
// log's "Закрыть", and the old register's person group.
#include "client_fixture.h"

#include "clients/PartClients.h"
#include "clients/PartClients2015.h"
#include "clients/PartClientsDlgs.h"
#include "clients/PartClientsEdit2015.h"
#include "clients/client_files.h"
#include "clients/client_windows.h"
#include "platform/files/dbf_writer.h"
#include "reports/Ral_Main.h"
#include "reports/e2e/scoped_answer.h"
#include "support/date_edits.h"
#include "support/date_way_in.h"
#include "support/key_walk.h"
#include "support/modal_answer.h"
#include "support/file_dialog_answer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/qtry_gtest.h"

using namespace clients;

namespace {

// The most Tab presses a walk to a control takes.
constexpr int kMostTabs = 40;
using testsupport::pressKey;
using testsupport::tabTo;

// The name of the control w is or is in (the field inside a list or a
// picker answers for it).
QString nameOf(const QWidget *w)
{
    if (!w)
        return QStringLiteral("<none>");
    for (; w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return QStringLiteral("<unnamed>");
}

QString focusName()
{
    return nameOf(QApplication::focusWidget());
}

// The window gets the keyboard, as the desktop gives it to a window that
// shows or to the one under a window that went (the offscreen platform of
// the tests leaves a hidden window the active one).
bool activate(QWidget *w)
{
    w->activateWindow();
    return QTest::qWaitFor([w] { return w->isActiveWindow(); });
}

class KeysE2E : public clienttest::ClientE2E {
protected:
    // The report module's main window, logged on, with the stock market's
    // register opened by its menu item and the focus in its grid.
    TPartClientsForm2015 *openStockRegister()
    {
        main = std::make_unique<reports::TRal_mn>();
        main->WorkDir = dir().path();
        logOn();
        hookBoxes();
        RegisterClientWindows(main->MdiArea, main->Openers, main->Folders);
        main->resize(1280, 800);
        main->show();
        main->Item("N_F")->setVisible(true);
        main->Item("N_F")->trigger();
        QMdiSubWindow *sub = main->MdiArea->activeSubWindow();
        auto *reg = sub ? qobject_cast<TPartClientsForm2015 *>(sub->widget()) : nullptr;
        if (!reg) {
            ADD_FAILURE() << "the stock market's register did not open";
            return nullptr;
        }
        reg->Grid->setFocus(Qt::MouseFocusReason);
        return reg;
    }
    // The card that the modal window m is; m closed and null when it is none.
    static TPartClientsEditForm2015 *cardOf(QWidget *m)
    {
        auto *card = qobject_cast<TPartClientsEditForm2015 *>(m);
        if (!card)
            m->close();
        return card;
    }
    // key pressed on the register's grid, given the keyboard in the main
    // window as the user gives it; true once done() holds and no modal window
    // stands.
    bool pressOnGrid(TPartClientsForm2015 *reg, Qt::Key key, const std::function<bool()> &done)
    {
        if (!activate(main.get()))
            return false;
        reg->Grid->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(reg->Grid, key);
        return QTest::qWaitFor([&] { return done() && !QApplication::activeModalWidget(); }, 20000);
    }
    QPushButton *button(QWidget *w, const char *name)
    {
        auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // The card opened by `key` on the register's grid (Insert adds; Enter
    // changes and Delete removes the client `code`), played by `play` while
    // it is up; true once `play` has run, `over` holds (a part of the play
    // that the card's own loop runs later) and no modal window stands.
    bool useCard(
        TPartClientsForm2015 *reg, Qt::Key key, const QString &code,
        const std::function<void(TPartClientsEditForm2015 *)> &play,
        const std::function<bool()> &over = [] { return true; })
    {
        rptest::ScopedAnswers answers;
        bool played = false;
        answers.next([&](QWidget *m) {
            auto *card = cardOf(m);
            if (!card)
                return;
            activate(card);
            play(card);
            played = true;
        });
        if (!activate(main.get()))
            return false;
        reg->Grid->setFocus(Qt::MouseFocusReason);
        if (key != Qt::Key_Insert) {
            QTest::keyClick(reg->Grid, Qt::Key_Home);
            for (int i = 0; i < reg->RowCount() && RowText(reg->CurrentClient(), 8).trimmed() != code; ++i)
                QTest::keyClick(reg->Grid, Qt::Key_Down);
            if (RowText(reg->CurrentClient(), 8).trimmed() != code) {
                ADD_FAILURE() << "no client " << code.toStdString() << " in the register";
                return false;
            }
        }
        QTest::keyClick(reg->Grid, key);
        return QTest::qWaitFor([&] { return played && over() && !QApplication::activeModalWidget(); }, 20000);
    }
    void TearDown() override
    {
        main.reset();
        ClientE2E::TearDown();
    }

    std::unique_ptr<reports::TRal_mn> main;
};

// The registers' boxes shown as the user meets them while it lives (the
// fixture's hook set aside), each closed as `way` says once it has the
// keyboard, their texts recorded.
class RealBoxes {
public:
    enum class Way { Enter,
                     Esc,
                     ClickCancel };
    explicit RealBoxes(Way way) : m_hook(clients::SetClientBoxHook({}))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, way] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || m_seen.contains(box))
                return;
            if (m_waiting != box) {
                m_waiting = box;
                m_since.start();
            }
            // the desktop gives a box the keyboard, in a moment (one that
            // never gets it is answered all the same, rather than waited for)
            if (!box->isActiveWindow() && m_since.elapsed() < 10000) {
                box->activateWindow();
                return;
            }
            m_seen << box;
            texts << box->text();
            QWidget *keys = QApplication::focusWidget() && box->isAncestorOf(QApplication::focusWidget())
                                ? QApplication::focusWidget()
                                : box;
            switch (way) {
            case Way::Enter: QTest::keyClick(keys, Qt::Key_Return); break;
            case Way::Esc: QTest::keyClick(keys, Qt::Key_Escape); break;
            case Way::ClickCancel:
                if (auto *b = box->findChild<QAbstractButton *>(QStringLiteral("buttonCancel")))
                    QTest::mouseClick(b, Qt::LeftButton);
                else
                    box->close(); // a box without Cancel (a question) as by its close button
                break;
            }
        });
        m_timer.start(5);
    }
    ~RealBoxes()
    {
        m_timer.stop();
        clients::SetClientBoxHook(m_hook);
    }
    RealBoxes(const RealBoxes &) = delete;
    RealBoxes &operator=(const RealBoxes &) = delete;

    static const char *name(Way way)
    {
        switch (way) {
        case Way::Enter: return "the box closed by Enter";
        case Way::Esc: return "the box closed by Esc";
        case Way::ClickCancel: return "the box closed by a click on its Cancel";
        }
        return "?";
    }

    QStringList texts;

private:
    clients::ClientBoxHook m_hook;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
    QPointer<QMessageBox> m_waiting; // the box up, since when
    QElapsedTimer m_since;
};

// An import file of resident clients of MC0001 on the stock market, each
// with its passport number and no basis date, as the register's "Импорт"
// reads it.
struct Imported {
    QString code, passport;
};
bool writeImportFile(const QString &path, const QList<Imported> &clients)
{
    QList<QVector<QVariant>> records;
    for (const Imported &client : clients) {
        ClientRow r(58);
        r[6] = "F";
        r[7] = "MC0001";
        r[8] = client.code;
        r[9] = "I";
        r[10] = "P";
        r[11] = client.passport;
        r[12] = "R";
        r[13] = "643";
        for (int c : {14, 15, 18, 19, 21, 24, 25, 26, 28, 30, 37, 38, 41, 42, 44, 45, 48, 49})
            r[c] = "0";
        records << MarketDbfRecord(r);
    }
    return reportfiles::WriteDbf(path, MarketDbfFields(), records, reportfiles::DbfVersion::DBase3).ok();
}

} // namespace

// Tab leaves the register's grid at once, the row the user chose staying
// chosen, and goes on to the buttons beside it: "Просмотр" and "Обновить"
// are reached and pressed by keys. (Before, Tab walked the grid cell by cell
// onto the next rows.)
TEST_F(KeysE2E, TabLeavesTheRegistersGridForItsButtons)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg->RowCount(), 3);
    reg->Grid->setCurrentIndex(reg->Grid->model()->index(0, 8));
    const QString chosen = RowText(reg->CurrentClient(), 8);
    QTest::keyClick(reg->Grid, Qt::Key_Tab);
    EXPECT_FALSE(reg->Grid->hasFocus() || reg->Grid->isAncestorOf(QApplication::focusWidget())) << focusName().toStdString();
    EXPECT_EQ(RowText(reg->CurrentClient(), 8), chosen);
    // "Обновить" by Tab and Enter rereads the list (a client added meanwhile shows)
    ASSERT_TRUE(sim().db().exec("INSERT INTO part_clients2015(part_id, market, firm_code, cl_code, cl_type, cl_doc, "
                                "cl_doc_num, cl_cit, cl_country, trustee, broker) VALUES (1, 'F', 'MC0001', '00077', "
                                "'I', 'P', '4600 000077', 'R', '643', '0', '0')")
                    .ok());
    ASSERT_TRUE(tabTo(reg->UpdBtn, kMostTabs)) << focusName().toStdString();
    QTest::keyClick(reg->UpdBtn, Qt::Key_Return);
    EXPECT_EQ(reg->RowCount(), 4);
    // "Просмотр" by Tab and Enter opens the chosen client in the card
    rptest::ScopedAnswers answers;
    QString viewed;
    answers.next([&viewed](QWidget *m) {
        if (auto *card = qobject_cast<TPartClientsEditForm2015 *>(m))
            viewed = card->Inputs.value("cl_code")->property("text").toString();
        m->close();
    });
    reg->Grid->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(tabTo(button(reg, "ViewClientBtn"), kMostTabs)) << focusName().toStdString();
    pressKey(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!viewed.isEmpty() && !QApplication::activeModalWidget(), 20000);
    EXPECT_EQ(viewed, RowText(reg->CurrentClient(), 8).trimmed());
}

// "Удалить всех" pressed by keys empties the list and is disabled: the
// keyboard stays on the register's list, not on the next button ("Импорт",
// whose Enter would start an import), and once a client added by Insert
// fills the list again the focus is back on "Удалить всех".
TEST_F(KeysE2E, ADeleteButtonTheEmptyListDisablesKeepsTheKeyboardInTheRegister)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    QPushButton *delAll = button(reg, "DelAllClientsBtn");
    ASSERT_TRUE(tabTo(delAll, kMostTabs)) << focusName().toStdString();
    QTest::keyClick(delAll, Qt::Key_Return);
    ASSERT_EQ(reg->RowCount(), 0);
    EXPECT_FALSE(delAll->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), reg->Grid) << focusName().toStdString();

    rptest::ScopedAnswers answers;
    bool added = false;
    answers.next([&added](QWidget *m) {
        auto *card = cardOf(m);
        if (!card)
            return;
        activate(card);
        QTest::keyClicks(card->Inputs.value("cl_code"), "00121");
        QTest::keyClick(card->NaturalPersonCB, Qt::Key_Space);
        QTest::keyClick(card->Inputs.value("CBcl_doc"), Qt::Key_Down);
        QTest::keyClicks(card->Inputs.value("cl_doc_num"), "4600 000121");
        added = true;
        QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
        if (card->isVisible())
            card->reject();
    });
    QTest::keyClick(reg->Grid, Qt::Key_Insert);
    QTRY_VERIFY_WITH_TIMEOUT(added && !QApplication::activeModalWidget(), 20000);
    EXPECT_EQ(boxes.join("\n").toStdString(), "Confirm: Удалить всех клиентов?");
    ASSERT_EQ(reg->RowCount(), 1);
    EXPECT_TRUE(delAll->isEnabled());
    ASSERT_TRUE(activate(main.get()));
    EXPECT_TRUE(delAll->hasFocus()) << focusName().toStdString();
}

// Delete on the grid opens the removal card with the focus on the basis of
// the removal (not on the writable trade code), and Tab goes through its
// buttons as they stand: "Удалить" before "Отмена"; F4 and Alt+Down open the
// basis date's calendar and keep the date.
TEST_F(KeysE2E, TheRemovalCardOpensOnItsBasisAndTabsToRemoveBeforeCancel)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    rptest::ScopedAnswers answers;
    QStringList seen;
    answers.next([&seen](QWidget *m) {
        auto *card = cardOf(m);
        if (!card)
            return;
        if (!activate(card))
            seen << QStringLiteral("the card has not the keyboard");
        seen << focusName();
        tabTo(card->BitBtnDel, kMostTabs);
        seen << focusName();
        pressKey(Qt::Key_Tab);
        seen << focusName();
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        seen << focusName();
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        seen << focusName();
        // the basis date's calendar by F4 and Alt+Down, the date kept
        for (const auto &[key, mods] : {std::pair{Qt::Key_F4, Qt::KeyboardModifiers()},
                                        std::pair{Qt::Key_Down, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
            card->ElDT_Aggr->setFocus(Qt::MouseFocusReason);
            const QDateTime before = card->ElDT_Aggr->dateTime();
            QTest::keyClick(card->ElDT_Aggr, key, mods);
            QWidget *popup = QApplication::activePopupWidget();
            seen << QStringLiteral("calendar %1, date %2")
                        .arg(popup && card->ElDT_Aggr->calendarWidget()->isVisible() ? "open" : "closed")
                        .arg(card->ElDT_Aggr->dateTime() == before ? "kept" : "changed");
            if (popup)
                popup->close();
        }
        card->CancelBtn->click();
    });
    ASSERT_TRUE(activate(main.get())); // the register's Delete is a shortcut of its window
    reg->Grid->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(reg->Grid, Qt::Key_Delete);
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !QApplication::activeModalWidget(), 20000);
    // OK is hidden in the removal card: before "Удалить" stands the last input
    EXPECT_EQ(seen.mid(0, 4).join(", ").toStdString(), "CB_ResAdd, BitBtnDel, CancelBtn, BitBtnDel");
    EXPECT_NE(seen.value(4), "CancelBtn");
    EXPECT_EQ(seen.mid(5).join(", ").toStdString(), "calendar open, date kept, calendar open, date kept");
    EXPECT_EQ(reg->RowCount(), 3); // nothing removed
}

// The card opens on its own field at every showing, wherever the last use
// left the keyboard: the trade code for "Добавить" (Insert), "Тип документа"
// for "Изменить" (Enter on the grid; the trade code cannot change there), the
// basis for the removal (Delete). Each use walks the keyboard on to
// "Комментарий" and closes the card by Esc. (Before, the first card opened on
// its scroll area and each later one where the last was left.)
TEST_F(KeysE2E, TheCardOpensOnItsOwnFieldAtEveryShowing)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    const struct {
        Qt::Key key;
        const char *field;
    } uses[] = {{Qt::Key_Insert, "cl_code"}, {Qt::Key_Return, "CBcl_doc"}, {Qt::Key_Insert, "cl_code"}, {Qt::Key_Delete, "CB_ResAdd"}, {Qt::Key_Return, "CBcl_doc"}, {Qt::Key_Delete, "CB_ResAdd"}};
    QStringList opened, expected;
    for (const auto &use : uses) {
        expected << QString::fromLatin1(use.field);
        rptest::ScopedAnswers answers;
        bool closed = false;
        answers.next([&opened, &closed](QWidget *m) {
            auto *card = cardOf(m);
            if (!card)
                return;
            opened << (activate(card) ? focusName() : QStringLiteral("the card has not the keyboard"));
            tabTo(card->Inputs.value("CommentsEdit"), kMostTabs);
            pressKey(Qt::Key_Escape);
            closed = true;
            if (card->isVisible()) {
                ADD_FAILURE() << "Esc left the card open";
                card->reject();
            }
        });
        ASSERT_TRUE(pressOnGrid(reg, use.key, [&] { return closed; }));
    }
    EXPECT_EQ(opened.join(", ").toStdString(), expected.join(", ").toStdString());
    EXPECT_EQ(reg->RowCount(), 3); // nothing added, changed or removed
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// A trade code typed as soon as "Добавить" opens the card goes into
// "Торговый Код Клиента", at each of three showings: after the first the
// keyboard was left on "Гражданство", after the second on "Комментарий"; the
// third, completed by keys, is the client the exchange registers. (Before, the
// first card's keys went nowhere and a later one's into the citizenship list.)
TEST_F(KeysE2E, ATradeCodeTypedAsTheCardOpensIsTheCodeAdded)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    const QStringList codes = {"00131", "00132", "00133"};
    const char *leftOn[] = {"cl_citCB", "CommentsEdit"};
    QStringList typed;
    for (int i = 0; i < codes.size(); ++i) {
        rptest::ScopedAnswers answers;
        bool done = false;
        answers.next([&, i](QWidget *m) {
            auto *card = cardOf(m);
            if (!card)
                return;
            activate(card);
            if (QWidget *f = QApplication::focusWidget())
                QTest::keyClicks(f, codes[i]);
            typed << card->Inputs.value("cl_code")->property("text").toString();
            if (i < 2) {
                tabTo(card->Inputs.value(leftOn[i]), kMostTabs);
                pressKey(Qt::Key_Escape);
            } else {
                QTest::keyClick(card->NaturalPersonCB, Qt::Key_Space);
                QTest::keyClick(card->Inputs.value("CBcl_doc"), Qt::Key_Down);
                QTest::keyClicks(card->Inputs.value("cl_doc_num"), "4600 000133");
                QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
            }
            done = true;
            if (card->isVisible())
                card->reject();
        });
        ASSERT_TRUE(pressOnGrid(reg, Qt::Key_Insert, [&] { return done; }));
    }
    EXPECT_EQ(typed.join(", ").toStdString(), codes.join(", ").toStdString());
    EXPECT_EQ(count("cl_code = '00133' AND cl_doc_num = '4600 000133'"), 1);
    EXPECT_EQ(count("cl_code IN ('00131', '00132')"), 0);
    EXPECT_EQ(reg->RowCount(), 4);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// The basis date of a new client typed with a year of two digits is the
// date the exchange registers: the year ending in them nearest to the date
// the picker showed ("01.06.25" is the 1st of June 2025; over 15.06.2013 "99"
// is 1999 and "30" 2030), entered by Tab on the day or by Shift+Tab on the
// year and left by Tab. A whole date is that date whatever part the keyboard
// came into (the month by Tab, Shift+Tab, Right or a click on either digit,
// the year by a click), and the year typed in the year and ended by a
// separator is the year. (Before, the picker's own year stayed; "5.3.2013"
// typed from the month was the 5th month of 3201, refused as a date to come.)
// Typed part by part with Tab between the parts, the date is the one typed:
// a day or a month that ended by itself has moved the keyboard on, and the
// Tab after it adds no second step ("20⇥7⇥2013" is 20.07.2013); a second Tab
// in the year leaves the picker with the year kept, and "Договор / Основания:"
// gets the keyboard with nothing typed into it. Begun in the year, Shift+Tab
// goes back part by part ("2013⇤03⇤15" is 15.03.2013); Right or Left over a
// part selected whole goes to the next or previous part, and a separator
// before the first digit goes on a part. (Before, the Tab after "20" stepped
// on to the year, "7" went into it, the next Tab left the picker and "2013"
// was typed into "Договор / Основания:".)
TEST_F(KeysE2E, ABasisDateTypedWithATwoDigitYearIsTheDateRegistered)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    using enum testsupport::DateWayIn;
    const struct {
        const char *code;
        const char *before; // typed whole from the day first; empty: none
        testsupport::DateWayIn way;
        const char *typed; // ⇥ Tab, ⇤ Shift+Tab, → Right, ← Left
        const char *registered;
        bool shown;  // the picker shows what was typed while it is typed
        bool leaves; // the keys leave the picker (else a Tab after them does)
    } cases[] = {
        {"00134", "", DayByTab, "01.06.25", "2025-06-01 00:00:00", true, false},
        {"00135", "", YearByShiftTab, "15.03.13", "2013-03-15 00:00:00", true, false},
        {"00136", "", MonthByClickFirst, "5.3.2013", "2013-03-05 00:00:00", false, false},
        {"00137", "", MonthByTab, "20/12/2013", "2013-12-20 00:00:00", false, false},
        {"00138", "", MonthByShiftTabs, "15-01-2013", "2013-01-15 00:00:00", false, false},
        {"00139", "", MonthByRight, "15 01 2013", "2013-01-15 00:00:00", false, false},
        {"00140", "", MonthByClickSecond, "15012013", "2013-01-15 00:00:00", false, false},
        {"00141", "15.06.2013", MonthByTab, "150699", "1999-06-15 00:00:00", false, false},
        {"00142", "15.06.2013", YearByShiftTab, "99.", "1999-06-15 00:00:00", false, false},
        {"00143", "15.06.2013", YearByShiftTab, "12.", "2012-06-15 00:00:00", false, false},
        {"00144", "15.06.2013", YearByClick, "2011.", "2011-06-15 00:00:00", false, false},
        // the parts with Tab, Shift+Tab and the arrows between them
        {"00145", "", DayByTab, "20⇥7⇥2013", "2013-07-20 00:00:00", false, false},
        {"00146", "", DayByTab, "17⇥03⇥2013", "2013-03-17 00:00:00", false, false},
        {"00147", "", DayByTab, "5⇥3⇥2011", "2011-03-05 00:00:00", false, false},
        {"00148", "", DayByTab, "3⇥03⇥2013", "2013-03-03 00:00:00", false, false},
        {"00149", "15.06.2013", DayByTab, "01⇥03⇥⇥", "2013-03-01 00:00:00", false, true},
        {"00150", "", YearByShiftTab, "2013⇤03⇤15", "2013-03-15 00:00:00", false, false},
        {"00151", "15.06.2013", DayByTab, "→4.13", "2013-04-15 00:00:00", false, false},
        {"00152", "15.06.2013", YearByShiftTab, "←4.12", "2012-04-15 00:00:00", false, false},
        {"00153", "30.01.2013", DayByTab, ".3", "2013-03-30 00:00:00", false, false},
        {"00154", "30.01.2013", DayByTab, "..12", "2012-01-30 00:00:00", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + testsupport::wayName(c.way));
        rptest::ScopedAnswers answers;
        bool done = false;
        QString shown, at;
        answers.next([&](QWidget *m) {
            auto *card = cardOf(m);
            if (!card)
                return;
            activate(card);
            if (QWidget *f = QApplication::focusWidget())
                QTest::keyClicks(f, QString::fromLatin1(c.code));
            if (!card->NaturalPersonCB->isChecked()) // the card keeps it from its last use
                QTest::keyClick(card->NaturalPersonCB, Qt::Key_Space);
            QTest::keyClick(card->Inputs.value("CBcl_doc"), Qt::Key_Down);
            QTest::keyClicks(card->Inputs.value("cl_doc_num"), QStringLiteral("4600 0") + c.code);
            // the date, entered as the case says
            tabTo(card->ElDT_Aggr, kMostTabs);
            if (*c.before)
                QTest::keyClicks(card->ElDT_Aggr, QString::fromLatin1(c.before));
            if (testsupport::enterDatePicker(card->ElDT_Aggr, c.way)) {
                testsupport::typeKeys(QString::fromUtf8(c.typed));
                shown = card->ElDT_Aggr->text();
                at = focusName();
                if (!c.leaves)
                    pressKey(Qt::Key_Tab);
            } else {
                ADD_FAILURE() << "the keyboard is not in the picker's part";
            }
            QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
            done = true;
            if (card->isVisible())
                card->reject();
        });
        ASSERT_TRUE(pressOnGrid(reg, Qt::Key_Insert, [&] { return done; }));
        if (c.shown) {
            EXPECT_EQ(shown.toStdString(), c.typed); // what was typed, while it was typed
        }
        EXPECT_EQ(at.toStdString(), c.leaves ? "Ed_Aggr" : "ElDT_Aggr");
        // the date, and the basis text after it that no key of the date reached
        EXPECT_EQ(value(QStringLiteral("SELECT dt_aggr_res || ' | ' || COALESCE(aggr_res, '') FROM part_clients2015 "
                                       "WHERE cl_code = '%1' AND market = 'F'")
                            .arg(QString::fromLatin1(c.code)))
                      .toStdString(),
                  c.registered + std::string(" | "));
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// A date typed into the blank "Дата" of a client without a basis date, the
// keyboard come in by Tab, by Shift+Tab or by a click, is the date meant: a
// whole date is that date; a part typed takes the parts not typed from
// today's date (as a new client's card shows it), beginning in the day, since
// the blank shows no parts to begin elsewhere ("01" is the 1st of this month,
// "01.01" the 1st of January of this year: days never after today, which the
// card would refuse as a basis date to come). Backspace and Ctrl+Z taking
// back the typing (or the date it set) leave the blank, Esc cancels the card
// with nothing stored, and Tab through the blank stores none; each next
// client without a date opens blank again. The parts typed with Tab between
// them are the parts meant, and a separator before the first digit goes on
// a part ("..24" is today's day and month of 2024). Checked at the
// exchange. (Before, "15" was stored as 15.09.1752 and "05.03.24" was refused
// as a date of 1724; the Tab after "01" stepped on to the year, so
// "01⇥1⇥2024" put "1" into the year.)
TEST_F(KeysE2E, ADateTypedIntoABlankBasisDateIsTheDateMeant)
{
    enum class In { Tab,
                    ShiftTab,
                    Click };
    const struct {
        const char *code;
        In in;
        const char *typed; // ⌫ Backspace, ⇥ Tab
        QKeyCombination then;
        const char *shown;  // the picker's text after the keys, trimmed; {dd}, {MM}, {yyyy}: today's
        const char *stored; // dt_aggr_res; {dd}, {MM}, {yyyy}: today's
    } cases[] = {
        {"00301", In::Tab, "05.03.2024", {}, "05.03.2024", "2024-03-05 00:00:00"},
        {"00302", In::Click, "05032024", {}, "05.03.2024", "2024-03-05 00:00:00"},
        {"00303", In::Tab, "05.03.24", {}, "05.03.24", "2024-03-05 00:00:00"},
        {"00304", In::Tab, "01", {}, "01.{MM}.{yyyy}", "{yyyy}-{MM}-01 00:00:00"},
        {"00305", In::Click, "01", {}, "01.{MM}.{yyyy}", "{yyyy}-{MM}-01 00:00:00"},
        {"00306", In::Tab, "01.01", {}, "01.01.{yyyy}", "{yyyy}-01-01 00:00:00"},
        {"00307", In::Click, "01.01", {}, "01.01.{yyyy}", "{yyyy}-01-01 00:00:00"},
        {"00308", In::ShiftTab, "01.01", {}, "01.01.{yyyy}", "{yyyy}-01-01 00:00:00"},
        {"00309", In::Tab, "01⌫⌫", {}, "", "no date"},
        {"00310", In::Click, "01.01", Qt::ControlModifier | Qt::Key_Z, "", "no date"},
        {"00311", In::Tab, "05.03.2024", Qt::ControlModifier | Qt::Key_Z, "", "no date"},
        {"00312", In::Tab, "01", QKeyCombination(Qt::Key_Escape), "", "no date"},
        {"00313", In::Tab, "", {}, "", "no date"},
        {"00314", In::Click, "01⇥1⇥2024", {}, "01.01.2024", "2024-01-01 00:00:00"},
        {"00315", In::ShiftTab, "01⇥01⇥⇥", {}, "01.01.{yyyy}", "{yyyy}-01-01 00:00:00"},
        {"00316", In::Tab, "..24", {}, "{dd}.{MM}.24", "2024-{MM}-{dd} 00:00:00"},
    };
    for (const auto &c : cases)
        ASSERT_TRUE(sim().db().exec(QStringLiteral("INSERT INTO part_clients2015(part_id, market, firm_code, cl_code, "
                                                   "cl_type, cl_doc, cl_doc_num, cl_cit, cl_country, trustee, broker) "
                                                   "VALUES (1, 'F', 'MC0001', '%1', 'I', 'P', '4600 0%1', 'R', '643', '0', '0')")
                                        .arg(QString::fromLatin1(c.code)))
                        .ok());
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " \"" + c.typed + "\"");
        rptest::ScopedAnswers answers;
        bool closed = false;
        QString opened, shown;
        answers.next([&](QWidget *m) {
            auto *card = cardOf(m);
            if (!card)
                return;
            activate(card);
            QDateTimeEdit *picker = card->ElDT_Aggr;
            opened = picker->text().trimmed();
            bool in = false;
            if (c.in == In::Click) {
                QWidget *field = picker->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
                if (field)
                    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
                in = QApplication::focusWidget() == picker;
            } else {
                in = tabTo(picker, kMostTabs) && testsupport::dateway::leaveAndComeBack(picker, c.in == In::Tab);
            }
            if (in) {
                testsupport::typeKeys(QString::fromUtf8(c.typed));
                if (c.then != QKeyCombination())
                    pressKey(c.then.key(), c.then.keyboardModifiers());
                shown = picker->text().trimmed();
                for (int i = 0; i < 3 && card->isVisible() && QApplication::focusWidget() == picker; ++i)
                    pressKey(Qt::Key_Tab);
                if (card->isVisible()) {
                    EXPECT_NE(QApplication::focusWidget(), picker) << "Tab left the keyboard in the picker";
                }
            } else {
                ADD_FAILURE() << "the keyboard is not in the picker";
            }
            if (card->isVisible())
                QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
            closed = true;
            if (card->isVisible()) {
                ADD_FAILURE() << "the card stayed open";
                card->reject();
            }
        });
        ASSERT_TRUE(activate(main.get()));
        reg->Grid->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(reg->Grid, Qt::Key_Home);
        for (int i = 0; i < reg->RowCount() && RowText(reg->CurrentClient(), 8).trimmed() != QLatin1String(c.code); ++i)
            QTest::keyClick(reg->Grid, Qt::Key_Down);
        ASSERT_EQ(RowText(reg->CurrentClient(), 8).trimmed(), QLatin1String(c.code));
        QTest::keyClick(reg->Grid, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(closed && !QApplication::activeModalWidget(), 20000);
        EXPECT_EQ(opened.toStdString(), ""); // blank, as each client without a date opens
        EXPECT_EQ(shown.toStdString(), testsupport::withToday(c.shown));
        EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(dt_aggr_res, 'no date') FROM part_clients2015 WHERE cl_code = "
                                       "'%1' AND market = 'F'")
                            .arg(QString::fromLatin1(c.code)))
                      .toStdString(),
                  testsupport::withToday(c.stored));
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// What the card's basis date shows after an edit is the date the card sets,
// in an add and a change (stored with the client) and in a removal (the date
// the picker keeps, no box): a digit of the day deleted or replaced at the
// caret, then Tab, a dot or Right; a part typed again after Shift+Tab or
// Left; the parts typed with no separator. Tab leaves the date, OK closes an
// add or a change, Cancel a removal. (Before, over 16.03.2024 Home, Delete,
// Tab, Tab, Tab pushed the "6" left in the day on into the month and then the
// year, and OK stored 16.03.2026.)
TEST_F(KeysE2E, WhatTheBasisDateShowsAfterAnEditIsTheDateTheCardSets)
{
    std::vector<testsupport::DateEdit> edits = testsupport::dateEdits(2024);
    edits.push_back({"a digit of the day deleted, Tab out of the date", QDate(2024, 3, 16), QStringLiteral("⇱⌦⇥⇥⇥"), {}, QDate(2024, 3, 6)});
    // the clients changes and removals open, one for each edit and use
    const auto codeOf = [](int number) { return QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0')); };
    for (int i = 0; i < 2 * int(edits.size()); ++i)
        ASSERT_TRUE(sim().db().exec(QStringLiteral("INSERT INTO part_clients2015(part_id, market, firm_code, cl_code, "
                                                   "cl_type, cl_doc, cl_doc_num, cl_cit, cl_country, trustee, broker, "
                                                   "dt_aggr_res) VALUES (1, 'F', 'MC0001', '%1', 'I', 'P', '4600 0%1', "
                                                   "'R', '643', '0', '0', '2015-02-09 00:00:00')")
                                        .arg(codeOf(400 + i)))
                        .ok());
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    testsupport::BoxRecorder pickerBoxes; // the date's own refusals
    enum class Use { Add,
                     Change,
                     Removal };
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    for (const Use use : {Use::Add, Use::Change, Use::Removal}) {
        for (int i = 0; i < int(edits.size()); ++i) {
            const testsupport::DateEdit &c = edits[size_t(i)];
            const QString code = codeOf(use == Use::Add ? 450 + i : use == Use::Change ? 400 + i
                                                                                       : 400 + int(edits.size()) + i);
            SCOPED_TRACE(std::string(use == Use::Add ? "add " : use == Use::Change ? "change "
                                                                                   : "removal ") +
                         code.toStdString() + ", " + c.name);
            boxes.clear();
            pickerBoxes.boxes.clear();
            rptest::ScopedAnswers answers;
            bool closed = false;
            QString shown, set;
            answers.next([&](QWidget *m) {
                auto *card = cardOf(m);
                if (!card)
                    return;
                activate(card);
                if (use == Use::Add) {
                    if (QWidget *f = QApplication::focusWidget())
                        QTest::keyClicks(f, code);
                    if (!card->NaturalPersonCB->isChecked()) // the card keeps it from its last use
                        QTest::keyClick(card->NaturalPersonCB, Qt::Key_Space);
                    QTest::keyClick(card->Inputs.value("CBcl_doc"), Qt::Key_Down);
                    QTest::keyClicks(card->Inputs.value("cl_doc_num"), QStringLiteral("4600 0") + code);
                }
                QDateTimeEdit *picker = card->ElDT_Aggr;
                if (tabTo(picker, kMostTabs)) {
                    QTest::keyClicks(picker, c.before.toString(dmy));
                    EXPECT_TRUE(testsupport::enterDatePicker(picker, testsupport::DateWayIn::DayByTab));
                    EXPECT_EQ(picker->date(), c.before);
                    if (!c.paste.isEmpty())
                        QApplication::clipboard()->setText(c.paste);
                    testsupport::typeKeys(c.typed);
                    shown = picker->text().trimmed();
                    for (int k = 0; k < 3 && QApplication::focusWidget() == picker; ++k)
                        pressKey(Qt::Key_Tab);
                    EXPECT_NE(QApplication::focusWidget(), picker) << "Tab left the keyboard in the date";
                    set = picker->date().toString(dmy);
                } else {
                    ADD_FAILURE() << "Tab did not reach the date";
                }
                QTest::mouseClick(use == Use::Removal ? card->CancelBtn : card->BitBtn1, Qt::LeftButton);
                closed = true;
                if (card->isVisible()) {
                    ADD_FAILURE() << "the card stayed open";
                    card->reject();
                }
            });
            ASSERT_TRUE(activate(main.get()));
            reg->Grid->setFocus(Qt::MouseFocusReason);
            if (use == Use::Add) {
                QTest::keyClick(reg->Grid, Qt::Key_Insert);
            } else {
                QTest::keyClick(reg->Grid, Qt::Key_Home);
                for (int k = 0; k < reg->RowCount() && RowText(reg->CurrentClient(), 8).trimmed() != code; ++k)
                    QTest::keyClick(reg->Grid, Qt::Key_Down);
                ASSERT_EQ(RowText(reg->CurrentClient(), 8).trimmed(), code);
                QTest::keyClick(reg->Grid, use == Use::Change ? Qt::Key_Return : Qt::Key_Delete);
            }
            QTRY_VERIFY_WITH_TIMEOUT(closed && !QApplication::activeModalWidget(), 20000);
            // the date shown (a two-digit year may show as typed) is the date set
            EXPECT_THAT(shown.toStdString(), testing::AnyOf(c.meant.toString(dmy).toStdString(),
                                                            c.meant.toString(QStringLiteral("dd.MM.yy")).toStdString()));
            EXPECT_EQ(set.toStdString(), c.meant.toString(dmy).toStdString());
            EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(dt_aggr_res, 'no date') FROM part_clients2015 WHERE cl_code "
                                           "= '%1' AND market = 'F'")
                                .arg(code))
                          .toStdString(),
                      use == Use::Removal ? "2015-02-09 00:00:00"
                                          : c.meant.toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toStdString());
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
            EXPECT_EQ(pickerBoxes.texts().join(" | ").toStdString(), "");
        }
    }
}

// The import log "Протокол добавления клиентов" after an import started by
// keys, of a client the exchange already has: Tab goes from its grid to
// "Закрыть" and Enter closes it. (Before, Tab walked the log's cells and
// never reached "Закрыть".)
TEST_F(KeysE2E, TabReachesTheImportLogsCloseButton)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    // a client the exchange has: it refuses, and the log shows why
    const QString path = dir().file("keys.dbf");
    ASSERT_TRUE(writeImportFile(path, {{"00011", "4600 601"}}));

    rptest::ScopedAnswers answers;
    QString title;
    QStringList seen;
    answers.next([&](QWidget *m) {
        if (!testsupport::typeIntoFileDialog(m, path, title)) {
            seen << QStringLiteral("not a file dialog: ") + m->metaObject()->className();
            m->close();
            return;
        }
        answers.next([&seen](QWidget *log) {
            auto *form = qobject_cast<TPartClientsAddLogForm *>(log);
            if (!form) {
                log->close();
                return;
            }
            if (!activate(form))
                seen << QStringLiteral("the log has not the keyboard");
            form->Grid->setFocus(Qt::MouseFocusReason);
            form->Grid->setCurrentCell(0, 0);
            QTest::keyClick(form->Grid, Qt::Key_Tab);
            seen << focusName();
            if (QApplication::focusWidget())
                pressKey(Qt::Key_Return);
            if (form->isVisible()) {
                seen << QStringLiteral("still open");
                form->reject();
            }
        });
    });
    button(reg, "AddClientBtn")->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(tabTo(button(reg, "ImportBtn"), kMostTabs)) << focusName().toStdString();
    pressKey(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !QApplication::activeModalWidget(), 20000);
    EXPECT_EQ(seen.join(", ").toStdString(), "CloseButton");
    EXPECT_EQ(count("cl_code = '00011'"), 1);
}

// The old register's client dialog, added by keys: "Лицо" is one Tab stop
// that lands on the person chosen, and an arrow chooses the other one; the
// exchange stores the person chosen. (Before, Tab landed on "физическое"
// while "юридическое" was ticked, and an arrow from there only moved the
// focus frame.)
TEST_F(KeysE2E, TheOldDialogsPersonIsOneTabStopOnTheChosenPerson)
{
    logOn();
    hookBoxes();
    auto reg = std::make_unique<TPartClientsForm>();
    reg->FormCreate();
    reg->show();
    rptest::ScopedAnswers answers;
    QStringList seen;
    answers.next([&seen](QWidget *m) {
        auto *d = qobject_cast<TPartClientsEditForm *>(m);
        if (!d) {
            m->close();
            return;
        }
        activate(d);
        QTest::keyClicks(d->TradeEdit, "A0121");
        QTest::keyClicks(d->IdentCodeEdit, "7701000121");
        // "юридическое" clicked, then back to the comment and Tab
        QTest::mouseClick(d->LegalPersonRB, Qt::LeftButton, {}, QPoint(6, d->LegalPersonRB->height() / 2));
        d->CommentsEdit->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(d->CommentsEdit, Qt::Key_Tab);
        seen << focusName();
        pressKey(Qt::Key_Up);
        seen << (d->NaturalPersonRB->isChecked() ? "физическое" : "юридическое");
        // Tab on and back lands on the person chosen again
        pressKey(Qt::Key_Tab);
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        seen << focusName();
        pressKey(Qt::Key_Down);
        seen << (d->NaturalPersonRB->isChecked() ? "физическое" : "юридическое");
        d->OkButton->click();
        if (d->isVisible())
            d->reject();
    });
    reg->AddClient->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !QApplication::activeModalWidget(), 20000);
    EXPECT_EQ(seen.join(", ").toStdString(), "LegalPersonRB, физическое, NaturalPersonRB, юридическое");
    EXPECT_EQ(value("SELECT doc_mem FROM part_clients WHERE code = 'A0121'"), "1");
}

// The old register (the report program's client page): Tab leaves its grid
// with the chosen row kept, and "Редактировать" reached by Tab and pressed
// by Enter opens that client. (Before, Tab walked the grid's cells.)
TEST_F(KeysE2E, TabLeavesTheOldRegistersGrid)
{
    logOn();
    hookBoxes();
    auto reg = std::make_unique<TPartClientsForm>();
    reg->FormCreate();
    reg->show();
    ASSERT_TRUE(activate(reg.get()));
    ASSERT_GE(reg->RowCount(), 2);
    reg->Grid->setFocus(Qt::MouseFocusReason);
    reg->Grid->setCurrentIndex(reg->Grid->model()->index(1, 0));
    const QString chosen = RowText(reg->CurrentClient(), 0).trimmed();
    QTest::keyClick(reg->Grid, Qt::Key_Tab);
    EXPECT_FALSE(reg->Grid->hasFocus()) << focusName().toStdString();
    EXPECT_EQ(RowText(reg->CurrentClient(), 0).trimmed(), chosen);
    rptest::ScopedAnswers answers;
    QString opened;
    answers.next([&opened](QWidget *m) {
        if (auto *d = qobject_cast<TPartClientsEditForm *>(m))
            opened = d->TradeEdit->text();
        m->close();
    });
    ASSERT_TRUE(tabTo(button(reg.get(), "EditClientBtn"), kMostTabs)) << focusName().toStdString();
    pressKey(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty() && !QApplication::activeModalWidget(), 20000);
    EXPECT_EQ(opened, chosen);
}

// "Экспорт" twice by keys: in the export dialog "Формат" is one Tab stop on
// the format chosen, the arrows choose (the name field takes that format's
// remembered file), and the register writes the chosen format: a DBF table,
// then, the dialog kept with "DBF" chosen, Up gives the DOS text. Each
// showing opens on the chosen format, not on "Экспорт" where the last use
// ended.
TEST_F(KeysE2E, TheExportFormatIsChosenByArrowsFromTheChosenOne)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    main->Folders.PartClientsTxtFile = dir().file("clients.txt");
    main->Folders.PartClientsDbfFile = dir().file("clients.dbf");
    const struct {
        const char *name;
        const char *landsOn;
        QList<Qt::Key> arrows;
        int format;
        const char *file;
    } cases[] = {
        {"from the first", "Format0", {Qt::Key_Down, Qt::Key_Down}, 2, "keys_export.dbf"},
        {"from the DBF chosen before", "Format2", {Qt::Key_Up}, 1, "keys_export.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir().file(QString::fromLatin1(c.file));
        rptest::ScopedAnswers answers;
        QStringList seen;
        answers.next([&](QWidget *m) {
            auto *d = qobject_cast<TPartClientsExportForm *>(m);
            if (!d) {
                m->close();
                return;
            }
            activate(d);
            seen << focusName(); // the dialog, kept, opens on its chosen format
            d->FileNameEdit->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(d->FileNameEdit, Qt::Key_Backtab, Qt::ShiftModifier);
            seen << focusName();
            for (Qt::Key k : c.arrows)
                pressKey(k);
            seen << QString::number(d->Format());
            seen << QFileInfo(d->FileNameEdit->text()).fileName();
            d->FileNameEdit->setFocus(Qt::MouseFocusReason);
            d->FileNameEdit->selectAll();
            QTest::keyClicks(d->FileNameEdit, path);
            tabTo(d->BitBtn1, kMostTabs);
            pressKey(Qt::Key_Return);
            if (d->isVisible()) {
                seen << QStringLiteral("still open");
                d->reject();
            }
        });
        ASSERT_TRUE(activate(main.get()));
        button(reg, "AddClientBtn")->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(tabTo(button(reg, "ExportBtn"), kMostTabs)) << focusName().toStdString();
        pressKey(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !QApplication::activeModalWidget(), 20000);
        EXPECT_EQ(seen.join(", ").toStdString(), QStringLiteral("%1, %1, %2, %3")
                                                     .arg(QString::fromLatin1(c.landsOn))
                                                     .arg(c.format)
                                                     .arg(c.format == 2 ? "clients.dbf" : "clients.txt")
                                                     .toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes.at(0) == '\x03', c.format == 2); // a dBase III table, or the text
    }
}

// End in the register's grid marks its last client and Home its first, as in
// every grid of rows, also when no row is current (a refill under the
// keyboard), and Enter then changes the client marked. (Before, End and Home
// moved along the row's columns and the mark stayed where it was.)
TEST_F(KeysE2E, EndAndHomeMarkTheRegistersLastAndFirstClient)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    ASSERT_TRUE(activate(main.get()));
    ASSERT_EQ(reg->RowCount(), 3);
    ASSERT_EQ(reg->Grid->currentIndex().row(), 0);
    const auto marked = [reg] {
        const QModelIndexList rows = reg->Grid->selectionModel()->selectedRows();
        return rows.size() == 1 && rows[0].row() == reg->Grid->currentIndex().row() ? rows[0].row() : -1;
    };
    QTest::keyClick(reg->Grid, Qt::Key_End);
    EXPECT_EQ(marked(), 2);
    QTest::keyClick(reg->Grid, Qt::Key_Home);
    EXPECT_EQ(marked(), 0);
    reg->Grid->selectionModel()->clear();
    ASSERT_FALSE(reg->Grid->currentIndex().isValid());
    QTest::keyClick(reg->Grid, Qt::Key_End);
    EXPECT_EQ(marked(), 2);

    rptest::ScopedAnswers answers;
    QString changed;
    answers.next([&changed](QWidget *m) {
        if (auto *card = qobject_cast<TPartClientsEditForm2015 *>(m))
            changed = card->Inputs.value("cl_code")->property("text").toString();
        m->close();
    });
    QTest::keyClick(reg->Grid, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty() && !QApplication::activeModalWidget(), 20000);
    EXPECT_EQ(changed, RowText(reg->Row(2), 8).trimmed());
}

// The removal card shows the client as the change card shows it: the demo
// client 00012, of citizenship N from Германия (276), reads "N", "Германия"
// and "276" in both, at every showing, removal after change and after
// removal; closed by Esc, nothing is removed. (Before, the removal card
// showed "R", "Россия" and "643".)
TEST_F(KeysE2E, TheRemovalCardShowsTheClientsCitizenshipAndCountryAsTheChangeCardDoes)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(value("SELECT cl_cit || '|' || cl_country FROM part_clients2015 WHERE cl_code = '00012'"), "N|276");
    QStringList shown, expected;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Delete, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Delete}) {
        const QString use = key == Qt::Key_Delete ? QStringLiteral("removal") : QStringLiteral("change");
        expected << use + QStringLiteral(": N, Германия, 276");
        rptest::ScopedAnswers answers;
        bool closed = false;
        answers.next([&, use](QWidget *m) {
            auto *card = cardOf(m);
            if (!card)
                return;
            activate(card);
            const auto list = [card](const char *name) {
                return static_cast<QComboBox *>(card->Inputs.value(name))->currentText().trimmed();
            };
            shown << use + QStringLiteral(": %1, %2, %3")
                               .arg(list("cl_citCB"), list("CountriesCB"),
                                    card->Inputs.value("Country_i3")->property("text").toString());
            pressKey(Qt::Key_Escape);
            closed = true;
            if (card->isVisible()) {
                ADD_FAILURE() << "Esc left the card open";
                card->reject();
            }
        });
        ASSERT_TRUE(activate(main.get()));
        reg->Grid->setFocus(Qt::MouseFocusReason);
        // down to 00012, the register's last client
        for (int i = 0; i < reg->RowCount() && RowText(reg->CurrentClient(), 8).trimmed() != "00012"; ++i)
            QTest::keyClick(reg->Grid, Qt::Key_Down);
        ASSERT_EQ(RowText(reg->CurrentClient(), 8).trimmed(), "00012");
        QTest::keyClick(reg->Grid, key);
        QTRY_VERIFY_WITH_TIMEOUT(closed && !QApplication::activeModalWidget(), 20000);
    }
    EXPECT_EQ(shown.join("\n").toStdString(), expected.join("\n").toStdString());
    EXPECT_EQ(count("cl_code = '00012'"), 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// The list a card opens on shows that it has the keyboard, as a typed field
// does: "Тип документа" of a change and the basis of a removal are drawn
// otherwise with the keyboard than without it (the keyboard then given to
// "Комментарий" as the program gives it, by no key). With
// TARVO_SCREENSHOT_DIR set the two cards leave pictures. (Before, a list
// given the keyboard by the card's opening was drawn as one without it.)
TEST_F(KeysE2E, TheListACardOpensOnShowsItHasTheKeyboard)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    const struct {
        Qt::Key key;
        const char *field;
        const char *picture;
    } uses[] = {{Qt::Key_Return, "CBcl_doc", "client_card_change"}, {Qt::Key_Delete, "CB_ResAdd", "client_card_removal"}};
    for (const auto &use : uses) {
        SCOPED_TRACE(use.field);
        rptest::ScopedAnswers answers;
        QString seen;
        answers.next([&](QWidget *m) {
            auto *card = cardOf(m);
            if (!card)
                return;
            activate(card);
            QWidget *field = card->Inputs.value(use.field);
            if (!field->hasFocus()) {
                seen = QStringLiteral("opened on ") + focusName();
            } else {
                const QImage marked = field->grab().toImage();
                if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty())
                    card->grab().save(dir + "/" + use.picture + ".png");
                card->Inputs.value("CommentsEdit")->setFocus(Qt::OtherFocusReason);
                seen = marked != field->grab().toImage() ? "marked" : "drawn as without the keyboard";
            }
            card->reject();
        });
        ASSERT_TRUE(pressOnGrid(reg, use.key, [&] { return !seen.isEmpty(); }));
        EXPECT_EQ(seen.toStdString(), "marked");
    }
    EXPECT_EQ(reg->RowCount(), 3);
}

// The export dialog opened by keys shows its whole title, with room for a
// title bar's buttons beside a bold caption, and its file's path: a usual
// path whole, a longer one from its start (the folder it goes to). With
// TARVO_SCREENSHOT_DIR set it leaves a picture. (Before, the dialog was
// narrower than its title, which the desktop cut to "Экспор… ОРЦБ", and the
// field showed the path's tail.)
TEST_F(KeysE2E, TheExportDialogShowsItsTitleAndItsPath)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    // paths of their own length, whatever the temporary folder's: the dialog
    // only shows them (it is cancelled)
    const QString usual = QStringLiteral("/home/trader1/ral_rep/clients.txt");
    const QString longer = "/home/trader1/" + QString(30, 'f') + "/" + QString(30, 'g') + "/" + QString(30, 'h') +
                           "/clients.dbf";
    main->Folders.PartClientsTxtFile = usual;
    main->Folders.PartClientsDbfFile = longer;
    rptest::ScopedAnswers answers;
    QStringList seen;
    answers.next([&](QWidget *m) {
        auto *d = qobject_cast<TPartClientsExportForm *>(m);
        if (!d) {
            m->close();
            return;
        }
        activate(d);
        if (const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !shots.isEmpty())
            d->grab().save(shots + "/client_export_dialog.png");
        QFont bold = d->font();
        bold.setBold(true);
        const int titleBar = d->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, d);
        if (d->width() < QFontMetrics(bold).horizontalAdvance(d->windowTitle()) + 2 * titleBar)
            seen << QStringLiteral("the title cut at %1 px").arg(d->width());
        QLineEdit *path = d->FileNameEdit;
        if (path->text() != usual || path->fontMetrics().horizontalAdvance(usual) > path->width() - 10)
            seen << QStringLiteral("the usual path not whole: %1 px in %2").arg(path->fontMetrics().horizontalAdvance(usual)).arg(path->width());
        pressKey(Qt::Key_Down); // "Текст (DOS)"
        pressKey(Qt::Key_Down); // "DBF", and its file
        if (path->text() != longer || path->fontMetrics().horizontalAdvance(longer) <= path->width())
            seen << QStringLiteral("the longer path fits: the case shows nothing");
        if (path->cursorPosition() != 0)
            seen << QStringLiteral("the longer path shown from %1").arg(path->cursorPosition());
        seen << QStringLiteral("seen");
        d->reject();
    });
    ASSERT_TRUE(activate(main.get()));
    button(reg, "AddClientBtn")->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(tabTo(button(reg, "ExportBtn"), kMostTabs)) << focusName().toStdString();
    pressKey(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !QApplication::activeModalWidget(), 20000);
    EXPECT_EQ(seen.join("\n").toStdString(), "seen");
}

// A client registered without a basis date, as the import registers every
// client, shows none in its change and removal cards, also right after a
// card showed another client's date (00010's 09.02.2015); a change of its
// comment alone stores none, and a date typed into its card is the date
// stored. (Before, the card kept the date of the client shown before, and a
// change of the comment stored 00010's date for the imported client.)
// Keys played into the date, OK right after them: a day and a month typed
// with Tab after each are that day and month of this year; Up, Down, PgUp
// and PgDn on a client without a date show today's date, and so does Enter
// in the calendar F4 opens, while Esc there leaves the date blank; erasing
// 00010's date (Ctrl+A and Delete, or Backspace on its day selected whole)
// shows the date the card keeps and OK stores it. (Before, "01⇥01⇥" was the
// 1st of this month of 2001, Up stored 15.09.1752, and the erased date showed
// an empty field while OK stored 09.02.2015.)
TEST_F(KeysE2E, AClientWithoutABasisDateShowsAndStoresNone)
{
    // keys played into a client's date after Tab brought the keyboard there
    const struct {
        const char *code;
        const char *keys;   // typeKeys' marks
        const char *shown;  // the date's text before OK; {dd}, {MM}, {yyyy}: today's
        const char *stored; // dt_aggr_res; {dd}, {MM}, {yyyy}: today's
    } plays[] = {
        {"00204", "01⇥01⇥", "01.01.{yyyy}", "{yyyy}-01-01 00:00:00"},
        {"00205", "↑", "{dd}.{MM}.{yyyy}", "{yyyy}-{MM}-{dd} 00:00:00"},
        {"00206", "↓", "{dd}.{MM}.{yyyy}", "{yyyy}-{MM}-{dd} 00:00:00"},
        {"00207", "⇞", "{dd}.{MM}.{yyyy}", "{yyyy}-{MM}-{dd} 00:00:00"},
        {"00208", "⇟", "{dd}.{MM}.{yyyy}", "{yyyy}-{MM}-{dd} 00:00:00"},
        {"00209", "▾⎋", "", "no date"},
        {"00210", "▾⏎", "{dd}.{MM}.{yyyy}", "{yyyy}-{MM}-{dd} 00:00:00"},
        {"00010", "⌃a⌦", "09.02.2015", "2015-02-09 00:00:00"},
        {"00010", "⌫", "09.02.2015", "2015-02-09 00:00:00"},
    };
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    const QString path = dir().file("imported.dbf");
    QStringList imported = {QStringLiteral("00203")};
    for (const auto &p : plays)
        if (QLatin1String(p.code) != QLatin1String("00010"))
            imported << QString::fromLatin1(p.code);
    QList<Imported> clients;
    for (const QString &code : imported)
        clients.append({code, QStringLiteral("4600 ") + code.right(3)});
    ASSERT_TRUE(writeImportFile(path, clients));
    {
        rptest::ScopedAnswers answers;
        bool chosen = false;
        answers.next([&](QWidget *m) {
            QString title;
            chosen = testsupport::typeIntoFileDialog(m, path, title);
            if (!chosen)
                m->close();
        });
        reg->Import->trigger();
        const QString all = QStringLiteral("cl_code IN ('%1')").arg(imported.join(QStringLiteral("', '")));
        QTRY_VERIFY_WITH_TIMEOUT(chosen && count(all) == imported.size() && !QApplication::activeModalWidget(), 20000);
    }
    const QString stored = QStringLiteral(
        "SELECT COALESCE(comments, '-') || ' | ' || COALESCE(dt_aggr_res, 'no date') FROM part_clients2015 WHERE "
        "cl_code = '00203' AND market = 'F'");
    ASSERT_EQ(value(stored), "- | no date") << boxes.join("\n").toStdString();

    // one use of a card: the client chosen by the arrows, the card opened by
    // the key, what its date shows, then the act that closes it
    QStringList shown;
    const auto use = [&](const char *code, Qt::Key key, const std::function<void(TPartClientsEditForm2015 *)> &act) {
        ASSERT_TRUE(useCard(reg, key, QString::fromLatin1(code), [&](TPartClientsEditForm2015 *card) {
            const QString date = card->ElDT_Aggr->text().trimmed();
            shown << QStringLiteral("%1 %2: %3")
                         .arg(key == Qt::Key_Delete ? "removal" : "change", QString::fromLatin1(code),
                              date.isEmpty() ? QStringLiteral("no date") : date);
            act(card);
            if (card->isVisible()) {
                ADD_FAILURE() << "the card stayed open";
                card->reject();
            }
        }));
    };
    const auto escape = [](TPartClientsEditForm2015 *) { pressKey(Qt::Key_Escape); };
    const auto comment = [](TPartClientsEditForm2015 *card) {
        QWidget *edit = card->Inputs.value("CommentsEdit");
        tabTo(edit, kMostTabs);
        QTest::keyClicks(edit, QStringLiteral("Comment 203"));
        QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
    };
    use("00010", Qt::Key_Return, escape);
    use("00203", Qt::Key_Return, comment);
    EXPECT_EQ(value(stored), "Comment 203 | no date");
    use("00010", Qt::Key_Delete, escape);
    use("00203", Qt::Key_Delete, escape);
    use("00010", Qt::Key_Return, escape);
    use("00203", Qt::Key_Return, [](TPartClientsEditForm2015 *card) {
        if (tabTo(card->ElDT_Aggr, kMostTabs)) {
            QTest::keyClicks(card->ElDT_Aggr, QStringLiteral("05.03.2024"));
            pressKey(Qt::Key_Tab);
        }
        QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
    });
    use("00203", Qt::Key_Delete, escape);
    EXPECT_EQ(shown.join("\n").toStdString(), "change 00010: 09.02.2015\n"
                                              "change 00203: no date\n"
                                              "removal 00010: 09.02.2015\n"
                                              "removal 00203: no date\n"
                                              "change 00010: 09.02.2015\n"
                                              "change 00203: no date\n"
                                              "removal 00203: 05.03.2024");
    EXPECT_EQ(value(stored), "Comment 203 | 2024-03-05 00:00:00");
    EXPECT_EQ(value("SELECT dt_aggr_res FROM part_clients2015 WHERE cl_code = '00010' AND market = 'F'"),
              "2015-02-09 00:00:00");

    for (const auto &p : plays) {
        SCOPED_TRACE(std::string(p.code) + " " + p.keys);
        shown.clear();
        QString before;
        use(p.code, Qt::Key_Return, [&](TPartClientsEditForm2015 *card) {
            if (tabTo(card->ElDT_Aggr, kMostTabs))
                testsupport::typeKeys(QString::fromUtf8(p.keys));
            else
                ADD_FAILURE() << "Tab did not reach the date";
            before = card->ElDT_Aggr->text().trimmed();
            EXPECT_TRUE(card->isVisible()) << "the keys closed the card"; // Esc is the calendar's
            QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
        });
        EXPECT_EQ(shown.join("").toStdString(), std::string("change ") + p.code + ": " +
                                                    (QLatin1String(p.code) == QLatin1String("00010") ? "09.02.2015" : "no date"));
        EXPECT_EQ(before.toStdString(), testsupport::withToday(p.shown));
        EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(dt_aggr_res, 'no date') FROM part_clients2015 WHERE cl_code = "
                                       "'%1' AND market = 'F'")
                            .arg(QString::fromLatin1(p.code)))
                      .toStdString(),
                  testsupport::withToday(p.stored));
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// A basis date after today, typed and ended by Enter, is told once (the box
// as the trader meets it) and the picker shows today's date; the OK that the
// Enter presses is refused: the card stays open, the keyboard in the date,
// and nothing is stored until the next OK.
TEST_F(KeysE2E, ABasisDateAfterTodayEndedByEnterIsToldOnceAndTheCardWaits)
{
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    const QString stored =
        QStringLiteral("SELECT COALESCE(dt_aggr_res, 'no date') FROM part_clients2015 WHERE cl_code = '00010' AND "
                       "market = 'F'");
    ASSERT_EQ(value(stored), "2015-02-09 00:00:00");
    const QDate today = QDate::currentDate(), tomorrow = today.addDays(1);
    const struct {
        const char *name;
        QString keys;
    } plays[] = {
        {"a whole date", tomorrow.toString(QStringLiteral("dd.MM.yyyy"))},
        {"a two-digit year", tomorrow.toString(QStringLiteral("dd.MM.yy"))},
    };
    for (const auto &play : plays) {
        SCOPED_TRACE(play.name);
        QStringList told;
        bool played = false;
        rptest::ScopedAnswers answers;
        answers.next([&](QWidget *m) {
            auto *card = cardOf(m);
            if (!card)
                return;
            activate(card);
            // the boxes shown as the trader meets them, each closed by Enter
            const clients::ClientBoxHook recording = clients::SetClientBoxHook({});
            QList<QPointer<QWidget>> seen;
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box || !box->isVisible() || seen.contains(box))
                    return;
                seen << box;
                told << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            });
            closer.start(5);
            if (tabTo(card->ElDT_Aggr, kMostTabs)) {
                testsupport::typeKeys(play.keys);
                // each box runs its own loop until the timer closes it: all
                // are over once Enter is
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            } else {
                ADD_FAILURE() << "Tab did not reach the date";
            }
            closer.stop();
            clients::SetClientBoxHook(recording);
            played = true;
            EXPECT_TRUE(card->isVisible()) << "the Enter pressed OK";
            EXPECT_EQ(card->ElDT_Aggr->date(), QDate::currentDate());
            // the card's keyboard (the test's display gives the window no
            // keyboard back after a box)
            EXPECT_EQ(card->focusWidget(), card->ElDT_Aggr);
            EXPECT_EQ(value(stored), "2015-02-09 00:00:00") << "stored before OK";
            if (card->isVisible())
                card->reject();
        });
        ASSERT_TRUE(activate(main.get()));
        reg->Grid->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(reg->Grid, Qt::Key_Home);
        for (int i = 0; i < reg->RowCount() && RowText(reg->CurrentClient(), 8).trimmed() != QLatin1String("00010"); ++i)
            QTest::keyClick(reg->Grid, Qt::Key_Down);
        ASSERT_EQ(RowText(reg->CurrentClient(), 8).trimmed(), QLatin1String("00010"));
        QTest::keyClick(reg->Grid, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(played && !QApplication::activeModalWidget(), 20000);
        EXPECT_EQ(told.join(" | ").toStdString(), "Дата Договора / Основания не может быть больше Даты Регистрации  !!!");
        EXPECT_EQ(value(stored), "2015-02-09 00:00:00");
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// OK with a basis date after now tells it once in the card's box for a basis
// date after now, sets the date back to today and keeps the card open with
// the keyboard in the date: nothing reaches the exchange, whichever way the
// box is closed (Enter, Esc, a click on its Cancel). The next OK stores the
// date then shown, today. OK pressed by a click or by Enter, the date stepped
// a year on by Up in the picker (nothing typed), in an add and in a change,
// and by Enter in the field a change opens on, of a client stored with a date
// after now. (Before, the card closed once the box was, as if OK had been
// pressed, and the client was stored with today's date.)
TEST_F(KeysE2E, OkWithABasisDateAfterTodayIsToldOnceTheCardWaitsAndTheNextOkStoresToday)
{
    const QDate today = QDate::currentDate();
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    const auto stored = [](const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd 00:00:00")); };
    // the clients changed: of yesterday's basis date, a year on by Up after
    // now; 00188 stored with a date after now
    for (const auto &[code, date] : {std::pair{"00181", today.addDays(-1)}, std::pair{"00182", today.addDays(-1)},
                                     std::pair{"00183", today.addDays(-1)}, std::pair{"00184", today.addDays(-1)},
                                     std::pair{"00185", today.addDays(-1)}, std::pair{"00186", today.addDays(-1)},
                                     std::pair{"00188", today.addYears(1)}})
        ASSERT_TRUE(sim().db().exec(QStringLiteral("INSERT INTO part_clients2015(part_id, market, firm_code, cl_code, "
                                                   "cl_type, cl_doc, cl_doc_num, cl_cit, cl_country, trustee, broker, "
                                                   "dt_aggr_res) VALUES (1, 'F', 'MC0001', '%1', 'I', 'P', '4600 0%1', "
                                                   "'R', '643', '0', '0', '%2')")
                                        .arg(QLatin1String(code), stored(date)))
                        .ok());
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    enum class Ok { ClickAfterUp,
                    EnterAfterUp,
                    EnterInTheOpeningField };
    using Way = RealBoxes::Way;
    const struct {
        const char *code;
        Qt::Key use; // Insert adds, Enter changes
        Ok ok;
        Way box;
    } plays[] = {
        {"00161", Qt::Key_Insert, Ok::ClickAfterUp, Way::Enter},
        {"00162", Qt::Key_Insert, Ok::ClickAfterUp, Way::Esc},
        {"00163", Qt::Key_Insert, Ok::ClickAfterUp, Way::ClickCancel},
        {"00164", Qt::Key_Insert, Ok::EnterAfterUp, Way::Enter},
        {"00165", Qt::Key_Insert, Ok::EnterAfterUp, Way::Esc},
        {"00166", Qt::Key_Insert, Ok::EnterAfterUp, Way::ClickCancel},
        {"00181", Qt::Key_Return, Ok::ClickAfterUp, Way::Enter},
        {"00182", Qt::Key_Return, Ok::ClickAfterUp, Way::Esc},
        {"00183", Qt::Key_Return, Ok::ClickAfterUp, Way::ClickCancel},
        {"00184", Qt::Key_Return, Ok::EnterAfterUp, Way::Enter},
        {"00185", Qt::Key_Return, Ok::EnterAfterUp, Way::Esc},
        {"00186", Qt::Key_Return, Ok::EnterAfterUp, Way::ClickCancel},
        {"00188", Qt::Key_Return, Ok::EnterInTheOpeningField, Way::Esc},
    };
    for (const auto &p : plays) {
        const QString code = QString::fromLatin1(p.code);
        SCOPED_TRACE(std::string(p.use == Qt::Key_Insert ? "add " : "change ") + p.code + ", OK by " +
                     (p.ok == Ok::ClickAfterUp   ? "a click after Up"
                      : p.ok == Ok::EnterAfterUp ? "Enter after Up"
                                                 : "Enter in the field the card opens on") +
                     ", " + RealBoxes::name(p.box));
        const QString sql = QStringLiteral("SELECT COALESCE(dt_aggr_res, 'no date') FROM part_clients2015 WHERE "
                                           "cl_code = '%1' AND market = 'F'")
                                .arg(code);
        const QString before = value(sql);
        QStringList told, toldAgain;
        QString stepped, waiting, between;
        bool over = false;
        QObject scope; // ends the play's later part with the row
        const auto play = [&](TPartClientsEditForm2015 *card) {
            QDateTimeEdit *picker = card->ElDT_Aggr;
            if (p.use == Qt::Key_Insert) {
                if (QWidget *f = QApplication::focusWidget())
                    QTest::keyClicks(f, code);
                if (!card->NaturalPersonCB->isChecked()) // the card keeps it from its last use
                    QTest::keyClick(card->NaturalPersonCB, Qt::Key_Space);
                QTest::keyClick(card->Inputs.value("CBcl_doc"), Qt::Key_Down);
                QTest::keyClicks(card->Inputs.value("cl_doc_num"), QStringLiteral("4600 0") + code);
            }
            if (p.ok != Ok::EnterInTheOpeningField) {
                if (tabTo(picker, kMostTabs) &&
                    testsupport::enterDatePicker(picker, testsupport::DateWayIn::YearByShiftTab))
                    pressKey(Qt::Key_Up);
                else
                    ADD_FAILURE() << "the keyboard did not reach the date's year";
            }
            stepped = picker->text();
            const auto pressOk = [&p, card] {
                if (p.ok == Ok::ClickAfterUp)
                    QTest::mouseClick(card->BitBtn1, Qt::LeftButton);
                else
                    pressKey(Qt::Key_Return);
            };
            {
                RealBoxes shown(p.box);
                pressOk();
                told = shown.texts;
            }
            waiting = QStringLiteral("%1, the keyboard in %2, %3")
                          .arg(card->isVisible() ? "open" : "closed", nameOf(card->focusWidget()), picker->text());
            // the rest once the card's own loop has turned: a card closed by
            // the first OK has been sent to the exchange by then
            QTimer::singleShot(0, &scope, [&, card, picker, pressOk] {
                over = true;
                between = value(sql);
                if (!card->isVisible())
                    return;
                // the card gets the keyboard back from the box; the next OK
                if (!activate(card) || !QTest::qWaitFor([&] { return picker->hasFocus(); }))
                    ADD_FAILURE() << "the card has not the keyboard back in its date: " << focusName().toStdString();
                {
                    RealBoxes shown(p.box);
                    pressOk();
                    toldAgain = shown.texts;
                }
                if (card->isVisible()) {
                    ADD_FAILURE() << "the second OK left the card open";
                    card->reject();
                }
            });
        };
        ASSERT_TRUE(useCard(reg, p.use, code, play, [&] { return over; }));
        EXPECT_EQ(stepped.toStdString(),
                  (p.use == Qt::Key_Insert || p.ok == Ok::EnterInTheOpeningField ? today : today.addDays(-1))
                      .addYears(1)
                      .toString(dmy)
                      .toStdString());
        EXPECT_EQ(told.join(" | ").toStdString(), "Дата Договора / Основания не может быть больше Даты Регистрации  !!!");
        EXPECT_EQ(waiting.toStdString(), ("open, the keyboard in ElDT_Aggr, " + today.toString(dmy)).toStdString());
        EXPECT_EQ(between.toStdString(), before.toStdString()) << "stored before the second OK";
        EXPECT_EQ(toldAgain.join(" | ").toStdString(), "");
        EXPECT_EQ(value(sql).toStdString(), stored(today).toStdString());
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// A card cancelled tells nothing of its basis date, however a date after now
// came into the picker (stepped a year on by Up, or typed whole) and however
// the card is cancelled (Esc, a click on "Отмена", its window closed):
// nothing is stored. "Удалить" asks its question alone: a removal sends no
// basis date. Leaving the date for another field, by Tab or a click there,
// tells it once and sets it back to today, the card open and the keyboard
// gone on. (Before, Esc and the click on "Отмена" showed the box on the
// card's way out, and the click on "Удалить" before its question.)
TEST_F(KeysE2E, ACancelledCardTellsNothingOfItsBasisDateAndLeavingTheDateTellsIt)
{
    const QDate today = QDate::currentDate(), nextYear = today.addYears(1);
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    const QString todayStored = today.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    ASSERT_TRUE(sim().db().exec(QStringLiteral("UPDATE part_clients2015 SET dt_aggr_res = '%1' WHERE cl_code IN ('00011', "
                                               "'00012') AND market = 'F'")
                                    .arg(todayStored))
                    .ok());
    TPartClientsForm2015 *reg = openStockRegister();
    ASSERT_NE(reg, nullptr);
    enum class Date { Up,
                      Typed };
    enum class End { Esc,
                     ClickCancel,
                     CloseWindow,
                     TabThenEsc,
                     ClickFieldThenEsc,
                     ClickRemoveThenNo,
                     ClickRemove };
    const QString future = QStringLiteral("Дата Договора / Основания не может быть больше Даты Регистрации  !!!");
    const struct {
        const char *code;
        Qt::Key use; // Insert adds, Enter changes, Delete removes
        Date date;
        End end;
        const char *after; // the client's date stored after the card ("<none>": no such client)
    } plays[] = {
        {"00171", Qt::Key_Insert, Date::Up, End::Esc, "<none>"},
        {"00172", Qt::Key_Insert, Date::Typed, End::Esc, "<none>"},
        {"00173", Qt::Key_Insert, Date::Typed, End::ClickCancel, "<none>"},
        {"00011", Qt::Key_Return, Date::Up, End::Esc, "today"},
        {"00011", Qt::Key_Return, Date::Typed, End::Esc, "today"},
        {"00011", Qt::Key_Return, Date::Up, End::ClickCancel, "today"},
        {"00011", Qt::Key_Return, Date::Typed, End::ClickCancel, "today"},
        {"00011", Qt::Key_Return, Date::Up, End::CloseWindow, "today"},
        {"00011", Qt::Key_Return, Date::Typed, End::TabThenEsc, "today"},
        {"00011", Qt::Key_Return, Date::Up, End::ClickFieldThenEsc, "today"},
        {"00012", Qt::Key_Delete, Date::Up, End::ClickRemoveThenNo, "today"},
        {"00012", Qt::Key_Delete, Date::Up, End::ClickRemove, "<none>"},
    };
    for (const auto &p : plays) {
        const QString code = QString::fromLatin1(p.code);
        const char *ends[] = {"Esc", "a click on Отмена", "the window closed", "Tab, then Esc",
                              "a click on the document's number, then Esc", "a click on Удалить, No, Esc",
                              "a click on Удалить, Yes"};
        SCOPED_TRACE(std::string(p.use == Qt::Key_Insert ? "add " : p.use == Qt::Key_Return ? "change "
                                                                                            : "removal ") +
                     p.code + (p.date == Date::Up ? ", Up" : ", typed whole") + ", " + ends[int(p.end)]);
        const QString question = QStringLiteral("Удалить клиента с торговым кодом \"%1\" ?").arg(code);
        QString set, left, again;
        bool over = p.end != End::ClickRemoveThenNo;
        QObject scope; // ends the row's timers with it
        // "Удалить"'s question, after the card: Enter is Yes, Esc No
        RealBoxes shown(p.end == End::ClickRemoveThenNo ? RealBoxes::Way::Esc : RealBoxes::Way::Enter);
        const auto play = [&](TPartClientsEditForm2015 *card) {
            QDateTimeEdit *picker = card->ElDT_Aggr;
            if (p.use == Qt::Key_Insert) {
                if (QWidget *f = QApplication::focusWidget())
                    QTest::keyClicks(f, code);
                if (!card->NaturalPersonCB->isChecked())
                    QTest::keyClick(card->NaturalPersonCB, Qt::Key_Space);
                QTest::keyClick(card->Inputs.value("CBcl_doc"), Qt::Key_Down);
                QTest::keyClicks(card->Inputs.value("cl_doc_num"), QStringLiteral("4600 0") + code);
            }
            if (!tabTo(picker, kMostTabs)) {
                ADD_FAILURE() << "Tab did not reach the date";
                card->reject();
                return;
            }
            if (p.date == Date::Typed) {
                testsupport::typeKeys(nextYear.toString(dmy));
            } else if (testsupport::enterDatePicker(picker, testsupport::DateWayIn::YearByShiftTab)) {
                pressKey(Qt::Key_Up);
            } else {
                ADD_FAILURE() << "the keyboard did not reach the date's year";
            }
            set = picker->text();
            switch (p.end) {
            case End::Esc: pressKey(Qt::Key_Escape); break;
            case End::ClickCancel: QTest::mouseClick(card->CancelBtn, Qt::LeftButton); break;
            case End::CloseWindow: card->close(); break;
            case End::TabThenEsc:
                pressKey(Qt::Key_Tab);
                left = QStringLiteral("%1, the keyboard in %2, %3")
                           .arg(card->isVisible() ? "open" : "closed", nameOf(card->focusWidget()), picker->text());
                if (activate(card))
                    pressKey(Qt::Key_Escape);
                break;
            case End::ClickFieldThenEsc:
                QTest::mouseClick(card->Inputs.value("cl_doc_num"), Qt::LeftButton);
                left = QStringLiteral("%1, the keyboard in %2, %3")
                           .arg(card->isVisible() ? "open" : "closed", nameOf(card->focusWidget()), picker->text());
                if (activate(card))
                    pressKey(Qt::Key_Escape);
                break;
            case End::ClickRemoveThenNo: {
                // "No" shows the card again: what its date shows, then Esc
                auto *shownAgain = new QTimer(&scope);
                QObject::connect(shownAgain, &QTimer::timeout, [&, card, picker, shownAgain] {
                    if (!shown.texts.contains(question) || QApplication::activeModalWidget() != card ||
                        !card->isVisible())
                        return;
                    shownAgain->stop();
                    again = picker->text();
                    if (activate(card))
                        pressKey(Qt::Key_Escape);
                    if (card->isVisible()) {
                        ADD_FAILURE() << "Esc left the card shown again open";
                        card->reject();
                    }
                    over = true;
                });
                shownAgain->start(5);
                QTest::mouseClick(card->BitBtnDel, Qt::LeftButton);
                break;
            }
            case End::ClickRemove: QTest::mouseClick(card->BitBtnDel, Qt::LeftButton); break;
            }
            if (card->isVisible()) {
                ADD_FAILURE() << "the card stayed open";
                card->reject();
            }
        };
        ASSERT_TRUE(useCard(reg, p.use, code, play, [&] { return over; }));
        EXPECT_EQ(set.toStdString(), nextYear.toString(dmy).toStdString());
        const bool leftTheDate = p.end == End::TabThenEsc || p.end == End::ClickFieldThenEsc;
        const QStringList expected = leftTheDate ? QStringList{future}
                                     : p.end == End::ClickRemove || p.end == End::ClickRemoveThenNo
                                         ? QStringList{question}
                                         : QStringList{};
        EXPECT_EQ(shown.texts.join(" | ").toStdString(), expected.join(" | ").toStdString());
        if (leftTheDate) {
            const std::string to = p.end == End::TabThenEsc ? "Ed_Aggr" : "cl_doc_num";
            EXPECT_EQ(left.toStdString(), "open, the keyboard in " + to + ", " + today.toString(dmy).toStdString());
        }
        if (p.end == End::ClickRemoveThenNo) {
            EXPECT_EQ(again.toStdString(), nextYear.toString(dmy).toStdString()) << "the card shown again";
        }
        const QString after = value(QStringLiteral("SELECT COALESCE(dt_aggr_res, 'none') FROM part_clients2015 WHERE "
                                                   "cl_code = '%1' AND market = 'F'")
                                        .arg(code));
        EXPECT_EQ(after.toStdString(), std::string(p.after) == "today" ? todayStored.toStdString() : p.after);
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}
