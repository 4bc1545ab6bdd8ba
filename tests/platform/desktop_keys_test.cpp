// The keys every window program installs at its start (the tests' main
// installs them too), played on small windows as a user meets them.
#include "platform/date_picker_keys.h"
#include "platform/desktop_keys.h"
#include "platform/dialog_buttons.h"
#include "platform/focus_keeper.h"
#include "platform/message_box.h"

#include "support/date_way_in.h"
#include "support/modal_answer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>

namespace {

// Shows a window and waits until it has the keyboard.
void showActive(QWidget &w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// The buttons of a window pressed, in order.
class ClickLog : public QObject {
public:
    explicit ClickLog(QWidget &w) : QObject(&w)
    {
        for (QAbstractButton *b : w.findChildren<QAbstractButton *>())
            connect(b, &QAbstractButton::clicked, this, [this, name = b->objectName()] { clicks << name; });
    }
    QStringList clicks;
};

// A widget that records the pop-up requests it gets.
class MenuTarget : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int keyboardRequests = 0;

protected:
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        if (e->reason() == QContextMenuEvent::Keyboard)
            ++keyboardRequests;
        e->accept();
    }
};

} // namespace

TEST(DesktopKeys, TabAndShiftTabLeaveGridsAndMemosWhileArrowsMoveInside)
{
    struct Case {
        const char *name;
        std::function<QWidget *()> make;
        std::function<QString(QWidget *)> where; // where the arrow put the cursor inside
        const char *afterDown;
    };
    const Case cases[] = {
        {"table",
         [] {
             auto *t = new QTableWidget(3, 3);
             t->setCurrentCell(0, 0);
             return t;
         },
         [](QWidget *w) {
             auto *t = static_cast<QTableWidget *>(w);
             return QStringLiteral("%1,%2").arg(t->currentRow()).arg(t->currentColumn());
         },
         "1,0"},
        {"tree",
         [] {
             auto *t = new QTreeWidget;
             t->setColumnCount(2);
             for (const char *s : {"a", "b", "c"})
                 t->addTopLevelItem(new QTreeWidgetItem(QStringList{s, s}));
             t->setCurrentItem(t->topLevelItem(0));
             t->setTabKeyNavigation(true); // as a grid builder may have it
             return t;
         },
         [](QWidget *w) { return static_cast<QTreeWidget *>(w)->currentItem()->text(0); }, "b"},
        {"plain memo", [] { return new QPlainTextEdit(QStringLiteral("one\ntwo\nthree")); },
         [](QWidget *w) {
             return QString::number(static_cast<QPlainTextEdit *>(w)->textCursor().blockNumber());
         },
         "1"},
        {"rich memo", [] { return new QTextEdit(QStringLiteral("one")); },
         [](QWidget *w) { return static_cast<QTextEdit *>(w)->toPlainText(); }, "one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w;
        auto *lay = new QVBoxLayout(&w);
        auto *before = new QLineEdit(&w);
        QWidget *inside = c.make();
        inside->setParent(&w);
        auto *after = new QPushButton(QStringLiteral("Удалить"), &w);
        lay->addWidget(before);
        lay->addWidget(inside);
        lay->addWidget(after);
        ASSERT_NO_FATAL_FAILURE(showActive(w));
        const auto text = [&] {
            if (auto *p = qobject_cast<QPlainTextEdit *>(inside))
                return p->toPlainText();
            if (auto *r = qobject_cast<QTextEdit *>(inside))
                return r->toPlainText();
            return QString();
        };
        const QString was = text();

        inside->setFocus();
        QTest::keyClick(inside, Qt::Key_Down);
        EXPECT_EQ(c.where(inside), QString::fromUtf8(c.afterDown));
        EXPECT_EQ(QApplication::focusWidget(), inside);

        QTest::keyClick(inside, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after);
        EXPECT_EQ(c.where(inside), QString::fromUtf8(c.afterDown)); // Tab moved nothing inside

        inside->setFocus();
        QTest::keyClick(inside, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), before);
        EXPECT_EQ(text(), was); // no tab character typed in
    }
}

TEST(DesktopKeys, EnterPressesTheFocusedButtonOnceAndNothingElse)
{
    struct Case {
        const char *name;
        bool dialog;       // a dialog (its buttons auto-default) or a plain window
        bool noDefaults;   // the window took Enter away from its buttons
        const char *focus; // the control Enter is typed in
        Qt::Key key;
        QStringList pressed;     // the buttons pressed, in order
        bool otherPlain = false; // "other" is no auto-default button
    };
    const Case cases[] = {
        {"button of a plain window", false, false, "other", Qt::Key_Return, {"other"}},
        {"keypad Enter", false, false, "other", Qt::Key_Enter, {"other"}},
        {"tool button", false, false, "tool", Qt::Key_Return, {"tool"}},
        {"tool button of a dialog with a default button", true, false, "tool", Qt::Key_Return, {"tool"}},
        {"plain button of a dialog with a default button", true, false, "other", Qt::Key_Return, {"other"}, true},
        {"keypad Enter on a plain button of a dialog", true, false, "other", Qt::Key_Enter, {"other"}, true},
        {"button of a dialog without defaults", true, true, "other", Qt::Key_Return, {"other"}},
        {"default button of a dialog", true, false, "ok", Qt::Key_Return, {"ok"}},
        {"auto-default button of a dialog", true, false, "other", Qt::Key_Return, {"other"}},
        {"check box", true, true, "check", Qt::Key_Return, {}},
        {"radio button", true, true, "radio", Qt::Key_Return, {}},
        {"line edit", true, true, "edit", Qt::Key_Return, {}},
        {"list", true, true, "list", Qt::Key_Return, {}},
        {"check box of a plain window", false, false, "check", Qt::Key_Enter, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> w(c.dialog ? new QDialog : new QWidget);
        auto *lay = new QVBoxLayout(w.get());
        auto *edit = new QLineEdit(w.get());
        edit->setObjectName(QStringLiteral("edit"));
        auto *list = new QListWidget(w.get());
        list->setObjectName(QStringLiteral("list"));
        list->addItems({QStringLiteral("a"), QStringLiteral("b")});
        list->setCurrentRow(0);
        auto *check = new QCheckBox(QStringLiteral("Флаг"), w.get());
        check->setObjectName(QStringLiteral("check"));
        auto *radio = new QRadioButton(QStringLiteral("Вариант"), w.get());
        radio->setObjectName(QStringLiteral("radio"));
        auto *tool = new QToolButton(w.get());
        tool->setObjectName(QStringLiteral("tool"));
        tool->setFocusPolicy(Qt::StrongFocus);
        auto *other = new QPushButton(QStringLiteral("Просмотр"), w.get());
        other->setObjectName(QStringLiteral("other"));
        if (c.otherPlain)
            other->setAutoDefault(false);
        auto *ok = new QPushButton(QStringLiteral("OK"), w.get());
        ok->setObjectName(QStringLiteral("ok"));
        ok->setDefault(!c.noDefaults);
        for (QWidget *x : std::initializer_list<QWidget *>{edit, list, check, radio, tool, other, ok})
            lay->addWidget(x);
        // a window shortcut on the same key does not take it from a focused button
        auto *enterAction = new QAction(w.get());
        enterAction->setShortcut(QKeySequence(c.key));
        w->addAction(enterAction);
        int actionRuns = 0;
        QObject::connect(enterAction, &QAction::triggered, [&actionRuns] { ++actionRuns; });
        if (c.noDefaults)
            platform::NoDefaultButtons(w.get());
        ClickLog log(*w);
        ASSERT_NO_FATAL_FAILURE(showActive(*w));
        auto *target = w->findChild<QWidget *>(QString::fromLatin1(c.focus));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), target);

        QTest::keyClick(target, c.key);
        EXPECT_EQ(log.clicks, c.pressed);
        EXPECT_FALSE(check->isChecked());
        EXPECT_FALSE(radio->isChecked());
        if (!c.pressed.isEmpty()) {
            EXPECT_EQ(actionRuns, 0);
        }
    }
}

// A list or grid that takes the keyboard with rows in it selects its current
// row, the first when it has none, so that the row with the focus frame is
// the row its keys and buttons act on; back from a pop-up, or as the place
// where the focus keeper waits, it chooses nothing; a list of several rows
// at a time keeps the user's choice, none made for them.
TEST(DesktopKeys, AGridTakingTheKeyboardSelectsItsCurrentRow)
{
    struct Case {
        const char *name;
        std::function<QAbstractItemView *()> make;
        std::function<void(QAbstractItemView *, QPushButton *)> enter; // how the keyboard comes in
        const char *selected;                                          // rows selected after, "-" none
    };
    const auto tree = [](int rows) {
        auto *t = new QTreeWidget;
        for (int i = 0; i < rows; ++i)
            t->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(i)}));
        return t;
    };
    const auto tab = [](QAbstractItemView *, QPushButton *before) { QTest::keyClick(before, Qt::Key_Tab); };
    const Case cases[] = {
        {"tree, Tab, no current row", [&] { return tree(3); }, tab, "0"},
        {"table, Tab, current row unselected",
         [] {
             auto *t = new QTableWidget(3, 2);
             t->setSelectionBehavior(QAbstractItemView::SelectRows);
             t->setSelectionMode(QAbstractItemView::SingleSelection);
             t->selectionModel()->setCurrentIndex(t->model()->index(1, 0), QItemSelectionModel::NoUpdate);
             return t;
         },
         tab, "1"},
        {"tree, Shift+Tab", [&] { return tree(3); },
         [](QAbstractItemView *v, QPushButton *) {
             v->window()->findChild<QLineEdit *>()->setFocus();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
         },
         "0"},
        {"empty tree", [&] { return tree(0); }, tab, "-"},
        {"tree, back from a pop-up", [&] { return tree(3); },
         [](QAbstractItemView *v, QPushButton *) { v->setFocus(Qt::PopupFocusReason); }, "-"},
        {"tree, the focus keeper's holder", [&] { return tree(3); },
         [](QAbstractItemView *v, QPushButton *before) {
             platform::setEnabledKeepingFocus(before, false, v);
         },
         "-"},
        {"list of several, a choice made",
         [] {
             auto *l = new QListWidget;
             l->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
             l->setSelectionMode(QAbstractItemView::ExtendedSelection);
             l->item(2)->setSelected(true);
             l->selectionModel()->setCurrentIndex(l->model()->index(0, 0), QItemSelectionModel::NoUpdate);
             return l;
         },
         tab, "2"},
        {"list of several, none chosen",
         [] {
             auto *l = new QListWidget;
             l->addItems({QStringLiteral("a"), QStringLiteral("b")});
             l->setSelectionMode(QAbstractItemView::ExtendedSelection);
             return l;
         },
         tab, "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w;
        auto *lay = new QVBoxLayout(&w);
        auto *before = new QPushButton(QStringLiteral("Добавить"), &w);
        QAbstractItemView *view = c.make();
        view->setParent(&w);
        auto *after = new QLineEdit(&w);
        lay->addWidget(before);
        lay->addWidget(view);
        lay->addWidget(after);
        ASSERT_NO_FATAL_FAILURE(showActive(w));
        before->setFocus();
        c.enter(view, before);
        ASSERT_EQ(QApplication::focusWidget(), view);
        QStringList rows;
        for (const QModelIndex &i : view->selectionModel()->selectedRows())
            rows << QString::number(i.row());
        EXPECT_EQ(rows.isEmpty() ? QStringLiteral("-") : rows.join(','), QString::fromLatin1(c.selected));
        if (!rows.isEmpty() && view->selectionMode() == QAbstractItemView::SingleSelection) {
            EXPECT_EQ(view->currentIndex().row(), rows[0].toInt()) << "the row selected is the current one";
        }
    }
}

TEST(DesktopKeys, ShiftF10AsksForThePopUpAtTheGridsCurrentCell)
{
    QWidget w;
    auto *lay = new QVBoxLayout(&w);
    auto *grid = new QTableWidget(5, 3, &w);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *field = new MenuTarget(&w);
    lay->addWidget(grid);
    lay->addWidget(field);
    ASSERT_NO_FATAL_FAILURE(showActive(w));

    QList<QModelIndex> asked;
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid,
                     [&](const QPoint &pos) { asked << grid->indexAt(pos); });
    grid->setFocus();
    grid->setCurrentCell(2, 1);
    QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], grid->model()->index(2, 1));
    QTest::keyClick(grid, Qt::Key_F10); // F10 alone asks for nothing
    EXPECT_EQ(asked.size(), 1);

    field->setFocus();
    QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(field->keyboardRequests, 1);
    EXPECT_EQ(asked.size(), 1);
}

TEST(DesktopKeys, F4AndAltDownOpenTheCalendarAndEscLeavesItsDate)
{
    const QDate day(2009, 4, 13);
    struct Case {
        const char *name;
        bool calendar;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool opens;
    };
    const Case cases[] = {
        {"F4", true, Qt::Key_F4, Qt::NoModifier, true},
        {"Alt+Down", true, Qt::Key_Down, Qt::AltModifier, true},
        {"Alt+Up", true, Qt::Key_Up, Qt::AltModifier, true},
        {"Alt+Down without a calendar", false, Qt::Key_Down, Qt::AltModifier, false},
        {"Alt+Up without a calendar", false, Qt::Key_Up, Qt::AltModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w;
        auto *lay = new QVBoxLayout(&w);
        auto *picker = new QDateEdit(day, &w);
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        picker->setCalendarPopup(c.calendar);
        lay->addWidget(picker);
        ASSERT_NO_FATAL_FAILURE(showActive(w));
        picker->setFocus();

        QTest::keyClick(picker, c.key, c.mods);
        QPointer<QWidget> popup = QApplication::activePopupWidget();
        EXPECT_EQ(popup != nullptr, c.opens);
        EXPECT_EQ(picker->date(), day);
        if (popup) {
            EXPECT_NE(popup->findChild<QCalendarWidget *>(), nullptr);
            QWidget *in = popup->focusWidget() ? popup->focusWidget() : popup.data();
            // a month on inside the calendar, then Esc: the date it opened on
            QTest::keyClick(in, Qt::Key_PageDown, Qt::ControlModifier);
            EXPECT_EQ(picker->date(), day.addMonths(1));
            QTest::keyClick(in, Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
            EXPECT_EQ(picker->date(), day);
            EXPECT_EQ(QApplication::focusWidget(), picker);
        }
    }
}

// The calendar a picker opens names the month and the weekdays in Russian,
// its week beginning on Monday; the picker's own date keeps its digits.
TEST(DesktopKeys, ThePickersCalendarSpeaksRussian)
{
    QWidget w;
    auto *picker = new QDateEdit(QDate(2009, 4, 13), &w);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    picker->setCalendarPopup(true);
    (new QVBoxLayout(&w))->addWidget(picker);
    ASSERT_NO_FATAL_FAILURE(showActive(w));
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_F4);
    QPointer<QWidget> popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    auto *calendar = popup->findChild<QCalendarWidget *>();
    ASSERT_NE(calendar, nullptr);
    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text().toStdString(), "апрель");
    auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    QStringList weekdays;
    for (int column = 0; column < days->model()->columnCount(); ++column)
        if (const QString day = days->model()->index(0, column).data().toString(); !day.isEmpty())
            weekdays << day; // the corner over the week numbers is empty
    EXPECT_EQ(weekdays.join(QLatin1Char(' ')).toStdString(), "пн вт ср чт пт сб вс");
    QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup.data(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    EXPECT_EQ(picker->text(), QStringLiteral("13.04.2009"));
}

// A date typed into a picker reads as typed, with or without separators,
// from the day (the picker entered by Tab) or from the year (entered by
// Shift+Tab); fewer digits change the part they are typed in, each read as
// typed when the typing ends, whatever month the picker showed, and a year of
// two digits is the one nearest to the date shown. A day the month has not
// is refused naming the date, a date outside the picker's range naming the
// range, and the picker keeps its last date: no part is pulled to another
// day, month or year. While typed, the picker shows what was typed.
TEST(DesktopKeys, ADateTypedReadsAsTypedOrIsRefusedNamingTheRange)
{
    const QDate session(2026, 12, 16), hedgeFirst(2026, 12, 24), contract(2027, 3, 20);
    const QDate february(2027, 2, 25), shortYear(2026, 12, 17);
    enum Entry { ByTab,
                 ByShiftTab };
    enum Leave { ByEnter,
                 ByTabOut,
                 ByClick }; // ByClick: a click on a button of the window
    struct Case {
        const char *name;
        QDate first, last; // the picker's range; invalid: none set
        QDate shown;       // the date before the keys
        Entry entry;
        const char *typed;
        Leave leave;
        QDate expected;
        const char *box;               // the box shown, empty for none
        const char *showing = nullptr; // the picker's text once the keys are typed
        const char *blank = nullptr;   // the picker's special value text, shown at its first date
    };
    const char *none = "";
    const char *belowSession = "Дата 15.01.2013 вне допустимого диапазона: не ранее 16.12.2026.";
    const Case cases[] = {
        // no range
        {"whole date", {}, {}, session, ByTab, "15.01.2013", ByEnter, QDate(2013, 1, 15), none},
        {"one-digit parts", {}, {}, session, ByTab, "4.1.2013", ByEnter, QDate(2013, 1, 4), none},
        {"first of a month", {}, {}, session, ByTab, "01.02.2013", ByEnter, QDate(2013, 2, 1), none},
        {"digits only", {}, {}, session, ByTab, "15012013", ByEnter, QDate(2013, 1, 15), none},
        {"whole date from the year", {}, {}, session, ByShiftTab, "18.12.2026", ByEnter, QDate(2026, 12, 18), none},
        {"digits only from the year", {}, {}, session, ByShiftTab, "31122012", ByEnter, QDate(2012, 12, 31), none},
        {"the year alone", {}, {}, session, ByShiftTab, "2013", ByEnter, QDate(2013, 12, 16), none},
        {"the day alone", {}, {}, session, ByTab, "20", ByTabOut, QDate(2026, 12, 20), none},
        {"no such day", {}, {}, session, ByTab, "31.02.2027", ByEnter, session, "Дата \"31.02.2027\" введена неверно: такого дня нет."},
        // the earliest date is the session day ("Дата исполнения")
        {"a later month and year", session, {}, session, ByTab, "05.01.2027", ByEnter, QDate(2027, 1, 5), none},
        {"a later month", session, {}, session, ByTab, "15.01.2027", ByEnter, QDate(2027, 1, 15), none},
        {"before the session", session, {}, session, ByTab, "15.01.2013", ByEnter, session, belowSession},
        {"before the session, then Tab", session, {}, QDate(2026, 12, 20), ByTab, "15.01.2013", ByTabOut, QDate(2026, 12, 20), "Дата 15.01.2013 вне допустимого диапазона: не ранее 16.12.2026."},
        {"from the year", session, {}, session, ByShiftTab, "18.12.2026", ByEnter, QDate(2026, 12, 18), none},
        {"from the year, digits only", session, {}, session, ByShiftTab, "20122026", ByEnter, QDate(2026, 12, 20), none},
        {"from the year, before the session", session, {}, session, ByShiftTab, "15.01.2013", ByEnter, session, belowSession},
        {"a later year alone", session, {}, session, ByShiftTab, "2027", ByEnter, QDate(2027, 12, 16), none},
        {"a later day alone", session, {}, session, ByTab, "20", ByTabOut, QDate(2026, 12, 20), none},
        {"an earlier day alone", session, {}, QDate(2026, 12, 20), ByTab, "05", ByTabOut, QDate(2026, 12, 20), "Дата 05.12.2026 вне допустимого диапазона: не ранее 16.12.2026."},
        {"an earlier day, Enter", session, {}, session, ByTab, "05", ByEnter, session, "Дата 05.12.2026 вне допустимого диапазона: не ранее 16.12.2026."},
        {"an earlier day, a click on OK", session, {}, session, ByTab, "05", ByClick, session, "Дата 05.12.2026 вне допустимого диапазона: не ранее 16.12.2026."},
        {"a later year, a click on OK", session, {}, session, ByShiftTab, "2027", ByClick, QDate(2027, 12, 16), none},
        // session + 8 to the contract's last day ("Дата хеджирования")
        {"within the hedge range", hedgeFirst, contract, hedgeFirst, ByTab, "05.01.2027", ByEnter,
         QDate(2027, 1, 5), none},
        {"within, from the year", hedgeFirst, contract, hedgeFirst, ByShiftTab, "05012027", ByEnter,
         QDate(2027, 1, 5), none},
        {"the contract's day", hedgeFirst, contract, hedgeFirst, ByShiftTab, "20.03.2027", ByEnter, contract, none},
        {"after the contract", hedgeFirst, contract, hedgeFirst, ByTab, "21.03.2027", ByEnter, hedgeFirst,
         "Дата 21.03.2027 вне допустимого диапазона: с 24.12.2026 по 20.03.2027."},
        {"before the hedge range", hedgeFirst, contract, QDate(2027, 1, 5), ByShiftTab, "23.12.2026", ByTabOut,
         QDate(2027, 1, 5), "Дата 23.12.2026 вне допустимого диапазона: с 24.12.2026 по 20.03.2027."},
        // typed in part over a month without the day typed: no part is judged
        // against the month shown while another part may still follow
        {"31.01 over February", {}, {}, february, ByTab, "31.01", ByEnter, QDate(2027, 1, 31), none, "31.01.2027"},
        {"31.03 over February, then Tab", {}, {}, february, ByTab, "31.03", ByTabOut, QDate(2027, 3, 31), none},
        {"31.03 over February 2013", {}, {}, QDate(2013, 2, 15), ByTab, "31.03", ByEnter, QDate(2013, 3, 31), none},
        {"30 over February", {}, {}, february, ByTab, "30", ByEnter, february, "Дата \"30.02.2027\" введена неверно: такого дня нет.", "30.02.2027"},
        {"30 over February, then Tab", {}, {}, february, ByTab, "30", ByTabOut, february, "Дата \"30.02.2027\" введена неверно: такого дня нет."},
        {"30 over February, a click on OK", {}, {}, february, ByTab, "30", ByClick, february, "Дата \"30.02.2027\" введена неверно: такого дня нет."},
        {"3 over February, a click on OK", {}, {}, february, ByTab, "3", ByClick, QDate(2027, 2, 3), none, "3.02.2027"},
        {"a digit taken back by Backspace", {}, {}, february, ByTab, "31\b0.01", ByEnter, QDate(2027, 1, 30), none, "30.01.2027"},
        {"31.01 over February in the hedge range", hedgeFirst, contract, february, ByTab, "31.01", ByEnter,
         QDate(2027, 1, 31), none},
        {"31.01 over February from the year", hedgeFirst, contract, february, ByShiftTab, "31.01", ByTabOut,
         february, "Дата \"25.02.31.01\" введена неверно: после года частей нет."},
        {"31.03 over February after the contract", hedgeFirst, contract, february, ByTab, "31.03", ByEnter,
         february, "Дата 31.03.2027 вне допустимого диапазона: с 24.12.2026 по 20.03.2027."},
        {"31.03 from the year", hedgeFirst, contract, february, ByShiftTab, "31.03", ByEnter, february,
         "Дата \"25.02.31.03\" введена неверно: после года частей нет."},
        {"30 over February in the hedge range", hedgeFirst, contract, february, ByTab, "30", ByClick, february,
         "Дата \"30.02.2027\" введена неверно: такого дня нет."},
        // a year of two digits: the year ending in them nearest to the date shown
        {"20.12.27", {}, {}, shortYear, ByTab, "20.12.27", ByEnter, QDate(2027, 12, 20), none, "20.12.27"},
        {"20.12.27 from the year", session, {}, shortYear, ByShiftTab, "20.12.27", ByClick, QDate(2027, 12, 20), none, "20.12.27"},
        {"01.06.25 from the year", {}, {}, shortYear, ByShiftTab, "01.06.25", ByEnter, QDate(2025, 6, 1), none, "01.06.25"},
        {"01.06.25, then Tab", {}, {}, shortYear, ByTab, "01.06.25", ByTabOut, QDate(2025, 6, 1), none},
        {"05.03.13", {}, {}, shortYear, ByTab, "05.03.13", ByClick, QDate(2013, 3, 5), none},
        {"05.03.13 from the year, then Tab", {}, {}, shortYear, ByShiftTab, "05.03.13", ByTabOut, QDate(2013, 3, 5), none},
        {"05.03.13 before the session", session, {}, shortYear, ByTab, "05.03.13", ByEnter, shortYear, "Дата 05.03.2013 вне допустимого диапазона: не ранее 16.12.2026."},
        {"05.01.27 after the session", session, {}, shortYear, ByTab, "05.01.27", ByEnter, QDate(2027, 1, 5), none},
        {"31.02.27", {}, {}, shortYear, ByTab, "31.02.27", ByEnter, shortYear, "Дата \"31.02.2027\" введена неверно: такого дня нет.", "31.02.27"},
        {"31.02.27 from the year, then Tab", session, {}, shortYear, ByShiftTab, "31.02.27", ByTabOut, shortYear, "Дата \"31.02.2027\" введена неверно: такого дня нет."},
        {"29.02.28 in a leap year", hedgeFirst, {}, shortYear, ByShiftTab, "29.02.28", ByEnter, QDate(2028, 2, 29), none},
        {"the year alone, two digits", {}, {}, shortYear, ByShiftTab, "13", ByEnter, QDate(2013, 12, 17), none, "17.12.13"},
        // a picker showing no date (its special value text at its first
        // date): the parts not typed are today's, the typing begins in the
        // day whatever way the keyboard came in, and Tab, no parts to walk,
        // leaves it
        {"a day and a month into a blank picker", {}, {}, QDate(1752, 9, 14), ByShiftTab, "15.03", ByTabOut, QDate(QDate::currentDate().year(), 3, 15), none, nullptr, " "},
        {"Tab through a blank picker", {}, {}, QDate(1752, 9, 14), ByTab, "", ByTabOut, QDate(1752, 9, 14), none, nullptr, " "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::BoxRecorder boxes;
        QWidget w;
        auto *lay = new QVBoxLayout(&w);
        auto *before = new QLineEdit(&w);
        auto *picker = new QDateEdit(&w);
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        picker->setCalendarPopup(true);
        if (c.first.isValid())
            picker->setMinimumDate(c.first);
        if (c.last.isValid())
            picker->setMaximumDate(c.last);
        if (c.blank)
            picker->setSpecialValueText(QString::fromLatin1(c.blank));
        picker->setDate(c.shown);
        auto *after = new QLineEdit(&w);
        auto *ok = new QPushButton(QStringLiteral("OK"), &w);
        int okClicks = 0;
        QObject::connect(ok, &QPushButton::clicked, [&okClicks] { ++okClicks; });
        lay->addWidget(before);
        lay->addWidget(picker);
        lay->addWidget(after);
        lay->addWidget(ok);
        ASSERT_NO_FATAL_FAILURE(showActive(w));
        QWidget *from = c.entry == ByTab ? before : after;
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Tab, c.entry == ByTab ? Qt::NoModifier : Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), picker);
        QTest::keyClicks(picker, QString::fromLatin1(c.typed));
        if (c.showing) {
            EXPECT_EQ(picker->text().toStdString(), c.showing);
        }
        const bool refusedWhole = !boxes.boxes.empty(); // a whole date is refused as typed
        if (c.leave == ByEnter) {
            QTest::keyClick(picker, Qt::Key_Return);
        } else if (c.leave == ByTabOut) {
            // Tab walks the picker's parts, then leaves it
            for (int i = 0; i < 3 && QApplication::focusWidget() == picker; ++i)
                QTest::keyClick(picker, Qt::Key_Tab);
            EXPECT_NE(QApplication::focusWidget(), picker);
        } else {
            QTest::mouseClick(ok, Qt::LeftButton);
            // a refused date's click presses nothing
            EXPECT_EQ(okClicks, *c.box ? 0 : 1);
        }
        EXPECT_EQ(picker->date(), c.expected) << picker->text().toStdString();
        if (*c.box && !refusedWhole) { // the box may come once the keyboard has left, and brings it back
            QTRY_VERIFY(!boxes.boxes.empty());
            QTRY_COMPARE(QApplication::focusWidget(), picker);
        }
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), c.box);
        for (const platform::BoxRequest &r : boxes.boxes)
            EXPECT_EQ(r.caption, QStringLiteral("Внимание"));
        // the picker's own range again
        EXPECT_EQ(picker->minimumDate(), c.first.isValid() ? c.first : QDate(1752, 9, 14));
        EXPECT_EQ(picker->maximumDate(), c.last.isValid() ? c.last : QDate(9999, 12, 31));
    }
}

namespace {

// A date picker between two fields, as the dialogs place their dates, and
// an OK under them.
struct PickerWindow {
    QWidget w;
    QLineEdit *before = new QLineEdit(&w);
    QDateEdit *picker = new QDateEdit(&w);
    QLineEdit *after = new QLineEdit(&w);
    QPushButton *ok = new QPushButton(QStringLiteral("OK"), &w);

    PickerWindow()
    {
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        picker->setCalendarPopup(true);
        auto *lay = new QVBoxLayout(&w);
        for (QWidget *x : std::initializer_list<QWidget *>{before, picker, after, ok})
            lay->addWidget(x);
    }
    // The picker showing `shown`, within `first` to `last` (none when invalid).
    void set(const QDate &first, const QDate &last, const QDate &shown)
    {
        picker->clearMinimumDate();
        picker->clearMaximumDate();
        if (first.isValid())
            picker->setMinimumDate(first);
        if (last.isValid())
            picker->setMaximumDate(last);
        picker->setDate(shown);
    }
};

// A click on the character at `index` of the picker's text.
void clickOnCharacter(QDateEdit *picker, int index)
{
    auto *field = picker->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(field, nullptr);
    const auto x = [&](int at) {
        field->setCursorPosition(at);
        return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const QPoint where((x(index) + x(index + 1)) / 2, field->height() / 2);
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, where);
}

// The ways the keyboard comes into a part of a picker.
enum class Way { DayByTab,
                 MonthByTab,
                 MonthByShiftTabTwice,
                 MonthByRight,
                 MonthByClickOnFirstDigit,
                 MonthByClickOnSecondDigit,
                 YearByShiftTab,
                 YearByClick };

const char *wayName(Way way)
{
    switch (way) {
    case Way::DayByTab: return "the day by Tab";
    case Way::MonthByTab: return "the month by Tab from the day";
    case Way::MonthByShiftTabTwice: return "the month by Shift+Tab twice";
    case Way::MonthByRight: return "the month by Right from the day";
    case Way::MonthByClickOnFirstDigit: return "the month by a click on its first digit";
    case Way::MonthByClickOnSecondDigit: return "the month by a click on its second digit";
    case Way::YearByShiftTab: return "the year by Shift+Tab";
    case Way::YearByClick: return "the year by a click";
    }
    return "";
}

// Brings the keyboard into the picker's part the way says, from the field
// before it or after it.
void enterPicker(PickerWindow &pw, Way way)
{
    QDateEdit *p = pw.picker;
    const auto tabFrom = [](QWidget *from, bool forward) {
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    };
    switch (way) {
    case Way::DayByTab: tabFrom(pw.before, true); break;
    case Way::MonthByTab:
        tabFrom(pw.before, true);
        QTest::keyClick(p, Qt::Key_Tab);
        break;
    case Way::MonthByShiftTabTwice:
        tabFrom(pw.after, false);
        QTest::keyClick(p, Qt::Key_Tab, Qt::ShiftModifier);
        break;
    case Way::MonthByRight:
        tabFrom(pw.before, true); // the day selected whole
        QTest::keyClick(p, Qt::Key_Right);
        break;
    case Way::MonthByClickOnFirstDigit:
        pw.before->setFocus();
        clickOnCharacter(p, 3);
        break;
    case Way::MonthByClickOnSecondDigit:
        pw.before->setFocus();
        clickOnCharacter(p, 4);
        break;
    case Way::YearByShiftTab: tabFrom(pw.after, false); break;
    case Way::YearByClick:
        pw.before->setFocus();
        clickOnCharacter(p, 8);
        break;
    }
}

QDateTimeEdit::Section partOf(Way way)
{
    switch (way) {
    case Way::DayByTab: return QDateTimeEdit::DaySection;
    case Way::YearByShiftTab:
    case Way::YearByClick: return QDateTimeEdit::YearSection;
    default: return QDateTimeEdit::MonthSection;
    }
}

} // namespace

// Whatever part of a picker the keyboard came into (the day by Tab; the month
// by Tab, Shift+Tab, Right or a click on either digit; the year by Shift+Tab
// or a click), what is typed reads as one text when the typing ends: three
// parts or six or eight digits are a whole date; fewer fill the picker's parts
// from where the typing began, each part not reached keeping the picker's; a
// separator before the first digit or after the last adds nothing; a year of
// two digits is the one nearest to the date shown, of one digit one of the
// shown decade or next to it. What cannot be read so is refused with a box
// that names what was typed and why; a picker without a range names none.
// Each row: the picker, the keys, then the date (or the box) when the typing
// began in the day, in the month and in the year.
TEST(DesktopKeys, WhatIsTypedFromAnyPartOfAPickerReadsAsOneText)
{
    struct Picker {
        const char *name;
        QDate first, last, shown;
    };
    const Picker pickers[] = {
        {"range", QDate(2026, 12, 16), QDate(2027, 12, 31), QDate(2026, 12, 20)},
        {"open", {}, {}, QDate(2027, 6, 16)},
        {"last day of a month", {}, {}, QDate(2027, 1, 31)},
        {"February", {}, {}, QDate(2027, 2, 25)},
        {"mid-century", {}, {}, QDate(2040, 5, 15)},
        {"end of January", {}, {}, QDate(2027, 1, 30)},
        {"the calendar's last years", {}, {}, QDate(9998, 6, 15)},
        {"the calendar's first month", {}, {}, QDate(1752, 9, 15)},
    };
    struct Row {
        const char *picker;
        const char *typed;
        const char *fromDay, *fromMonth, *fromYear; // "dd.MM.yyyy", or the box's text
    };
    const Row rows[] = {
        // a whole date: the same whatever part the typing began in
        {"range", "5.3.2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"range", "5/3/2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"range", "5-3-2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"range", "5 3 2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"range", "15.01.2027", "15.01.2027", "15.01.2027", "15.01.2027"},
        {"range", "5.3.27", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"range", "05032027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"range", "050327", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"range", ".5.3.2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"range", "15.01.2013", "Дата 15.01.2013 вне допустимого диапазона: с 16.12.2026 по 31.12.2027.",
         "Дата 15.01.2013 вне допустимого диапазона: с 16.12.2026 по 31.12.2027.",
         "Дата 15.01.2013 вне допустимого диапазона: с 16.12.2026 по 31.12.2027."},
        // parts: from where the typing began
        {"range", "9", "Дата 09.12.2026 вне допустимого диапазона: с 16.12.2026 по 31.12.2027.",
         "Дата 20.09.2026 вне допустимого диапазона: с 16.12.2026 по 31.12.2027.",
         "Дата 20.12.2029 вне допустимого диапазона: с 16.12.2026 по 31.12.2027."},
        {"range", "12", "Дата 12.12.2026 вне допустимого диапазона: с 16.12.2026 по 31.12.2027.", "20.12.2026",
         "Дата 20.12.2012 вне допустимого диапазона: с 16.12.2026 по 31.12.2027."},
        {"range", "3.27", "03.02.2027", "20.03.2027",
         "Дата \"20.12.3.27\" введена неверно: после года частей нет."},
        {"range", "27.", "27.12.2026", "20.02.2027", "20.12.2027"},
        {"range", "2027.", "20.02.2027",
         "Дата \"20.02.027\" введена неверно: год набирают двумя или четырьмя цифрами.", "20.12.2027"},

        {"open", "5.3.2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"open", "5/3/2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"open", "5-3-2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"open", "5 3 2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"open", "20.12.2027", "20.12.2027", "20.12.2027", "20.12.2027"},
        {"open", "5.3.27", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"open", "05032027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"open", "050327", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"open", "-05.03.2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"open", "9", "09.06.2027", "16.09.2027", "16.06.2029"},
        {"open", "12", "12.06.2027", "16.12.2027", "16.06.2012"},
        {"open", "13", "13.06.2027", "Дата \"16.13.2027\" введена неверно: месяца 13 нет.", "16.06.2013"},
        {"open", "3.27", "03.02.2027", "16.03.2027",
         "Дата \"16.06.3.27\" введена неверно: после года частей нет."},
        {"open", "27.", "27.06.2027", "16.02.2027", "16.06.2027"},
        {"open", "2027.", "20.02.2027",
         "Дата \"16.02.027\" введена неверно: год набирают двумя или четырьмя цифрами.", "16.06.2027"},
        {"open", "20277", "20.02.2077",
         "Дата \"16.02.0277\" введена неверно: года 277 в календаре нет.",
         "Дата \"16.06.20277\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"open", "0503202", "Дата \"05.03.202\" введена неверно: год набирают двумя или четырьмя цифрами.",
         "Дата \"05.03.202\" введена неверно: год набирают двумя или четырьмя цифрами.",
         "Дата \"05.03.202\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"open", "1.2.3.4", "Дата \"01.02.3.4\" введена неверно: частей больше трёх.",
         "Дата \"01.02.3.4\" введена неверно: частей больше трёх.",
         "Дата \"01.02.3.4\" введена неверно: частей больше трёх."},
        // a day or a month of three digits, laid out so as a whole date, is
        // no date, as a year of three digits is none
        {"open", "1.002.4", "Дата \"01.00.2.4\" введена неверно: частей больше трёх.",
         "Дата \"01.002.4\" введена неверно: месяц набирают одной или двумя цифрами.",
         "Дата \"01.002.4\" введена неверно: месяц набирают одной или двумя цифрами."},
        {"open", "015.3.27", "Дата \"01.05.3.27\" введена неверно: частей больше трёх.",
         "Дата \"015.03.27\" введена неверно: день набирают одной или двумя цифрами.",
         "Дата \"015.03.27\" введена неверно: день набирают одной или двумя цифрами."},
        {"open", "31.02.2027", "Дата \"31.02.2027\" введена неверно: такого дня нет.",
         "Дата \"31.02.2027\" введена неверно: такого дня нет.",
         "Дата \"31.02.2027\" введена неверно: такого дня нет."},
        // a picker without a range names none
        {"open", "0032", "Дата \"00.03.2032\" введена неверно: дня 0 нет.",
         "Дата \"16.00.2032\" введена неверно: месяца 0 нет.",
         "Дата \"16.06.0032\" введена неверно: года 32 в календаре нет."},

        {"last day of a month", "5.3.2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"last day of a month", "05032027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"last day of a month", "050327", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"last day of a month", "9", "09.01.2027", "Дата \"31.09.2027\" введена неверно: такого дня нет.",
         "31.01.2029"},
        {"last day of a month", "12", "12.01.2027", "31.12.2027", "31.01.2012"},
        {"last day of a month", "3.27", "03.02.2027", "31.03.2027",
         "Дата \"31.01.3.27\" введена неверно: после года частей нет."},
        {"last day of a month", "27.", "27.01.2027", "Дата \"31.02.2027\" введена неверно: такого дня нет.",
         "31.01.2027"},
        {"last day of a month", "2027.", "20.02.2027",
         "Дата \"31.02.027\" введена неверно: год набирают двумя или четырьмя цифрами.", "31.01.2027"},

        {"February", "5.3.2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"February", "05032027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"February", "050327", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"February", "9", "09.02.2027", "25.09.2027", "25.02.2029"},
        {"February", "12", "12.02.2027", "25.12.2027", "25.02.2012"},
        {"February", "30", "Дата \"30.02.2027\" введена неверно: такого дня нет.", "25.03.2030", "25.02.2030"},
        {"February", "31.01", "31.01.2027", "Дата \"25.03.1.01\" введена неверно: после года частей нет.",
         "Дата \"25.02.31.01\" введена неверно: после года частей нет."},
        {"February", "3.27", "03.02.2027", "25.03.2027",
         "Дата \"25.02.3.27\" введена неверно: после года частей нет."},
        {"February", "27.", "27.02.2027", "25.02.2027", "25.02.2027"},
        {"February", "2027.", "20.02.2027",
         "Дата \"25.02.027\" введена неверно: год набирают двумя или четырьмя цифрами.", "25.02.2027"},

        // two digits of a year: the nearest year, 99 the century before
        {"mid-century", "5.3.2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"mid-century", "5.3.27", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"mid-century", "5.3.99", "05.03.1999", "05.03.1999", "05.03.1999"},
        {"mid-century", "5.3.30", "05.03.2030", "05.03.2030", "05.03.2030"},
        {"mid-century", "050399", "05.03.1999", "05.03.1999", "05.03.1999"},
        {"mid-century", "05032027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"mid-century", "9", "09.05.2040", "15.09.2040", "15.05.2039"},
        {"mid-century", "12", "12.05.2040", "15.12.2040", "15.05.2012"},
        {"mid-century", "99", "09.09.2040", "15.09.2039", "15.05.1999"},
        {"mid-century", "30", "30.05.2040", "15.03.2040", "15.05.2030"},
        {"mid-century", "3.27", "03.02.2037", "15.03.2027",
         "Дата \"15.05.3.27\" введена неверно: после года частей нет."},
        {"mid-century", "27.", "27.05.2040", "15.02.2037", "15.05.2027"},
        {"mid-century", "2027.", "20.02.2037",
         "Дата \"15.02.027\" введена неверно: год набирают двумя или четырьмя цифрами.", "15.05.2027"},
        // a separator before the first digit goes on a part, a run of
        // separators is one, a day of 4 ends by itself
        {"end of January", ".3", "30.03.2027", "30.01.2023", "30.01.2023"},
        {"end of January", "..28", "30.01.2028", "30.01.2028", "30.01.2028"},
        {"end of January", "..2028", "30.01.2028", "30.01.2028", "30.01.2028"},
        {"end of January", ".2028", "Дата \"30.02.028\" введена неверно: год набирают двумя или четырьмя цифрами.",
         "30.01.2028", "30.01.2028"},
        {"end of January", ".03.2028", "30.03.2028", "Дата \"30.01.03.2028\" введена неверно: после года частей нет.",
         "Дата \"30.01.03.2028\" введена неверно: после года частей нет."},
        {"end of January", "4.27", "04.02.2027", "30.04.2027", "Дата \"30.01.4.27\" введена неверно: после года частей нет."},
        {"end of January", "5..3.2027", "05.03.2027", "05.03.2027", "05.03.2027"},
        {"end of January", "15..03", "15.03.2027", "Дата \"30.15.2003\" введена неверно: месяца 15 нет.",
         "Дата \"30.01.15.03\" введена неверно: после года частей нет."},
        {"end of January", "43", "04.03.2027", "30.04.2023", "30.01.2043"},
        {"end of January", "32.01.2027", "Дата \"32.01.2027\" введена неверно: дня 32 нет.",
         "Дата \"32.01.2027\" введена неверно: дня 32 нет.", "Дата \"32.01.2027\" введена неверно: дня 32 нет."},
        // six digits are day, month and a two-digit year, eight day, month
        // and year; a ninth goes on with the typing
        {"end of January", "522027", "05.02.2027",
         "Дата \"52.20.2027\" введена неверно: месяца 20 нет.", "Дата \"52.20.2027\" введена неверно: месяца 20 нет."},
        {"end of January", "410327", "Дата \"04.10.327\" введена неверно: год набирают двумя или четырьмя цифрами.",
         "Дата \"41.03.2027\" введена неверно: дня 41 нет.", "Дата \"41.03.2027\" введена неверно: дня 41 нет."},
        {"end of January", "050320271",
         "Дата \"05.03.20271\" введена неверно: 9 цифр подряд не делятся на день, месяц и год.",
         "Дата \"05.03.20271\" введена неверно: 9 цифр подряд не делятся на день, месяц и год.",
         "Дата \"05.03.20271\" введена неверно: 9 цифр подряд не делятся на день, месяц и год."},
        {"end of January", "050320271.2",
         "Дата \"05.03.20271.2\" введена неверно: 9 цифр подряд не делятся на день, месяц и год.",
         "Дата \"05.03.20271.2\" введена неверно: 9 цифр подряд не делятся на день, месяц и год.",
         "Дата \"05.03.20271.2\" введена неверно: 9 цифр подряд не делятся на день, месяц и год."},
        // typed with separators, the digits past the year are the year's: a
        // year of five digits
        {"end of January", "05.03.20271", "Дата \"05.03.20271\" введена неверно: год набирают двумя или четырьмя цифрами.",
         "Дата \"05.03.20271\" введена неверно: год набирают двумя или четырьмя цифрами.",
         "Дата \"05.03.20271\" введена неверно: год набирают двумя или четырьмя цифрами."},
        // two digits of a year: the nearest year that the calendar has
        {"the calendar's last years", "5.3.03", "05.03.9903", "05.03.9903", "05.03.9903"},
        {"the calendar's last years", "03", "03.06.9998", "15.03.9998", "15.06.9903"},
        {"the calendar's first month", "..49", "15.09.1849", "15.09.1849", "15.09.1849"},
        {"the calendar's first month", "20.10.52", "20.10.1752", "20.10.1752", "20.10.1752"},
    };
    const Way ways[] = {Way::DayByTab,
                        Way::MonthByTab,
                        Way::MonthByShiftTabTwice,
                        Way::MonthByRight,
                        Way::MonthByClickOnFirstDigit,
                        Way::MonthByClickOnSecondDigit,
                        Way::YearByShiftTab,
                        Way::YearByClick};
    PickerWindow pw;
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    for (const Row &row : rows) {
        const Picker *picker = nullptr;
        for (const Picker &p : pickers)
            if (qstrcmp(p.name, row.picker) == 0)
                picker = &p;
        ASSERT_NE(picker, nullptr) << row.picker;
        for (const Way way : ways) {
            SCOPED_TRACE(std::string(row.picker) + ", \"" + row.typed + "\", " + wayName(way));
            testsupport::BoxRecorder boxes;
            pw.set(picker->first, picker->last, picker->shown);
            ASSERT_NO_FATAL_FAILURE(enterPicker(pw, way));
            ASSERT_EQ(QApplication::focusWidget(), pw.picker);
            ASSERT_EQ(pw.picker->currentSection(), partOf(way));
            testsupport::typeKeys(QString::fromUtf8(row.typed));
            if (boxes.boxes.empty()) // a whole date ends the typing by itself
                QTest::keyClick(pw.picker, Qt::Key_Return);
            const char *expected = partOf(way) == QDateTimeEdit::DaySection     ? row.fromDay
                                   : partOf(way) == QDateTimeEdit::MonthSection ? row.fromMonth
                                                                                : row.fromYear;
            const QString want = QString::fromUtf8(expected);
            if (want.startsWith(QStringLiteral("Дата"))) {
                EXPECT_EQ(boxes.texts().join(" | ").toStdString(), expected);
                EXPECT_EQ(pw.picker->date(), picker->shown);
            } else {
                EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "");
                EXPECT_EQ(pw.picker->date(), QDate::fromString(want, QStringLiteral("dd.MM.yyyy")))
                    << pw.picker->text().toStdString();
            }
            EXPECT_EQ(QApplication::focusWidget(), pw.picker);
        }
    }
}

namespace {

// The picker as the trader sees it: its text with the part selected in
// brackets or the caret as '|'; "<before>" or "<after>" when the keyboard is
// in the field before or after it.
std::string seenIn(const PickerWindow &pw)
{
    QWidget *f = QApplication::focusWidget();
    if (f == pw.before)
        return "<before>";
    if (f == pw.after)
        return "<after>";
    if (f != pw.picker)
        return "<elsewhere>";
    const auto *field = pw.picker->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    QString t = field->text();
    if (field->hasSelectedText()) {
        const int a = field->selectionStart(), b = a + int(field->selectedText().size());
        t.insert(b, QLatin1Char(']'));
        t.insert(a, QLatin1Char('['));
    } else {
        t.insert(field->cursorPosition(), QLatin1Char('|'));
    }
    return t.toStdString();
}

// A date as a row writes it: "dd.MM.yyyy", "blank" for the picker's blank
// ("{today}", "{dd}", "{MM}" and "{yyyy}" in a row stand for today's date and
// its parts).
std::string rowDate(const QDateEdit *p)
{
    if (!p->specialValueText().isEmpty() && p->date() == p->minimumDate())
        return "blank";
    return p->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
}

// Enter ends the typing, where the keyboard is still in the picker: the date
// it leaves, as a row writes it, with the text of each box it brought.
std::string readByEnter(QDateEdit *picker, const testsupport::BoxRecorder &boxes)
{
    if (QApplication::focusWidget() == picker)
        QTest::keyClick(picker, Qt::Key_Return);
    QCoreApplication::processEvents();
    std::string read = rowDate(picker);
    if (!boxes.boxes.empty())
        read += " | " + boxes.texts().join(" | ").toStdString();
    return read;
}

} // namespace

// What each key does in each state of a picker, in the part the keyboard
// stands in (16.06.2027 unless the setup names another date, no range; a
// blank one shows no date): the state, the key, then the picker as the
// trader sees it after the key, the picker's date then, and the date once
// Enter (or the keyboard having left) ends the typing, with any box.
TEST(DesktopKeys, EveryKeyInEveryStateOfAPicker)
{
    struct Setup {
        const char *name;
        bool blank;     // the picker shows no date
        bool fromAfter; // the keyboard comes in by Shift+Tab from the field after it
        const char *keys;
        QDate shown = QDate(2027, 6, 16);
    };
    const Setup setups[] = {
        {"nothing typed, the day", false, false, ""},
        {"nothing typed, the month", false, false, "→"},
        {"the caret in the day", false, false, "⇱"},
        {"separators only", false, false, "."},
        {"half typed", false, false, "1"},
        {"ended by itself", false, false, "15"},
        {"moved on", false, false, "15⇥"},
        {"the year whole", false, true, "2028"},
        {"a whole date set", false, false, "05032027"},
        {"blank", true, false, ""},
        {"blank, half typed", true, false, "1"},
        // the same states in another part: what a key does there
        {"nothing typed, the year", false, true, ""},
        {"separators only, the year", false, false, ".."},
        {"separators only, back in the day", false, false, ".←"},
        {"half typed, the year", false, true, "2"},
        {"the year whole after the day", false, false, "15⇥⇥2028"},
        {"a whole date set from the year", false, true, "05.03.2027"},
        // one digit of a year as near to two (2021 and 2031 from 16.06.2026)
        {"a tie of two years", false, true, "1", QDate(2026, 6, 16)},
    };
    struct KeyPress {
        const char *name;
        const char *keys; // typeKeys' marks; empty: `alone`
        Qt::Key alone = Qt::Key_unknown;
    };
    const KeyPress keys[] = {
        {"3", "3"},
        {".", "."},
        {"/", "/"},
        {"-", "-"},
        {"space", " "},
        {"ю", "ю"},
        {"Tab", "⇥"},
        {"Shift+Tab", "⇤"},
        {"Right", "→"},
        {"Left", "←"},
        {"Home", "⇱"},
        {"End", "⇲"},
        {"Backspace", "⌫"},
        {"Delete", "⌦"},
        {"Up", "↑"},
        {"Down", "↓"},
        {"PgUp", "⇞"},
        {"PgDn", "⇟"},
        {"a letter", "x"},
        {"an Arabic-Indic digit", "٣"}, // a digit of another script: no part of a date
        {"Alt alone", "", Qt::Key_Alt},
        {"Shift alone", "", Qt::Key_Shift},
        {"paste", "⌃v"},      // the clipboard holds "7"
        {"F4", "▾"},          // the calendar
        {"a shortcut", "⌃s"}, // the window's
        {"Ctrl+Right", "⌃→"},
        {"Ctrl+Left", "⌃←"},
        {"Ctrl+Shift+Left", "⌃⇧←"},
        {"Ctrl+U", "⌃u"}, // under X the picker's own clears the part at the caret
        {"Ctrl+Shift+Backspace", "⌃⇧⌫"},
        {"cut", "⌃x"}, // the field's own: what it leaves is read at once
    };
    struct Row {
        const char *setup, *key;
        const char *seen; // the picker after the key
        const char *date; // its date then
        const char *read; // its date when the typing has ended, and the box if one came
    };
    const Row rows[] = {
        {"nothing typed, the day", "3", "3|.06.2027", "16.06.2027", "03.06.2027"},
        {"nothing typed, the day", ".", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "/", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "-", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "space", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "ю", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Tab", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Shift+Tab", "<before>", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Right", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Home", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "End", "16.06.2027|", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Delete", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Up", "[17].06.2027", "17.06.2027", "17.06.2027"},
        {"nothing typed, the day", "Down", "[15].06.2027", "15.06.2027", "15.06.2027"},
        {"nothing typed, the day", "PgUp", "[26].06.2027", "26.06.2027", "26.06.2027"},
        {"nothing typed, the day", "PgDn", "[06].06.2027", "06.06.2027", "06.06.2027"},
        {"nothing typed, the day", "a letter", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "an Arabic-Indic digit", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Alt alone", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Shift alone", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "paste", "07.[06].2027", "16.06.2027", "07.06.2027"},
        {"nothing typed, the day", "F4", "<elsewhere>", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "a shortcut", "[16].06.2027", "16.06.2027", "16.06.2027 | the shortcut"},
        {"nothing typed, the day", "Ctrl+Right", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Ctrl+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Ctrl+Shift+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Ctrl+U", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "Ctrl+Shift+Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the day", "cut", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "3", "16.03.[2027]", "16.06.2027", "16.03.2027"},
        {"nothing typed, the month", ".", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "/", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "-", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "space", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "ю", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Tab", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Shift+Tab", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Right", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Home", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "End", "16.06.2027|", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Backspace", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Delete", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Up", "16.[07].2027", "16.07.2027", "16.07.2027"},
        {"nothing typed, the month", "Down", "16.[05].2027", "16.05.2027", "16.05.2027"},
        {"nothing typed, the month", "PgUp", "16.[12].2027", "16.12.2027", "16.12.2027"},
        {"nothing typed, the month", "PgDn", "16.[01].2027", "16.01.2027", "16.01.2027"},
        {"nothing typed, the month", "a letter", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "an Arabic-Indic digit", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Alt alone", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Shift alone", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "paste", "16.07.[2027]", "16.06.2027", "16.07.2027"},
        {"nothing typed, the month", "F4", "<elsewhere>", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "a shortcut", "16.[06].2027", "16.06.2027", "16.06.2027 | the shortcut"},
        {"nothing typed, the month", "Ctrl+Right", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Ctrl+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Ctrl+Shift+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Ctrl+U", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "Ctrl+Shift+Backspace", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the month", "cut", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "3", "3|.06.2027", "16.06.2027", "03.06.2027"},
        {"the caret in the day", ".", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "/", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "-", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "space", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "ю", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Tab", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Shift+Tab", "<before>", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Right", "1|6.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Left", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Home", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "End", "16.06.2027|", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Backspace", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Delete", "|6.06.2027", "16.06.2027", "06.06.2027"},
        {"the caret in the day", "Up", "[17].06.2027", "17.06.2027", "17.06.2027"},
        {"the caret in the day", "Down", "[15].06.2027", "15.06.2027", "15.06.2027"},
        {"the caret in the day", "PgUp", "[26].06.2027", "26.06.2027", "26.06.2027"},
        {"the caret in the day", "PgDn", "[06].06.2027", "06.06.2027", "06.06.2027"},
        {"the caret in the day", "a letter", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "an Arabic-Indic digit", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Alt alone", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Shift alone", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "paste", "07.[06].2027", "16.06.2027", "07.06.2027"},
        {"the caret in the day", "F4", "<elsewhere>", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "a shortcut", "|16.06.2027", "16.06.2027", "16.06.2027 | the shortcut"},
        {"the caret in the day", "Ctrl+Right", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Ctrl+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Ctrl+Shift+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Ctrl+U", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "Ctrl+Shift+Backspace", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"the caret in the day", "cut", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "3", "16.03.[2027]", "16.06.2027", "16.03.2027"},
        {"separators only", ".", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only", "/", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only", "-", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only", "space", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only", "ю", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only", "Tab", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only", "Shift+Tab", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Right", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only", "Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Home", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "End", "16.06.2027|", "16.06.2027", "16.06.2027"},
        {"separators only", "Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Delete", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Up", "16.[07].2027", "16.07.2027", "16.07.2027"},
        {"separators only", "Down", "16.[05].2027", "16.05.2027", "16.05.2027"},
        {"separators only", "PgUp", "16.[12].2027", "16.12.2027", "16.12.2027"},
        {"separators only", "PgDn", "16.[01].2027", "16.01.2027", "16.01.2027"},
        {"separators only", "a letter", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only", "an Arabic-Indic digit", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Alt alone", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Shift alone", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only", "paste", "16.07.[2027]", "16.06.2027", "16.07.2027"},
        {"separators only", "F4", "<elsewhere>", "16.06.2027", "16.06.2027"},
        {"separators only", "a shortcut", "16.[06].2027", "16.06.2027", "16.06.2027 | the shortcut"},
        {"separators only", "Ctrl+Right", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only", "Ctrl+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Ctrl+Shift+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Ctrl+U", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "Ctrl+Shift+Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only", "cut", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"half typed", "3", "13.[06].2027", "16.06.2027", "13.06.2027"},
        {"half typed", ".", "01.[06].2027", "16.06.2027", "01.06.2027"},
        {"half typed", "/", "01.[06].2027", "16.06.2027", "01.06.2027"},
        {"half typed", "-", "01.[06].2027", "16.06.2027", "01.06.2027"},
        {"half typed", "space", "01.[06].2027", "16.06.2027", "01.06.2027"},
        {"half typed", "ю", "01.[06].2027", "16.06.2027", "01.06.2027"},
        {"half typed", "Tab", "01.[06].2027", "16.06.2027", "01.06.2027"},
        {"half typed", "Shift+Tab", "<before>", "01.06.2027", "01.06.2027"},
        {"half typed", "Right", "01.[06].2027", "01.06.2027", "01.06.2027"},
        {"half typed", "Left", "[01].06.2027", "01.06.2027", "01.06.2027"},
        {"half typed", "Home", "|01.06.2027", "01.06.2027", "01.06.2027"},
        {"half typed", "End", "01.06.2027|", "01.06.2027", "01.06.2027"},
        {"half typed", "Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"half typed", "Delete", "1|.06.2027", "16.06.2027", "01.06.2027"},
        {"half typed", "Up", "[02].06.2027", "02.06.2027", "02.06.2027"},
        {"half typed", "Down", "[01].06.2027", "01.06.2027", "01.06.2027"},
        {"half typed", "PgUp", "[11].06.2027", "11.06.2027", "11.06.2027"},
        {"half typed", "PgDn", "[01].06.2027", "01.06.2027", "01.06.2027"},
        {"half typed", "a letter", "1|.06.2027", "16.06.2027", "01.06.2027"},
        {"half typed", "an Arabic-Indic digit", "1|.06.2027", "16.06.2027", "01.06.2027"},
        {"half typed", "Alt alone", "1|.06.2027", "16.06.2027", "01.06.2027"},
        {"half typed", "Shift alone", "1|.06.2027", "16.06.2027", "01.06.2027"},
        {"half typed", "paste", "17.[06].2027", "16.06.2027", "17.06.2027"},
        {"half typed", "F4", "<elsewhere>", "01.06.2027", "01.06.2027"},
        {"half typed", "a shortcut", "[01].06.2027", "01.06.2027", "01.06.2027 | the shortcut"},
        {"half typed", "Ctrl+Right", "01.[06].2027", "16.06.2027", "01.06.2027"},
        {"half typed", "Ctrl+Left", "[01].06.2027", "16.06.2027", "01.06.2027"},
        {"half typed", "Ctrl+Shift+Left", "[01].06.2027", "16.06.2027", "01.06.2027"},
        {"half typed", "Ctrl+U", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"half typed", "Ctrl+Shift+Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"half typed", "cut", "[01].06.2027", "01.06.2027", "01.06.2027"},
        {"ended by itself", "3", "15.03.[2027]", "16.06.2027", "15.03.2027"},
        {"ended by itself", ".", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "/", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "-", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "space", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "ю", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Tab", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Shift+Tab", "<before>", "15.06.2027", "15.06.2027"},
        {"ended by itself", "Right", "15.06.[2027]", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Left", "[15].06.2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Home", "|15.06.2027", "15.06.2027", "15.06.2027"},
        {"ended by itself", "End", "15.06.2027|", "15.06.2027", "15.06.2027"},
        {"ended by itself", "Backspace", "1|.06.2027", "16.06.2027", "01.06.2027"},
        {"ended by itself", "Delete", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Up", "15.[07].2027", "15.07.2027", "15.07.2027"},
        {"ended by itself", "Down", "15.[05].2027", "15.05.2027", "15.05.2027"},
        {"ended by itself", "PgUp", "15.[12].2027", "15.12.2027", "15.12.2027"},
        {"ended by itself", "PgDn", "15.[01].2027", "15.01.2027", "15.01.2027"},
        {"ended by itself", "a letter", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "an Arabic-Indic digit", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Alt alone", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Shift alone", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "paste", "15.07.[2027]", "16.06.2027", "15.07.2027"},
        {"ended by itself", "F4", "<elsewhere>", "15.06.2027", "15.06.2027"},
        {"ended by itself", "a shortcut", "15.[06].2027", "15.06.2027", "15.06.2027 | the shortcut"},
        {"ended by itself", "Ctrl+Right", "15.06.[2027]", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Ctrl+Left", "[15].06.2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Ctrl+Shift+Left", "[15].06.2027", "16.06.2027", "15.06.2027"},
        {"ended by itself", "Ctrl+U", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"ended by itself", "Ctrl+Shift+Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"ended by itself", "cut", "15.[06].2027", "15.06.2027", "15.06.2027"},
        {"moved on", "3", "15.03.[2027]", "16.06.2027", "15.03.2027"},
        {"moved on", ".", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "/", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "-", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "space", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "ю", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "Tab", "15.06.[2027]", "16.06.2027", "15.06.2027"},
        {"moved on", "Shift+Tab", "[15].06.2027", "16.06.2027", "15.06.2027"},
        {"moved on", "Right", "15.06.[2027]", "16.06.2027", "15.06.2027"},
        {"moved on", "Left", "[15].06.2027", "16.06.2027", "15.06.2027"},
        {"moved on", "Home", "|15.06.2027", "15.06.2027", "15.06.2027"},
        {"moved on", "End", "15.06.2027|", "15.06.2027", "15.06.2027"},
        {"moved on", "Backspace", "1|.06.2027", "16.06.2027", "01.06.2027"},
        {"moved on", "Delete", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "Up", "15.[07].2027", "15.07.2027", "15.07.2027"},
        {"moved on", "Down", "15.[05].2027", "15.05.2027", "15.05.2027"},
        {"moved on", "PgUp", "15.[12].2027", "15.12.2027", "15.12.2027"},
        {"moved on", "PgDn", "15.[01].2027", "15.01.2027", "15.01.2027"},
        {"moved on", "a letter", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "an Arabic-Indic digit", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "Alt alone", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "Shift alone", "15.[06].2027", "16.06.2027", "15.06.2027"},
        {"moved on", "paste", "15.07.[2027]", "16.06.2027", "15.07.2027"},
        {"moved on", "F4", "<elsewhere>", "15.06.2027", "15.06.2027"},
        {"moved on", "a shortcut", "15.[06].2027", "15.06.2027", "15.06.2027 | the shortcut"},
        {"moved on", "Ctrl+Right", "15.06.[2027]", "16.06.2027", "15.06.2027"},
        {"moved on", "Ctrl+Left", "[15].06.2027", "16.06.2027", "15.06.2027"},
        {"moved on", "Ctrl+Shift+Left", "[15].06.2027", "16.06.2027", "15.06.2027"},
        {"moved on", "Ctrl+U", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"moved on", "Ctrl+Shift+Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"moved on", "cut", "15.[06].2027", "15.06.2027", "15.06.2027"},
        {"the year whole", "3", "16.06.20283|", "16.06.2027", "16.06.2027 | Дата \"16.06.20283\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"the year whole", ".", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "/", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "-", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "space", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "ю", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "Tab", "<after>", "16.06.2028", "16.06.2028"},
        {"the year whole", "Shift+Tab", "16.[06].2028", "16.06.2027", "16.06.2028"},
        {"the year whole", "Right", "16.06.[2028]", "16.06.2028", "16.06.2028"},
        {"the year whole", "Left", "16.[06].2028", "16.06.2028", "16.06.2028"},
        {"the year whole", "Home", "|16.06.2028", "16.06.2028", "16.06.2028"},
        {"the year whole", "End", "16.06.2028|", "16.06.2028", "16.06.2028"},
        {"the year whole", "Backspace", "16.06.202|", "16.06.2027", "16.06.2027 | Дата \"16.06.202\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"the year whole", "Delete", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "Up", "16.06.[2029]", "16.06.2029", "16.06.2029"},
        {"the year whole", "Down", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"the year whole", "PgUp", "16.06.[2038]", "16.06.2038", "16.06.2038"},
        {"the year whole", "PgDn", "16.06.[2018]", "16.06.2018", "16.06.2018"},
        {"the year whole", "a letter", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "an Arabic-Indic digit", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "Alt alone", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "Shift alone", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "paste", "16.06.20287|", "16.06.2027", "16.06.2027 | Дата \"16.06.20287\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"the year whole", "F4", "<elsewhere>", "16.06.2028", "16.06.2028"},
        {"the year whole", "a shortcut", "16.06.[2028]", "16.06.2028", "16.06.2028 | the shortcut"},
        {"the year whole", "Ctrl+Right", "16.06.2028|", "16.06.2027", "16.06.2028"},
        {"the year whole", "Ctrl+Left", "16.[06].2028", "16.06.2028", "16.06.2028"},
        {"the year whole", "Ctrl+Shift+Left", "16.[06].2028", "16.06.2028", "16.06.2028"},
        {"the year whole", "Ctrl+U", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"the year whole", "Ctrl+Shift+Backspace", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"the year whole", "cut", "16.06.[2028]", "16.06.2028", "16.06.2028"},
        {"a whole date set", "3", "05.03.20273|", "16.06.2027", "16.06.2027 | Дата \"05.03.20273\" введена неверно: 9 цифр подряд не делятся на день, месяц и год."},
        {"a whole date set", ".", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "/", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "-", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "space", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "ю", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Tab", "<after>", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Shift+Tab", "05.[03].2027", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Right", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Left", "05.[03].2027", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Home", "|05.03.2027", "05.03.2027", "05.03.2027"},
        {"a whole date set", "End", "05.03.2027|", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Backspace", "05.03.202|", "16.06.2027", "16.06.2027 | Дата \"05.03.202\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"a whole date set", "Delete", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Up", "05.03.[2028]", "05.03.2028", "05.03.2028"},
        {"a whole date set", "Down", "05.03.[2026]", "05.03.2026", "05.03.2026"},
        {"a whole date set", "PgUp", "05.03.[2037]", "05.03.2037", "05.03.2037"},
        {"a whole date set", "PgDn", "05.03.[2017]", "05.03.2017", "05.03.2017"},
        {"a whole date set", "a letter", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "an Arabic-Indic digit", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Alt alone", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Shift alone", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "paste", "05.03.20277|", "16.06.2027", "16.06.2027 | Дата \"05.03.20277\" введена неверно: 9 цифр подряд не делятся на день, месяц и год."},
        {"a whole date set", "F4", "<elsewhere>", "05.03.2027", "05.03.2027"},
        {"a whole date set", "a shortcut", "05.03.[2027]", "05.03.2027", "05.03.2027 | the shortcut"},
        {"a whole date set", "Ctrl+Right", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Ctrl+Left", "05.[03].2027", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Ctrl+Shift+Left", "05.[03].2027", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Ctrl+U", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "Ctrl+Shift+Backspace", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set", "cut", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"blank", "3", "3|.{MM}.{yyyy}", "blank", "03.{MM}.{yyyy}"},
        {"blank", ".", "{dd}.[{MM}].{yyyy}", "blank", "{today}"},
        {"blank", "/", "{dd}.[{MM}].{yyyy}", "blank", "{today}"},
        {"blank", "-", "{dd}.[{MM}].{yyyy}", "blank", "{today}"},
        {"blank", "space", "{dd}.[{MM}].{yyyy}", "blank", "{today}"},
        {"blank", "ю", "{dd}.[{MM}].{yyyy}", "blank", "{today}"},
        {"blank", "Tab", "<after>", "blank", "blank"},
        {"blank", "Shift+Tab", "<before>", "blank", "blank"},
        {"blank", "Right", "[ ]", "blank", "blank"},
        {"blank", "Left", "[ ]", "blank", "blank"},
        {"blank", "Home", "[ ]", "blank", "blank"},
        {"blank", "End", "[ ]", "blank", "blank"},
        {"blank", "Backspace", "[ ]", "blank", "blank"},
        {"blank", "Delete", "[ ]", "blank", "blank"},
        {"blank", "Up", "[{dd}].{MM}.{yyyy}", "{today}", "{today}"},
        {"blank", "Down", "[{dd}].{MM}.{yyyy}", "{today}", "{today}"},
        {"blank", "PgUp", "[{dd}].{MM}.{yyyy}", "{today}", "{today}"},
        {"blank", "PgDn", "[{dd}].{MM}.{yyyy}", "{today}", "{today}"},
        {"blank", "a letter", "[ ]", "blank", "blank"},
        {"blank", "an Arabic-Indic digit", "[ ]", "blank", "blank"},
        {"blank", "Alt alone", " |", "blank", "blank"},
        {"blank", "Shift alone", " |", "blank", "blank"},
        {"blank", "paste", "07.[{MM}].{yyyy}", "blank", "07.{MM}.{yyyy}"},
        {"blank", "F4", "<elsewhere>", "blank", "blank"},
        {"blank", "a shortcut", " |", "blank", "blank | the shortcut"},
        {"blank", "Ctrl+Right", " |", "blank", "blank"},
        {"blank", "Ctrl+Left", " |", "blank", "blank"},
        {"blank", "Ctrl+Shift+Left", " |", "blank", "blank"},
        {"blank", "Ctrl+U", " |", "blank", "blank"},
        {"blank", "Ctrl+Shift+Backspace", " |", "blank", "blank"},
        {"blank", "cut", " |", "blank", "blank"},
        {"blank, half typed", "3", "13.[{MM}].{yyyy}", "blank", "13.{MM}.{yyyy}"},
        {"blank, half typed", ".", "01.[{MM}].{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "/", "01.[{MM}].{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "-", "01.[{MM}].{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "space", "01.[{MM}].{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "ю", "01.[{MM}].{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Tab", "01.[{MM}].{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Shift+Tab", "<before>", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Right", "01.[{MM}].{yyyy}", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Left", "[01].{MM}.{yyyy}", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Home", "|01.{MM}.{yyyy}", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"blank, half typed", "End", "01.{MM}.{yyyy}|", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Backspace", "[ ]", "blank", "blank"},
        {"blank, half typed", "Delete", "1|.{MM}.{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Up", "[02].{MM}.{yyyy}", "02.{MM}.{yyyy}", "02.{MM}.{yyyy}"},
        {"blank, half typed", "Down", "[01].{MM}.{yyyy}", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"blank, half typed", "PgUp", "[11].{MM}.{yyyy}", "11.{MM}.{yyyy}", "11.{MM}.{yyyy}"},
        {"blank, half typed", "PgDn", "[01].{MM}.{yyyy}", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"blank, half typed", "a letter", "1|.{MM}.{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "an Arabic-Indic digit", "1|.{MM}.{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Alt alone", "1|.{MM}.{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Shift alone", "1|.{MM}.{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "paste", "17.[{MM}].{yyyy}", "blank", "17.{MM}.{yyyy}"},
        {"blank, half typed", "F4", "<elsewhere>", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"blank, half typed", "a shortcut", "[01].{MM}.{yyyy}", "01.{MM}.{yyyy}", "01.{MM}.{yyyy} | the shortcut"},
        {"blank, half typed", "Ctrl+Right", "01.[{MM}].{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Ctrl+Left", "[01].{MM}.{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Ctrl+Shift+Left", "[01].{MM}.{yyyy}", "blank", "01.{MM}.{yyyy}"},
        {"blank, half typed", "Ctrl+U", "[ ]", "blank", "blank"},
        {"blank, half typed", "Ctrl+Shift+Backspace", "[ ]", "blank", "blank"},
        {"blank, half typed", "cut", "[01].{MM}.{yyyy}", "01.{MM}.{yyyy}", "01.{MM}.{yyyy}"},
        {"nothing typed, the year", "3", "16.06.3|", "16.06.2027", "16.06.2023"},
        {"nothing typed, the year", ".", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "/", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "-", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "space", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "ю", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Tab", "<after>", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Shift+Tab", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Right", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Left", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Home", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "End", "16.06.2027|", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Backspace", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Delete", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Up", "16.06.[2028]", "16.06.2028", "16.06.2028"},
        {"nothing typed, the year", "Down", "16.06.[2026]", "16.06.2026", "16.06.2026"},
        {"nothing typed, the year", "PgUp", "16.06.[2037]", "16.06.2037", "16.06.2037"},
        {"nothing typed, the year", "PgDn", "16.06.[2017]", "16.06.2017", "16.06.2017"},
        {"nothing typed, the year", "a letter", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "an Arabic-Indic digit", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Alt alone", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Shift alone", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "paste", "16.06.7|", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "F4", "<elsewhere>", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "a shortcut", "16.06.[2027]", "16.06.2027", "16.06.2027 | the shortcut"},
        {"nothing typed, the year", "Ctrl+Right", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Ctrl+Left", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Ctrl+Shift+Left", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Ctrl+U", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "Ctrl+Shift+Backspace", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"nothing typed, the year", "cut", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "3", "16.06.3|", "16.06.2027", "16.06.2023"},
        {"separators only, the year", ".", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "/", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "-", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "space", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "ю", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Tab", "<after>", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Shift+Tab", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Right", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Left", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Home", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "End", "16.06.2027|", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Delete", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Up", "16.06.[2028]", "16.06.2028", "16.06.2028"},
        {"separators only, the year", "Down", "16.06.[2026]", "16.06.2026", "16.06.2026"},
        {"separators only, the year", "PgUp", "16.06.[2037]", "16.06.2037", "16.06.2037"},
        {"separators only, the year", "PgDn", "16.06.[2017]", "16.06.2017", "16.06.2017"},
        {"separators only, the year", "a letter", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "an Arabic-Indic digit", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Alt alone", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Shift alone", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "paste", "16.06.7|", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "F4", "<elsewhere>", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "a shortcut", "16.06.[2027]", "16.06.2027", "16.06.2027 | the shortcut"},
        {"separators only, the year", "Ctrl+Right", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Ctrl+Left", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Ctrl+Shift+Left", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Ctrl+U", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "Ctrl+Shift+Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, the year", "cut", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "3", "3|.06.2027", "16.06.2027", "03.06.2027"},
        {"separators only, back in the day", ".", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "/", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "-", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "space", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "ю", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Tab", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Shift+Tab", "<before>", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Right", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Home", "|16.06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "End", "16.06.2027|", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Delete", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Up", "[17].06.2027", "17.06.2027", "17.06.2027"},
        {"separators only, back in the day", "Down", "[15].06.2027", "15.06.2027", "15.06.2027"},
        {"separators only, back in the day", "PgUp", "[26].06.2027", "26.06.2027", "26.06.2027"},
        {"separators only, back in the day", "PgDn", "[06].06.2027", "06.06.2027", "06.06.2027"},
        {"separators only, back in the day", "a letter", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "an Arabic-Indic digit", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Alt alone", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Shift alone", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "paste", "07.[06].2027", "16.06.2027", "07.06.2027"},
        {"separators only, back in the day", "F4", "<elsewhere>", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "a shortcut", "[16].06.2027", "16.06.2027", "16.06.2027 | the shortcut"},
        {"separators only, back in the day", "Ctrl+Right", "16.[06].2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Ctrl+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Ctrl+Shift+Left", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Ctrl+U", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "Ctrl+Shift+Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"separators only, back in the day", "cut", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"half typed, the year", "3", "16.06.23|", "16.06.2027", "16.06.2023"},
        {"half typed, the year", ".", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "/", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "-", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "space", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "ю", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "Tab", "<after>", "16.06.2022", "16.06.2022"},
        {"half typed, the year", "Shift+Tab", "16.[06].2", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "Right", "16.06.[2022]", "16.06.2022", "16.06.2022"},
        {"half typed, the year", "Left", "16.[06].2022", "16.06.2022", "16.06.2022"},
        {"half typed, the year", "Home", "|16.06.2022", "16.06.2022", "16.06.2022"},
        {"half typed, the year", "End", "16.06.2022|", "16.06.2022", "16.06.2022"},
        {"half typed, the year", "Backspace", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"half typed, the year", "Delete", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "Up", "16.06.[2023]", "16.06.2023", "16.06.2023"},
        {"half typed, the year", "Down", "16.06.[2021]", "16.06.2021", "16.06.2021"},
        {"half typed, the year", "PgUp", "16.06.[2032]", "16.06.2032", "16.06.2032"},
        {"half typed, the year", "PgDn", "16.06.[2012]", "16.06.2012", "16.06.2012"},
        {"half typed, the year", "a letter", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "an Arabic-Indic digit", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "Alt alone", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "Shift alone", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "paste", "16.06.27|", "16.06.2027", "16.06.2027"},
        {"half typed, the year", "F4", "<elsewhere>", "16.06.2022", "16.06.2022"},
        {"half typed, the year", "a shortcut", "16.06.[2022]", "16.06.2022", "16.06.2022 | the shortcut"},
        {"half typed, the year", "Ctrl+Right", "16.06.2|", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "Ctrl+Left", "16.[06].2", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "Ctrl+Shift+Left", "16.[06].2", "16.06.2027", "16.06.2022"},
        {"half typed, the year", "Ctrl+U", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"half typed, the year", "Ctrl+Shift+Backspace", "16.06.[2027]", "16.06.2027", "16.06.2027"},
        {"half typed, the year", "cut", "16.06.[2022]", "16.06.2022", "16.06.2022"},
        {"the year whole after the day", "3", "15.06.20283|", "16.06.2027", "16.06.2027 | Дата \"15.06.20283\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"the year whole after the day", ".", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "/", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "-", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "space", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "ю", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "Tab", "<after>", "15.06.2028", "15.06.2028"},
        {"the year whole after the day", "Shift+Tab", "15.[06].2028", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "Right", "15.06.[2028]", "15.06.2028", "15.06.2028"},
        {"the year whole after the day", "Left", "15.[06].2028", "15.06.2028", "15.06.2028"},
        {"the year whole after the day", "Home", "|15.06.2028", "15.06.2028", "15.06.2028"},
        {"the year whole after the day", "End", "15.06.2028|", "15.06.2028", "15.06.2028"},
        {"the year whole after the day", "Backspace", "15.06.202|", "16.06.2027", "16.06.2027 | Дата \"15.06.202\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"the year whole after the day", "Delete", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "Up", "15.06.[2029]", "15.06.2029", "15.06.2029"},
        {"the year whole after the day", "Down", "15.06.[2027]", "15.06.2027", "15.06.2027"},
        {"the year whole after the day", "PgUp", "15.06.[2038]", "15.06.2038", "15.06.2038"},
        {"the year whole after the day", "PgDn", "15.06.[2018]", "15.06.2018", "15.06.2018"},
        {"the year whole after the day", "a letter", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "an Arabic-Indic digit", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "Alt alone", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "Shift alone", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "paste", "15.06.20287|", "16.06.2027", "16.06.2027 | Дата \"15.06.20287\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"the year whole after the day", "F4", "<elsewhere>", "15.06.2028", "15.06.2028"},
        {"the year whole after the day", "a shortcut", "15.06.[2028]", "15.06.2028", "15.06.2028 | the shortcut"},
        {"the year whole after the day", "Ctrl+Right", "15.06.2028|", "16.06.2027", "15.06.2028"},
        {"the year whole after the day", "Ctrl+Left", "15.[06].2028", "15.06.2028", "15.06.2028"},
        {"the year whole after the day", "Ctrl+Shift+Left", "15.[06].2028", "15.06.2028", "15.06.2028"},
        {"the year whole after the day", "Ctrl+U", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"the year whole after the day", "Ctrl+Shift+Backspace", "[16].06.2027", "16.06.2027", "16.06.2027"},
        {"the year whole after the day", "cut", "15.06.[2028]", "15.06.2028", "15.06.2028"},
        {"a whole date set from the year", "3", "05.03.20273|", "16.06.2027", "16.06.2027 | Дата \"05.03.20273\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"a whole date set from the year", ".", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "/", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "-", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "space", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "ю", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Tab", "<after>", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Shift+Tab", "05.[03].2027", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Right", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Left", "05.[03].2027", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Home", "|05.03.2027", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "End", "05.03.2027|", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Backspace", "05.03.202|", "16.06.2027", "16.06.2027 | Дата \"05.03.202\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"a whole date set from the year", "Delete", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Up", "05.03.[2028]", "05.03.2028", "05.03.2028"},
        {"a whole date set from the year", "Down", "05.03.[2026]", "05.03.2026", "05.03.2026"},
        {"a whole date set from the year", "PgUp", "05.03.[2037]", "05.03.2037", "05.03.2037"},
        {"a whole date set from the year", "PgDn", "05.03.[2017]", "05.03.2017", "05.03.2017"},
        {"a whole date set from the year", "a letter", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "an Arabic-Indic digit", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Alt alone", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Shift alone", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "paste", "05.03.20277|", "16.06.2027", "16.06.2027 | Дата \"05.03.20277\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"a whole date set from the year", "F4", "<elsewhere>", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "a shortcut", "05.03.[2027]", "05.03.2027", "05.03.2027 | the shortcut"},
        {"a whole date set from the year", "Ctrl+Right", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Ctrl+Left", "05.[03].2027", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Ctrl+Shift+Left", "05.[03].2027", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Ctrl+U", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "Ctrl+Shift+Backspace", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a whole date set from the year", "cut", "05.03.[2027]", "05.03.2027", "05.03.2027"},
        {"a tie of two years", "3", "16.06.13|", "16.06.2026", "16.06.2013"},
        {"a tie of two years", ".", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "/", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "-", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "space", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "ю", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "Tab", "<after>", "16.06.2031", "16.06.2031"},
        {"a tie of two years", "Shift+Tab", "16.[06].1", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "Right", "16.06.[2031]", "16.06.2031", "16.06.2031"},
        {"a tie of two years", "Left", "16.[06].2031", "16.06.2031", "16.06.2031"},
        {"a tie of two years", "Home", "|16.06.2031", "16.06.2031", "16.06.2031"},
        {"a tie of two years", "End", "16.06.2031|", "16.06.2031", "16.06.2031"},
        {"a tie of two years", "Backspace", "16.06.[2026]", "16.06.2026", "16.06.2026"},
        {"a tie of two years", "Delete", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "Up", "16.06.[2032]", "16.06.2032", "16.06.2032"},
        {"a tie of two years", "Down", "16.06.[2030]", "16.06.2030", "16.06.2030"},
        {"a tie of two years", "PgUp", "16.06.[2041]", "16.06.2041", "16.06.2041"},
        {"a tie of two years", "PgDn", "16.06.[2021]", "16.06.2021", "16.06.2021"},
        {"a tie of two years", "a letter", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "an Arabic-Indic digit", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "Alt alone", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "Shift alone", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "paste", "16.06.17|", "16.06.2026", "16.06.2017"},
        {"a tie of two years", "F4", "<elsewhere>", "16.06.2031", "16.06.2031"},
        {"a tie of two years", "a shortcut", "16.06.[2031]", "16.06.2031", "16.06.2031 | the shortcut"},
        {"a tie of two years", "Ctrl+Right", "16.06.1|", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "Ctrl+Left", "16.[06].1", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "Ctrl+Shift+Left", "16.[06].1", "16.06.2026", "16.06.2031"},
        {"a tie of two years", "Ctrl+U", "16.06.[2026]", "16.06.2026", "16.06.2026"},
        {"a tie of two years", "Ctrl+Shift+Backspace", "16.06.[2026]", "16.06.2026", "16.06.2026"},
        {"a tie of two years", "cut", "16.06.[2031]", "16.06.2031", "16.06.2031"},
    };
    const bool dump = qEnvironmentVariableIsSet("TARVO_DUMP_KEY_TABLE");
    PickerWindow pw;
    int shortcuts = 0;
    auto *save = new QAction(&pw.w);
    save->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_S));
    pw.w.addAction(save);
    QObject::connect(save, &QAction::triggered, [&shortcuts] { ++shortcuts; });
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    size_t n = 0;
    for (const Setup &setup : setups) {
        for (const KeyPress &key : keys) {
            SCOPED_TRACE(std::string(setup.name) + ", " + key.name);
            testsupport::BoxRecorder boxes;
            shortcuts = 0;
            QGuiApplication::clipboard()->setText(QStringLiteral("7")); // a cut puts its own there
            pw.set({}, {}, setup.shown);
            pw.picker->setSpecialValueText(setup.blank ? QStringLiteral(" ") : QString());
            if (setup.blank)
                pw.picker->setDate(pw.picker->minimumDate());
            QWidget *from = setup.fromAfter ? pw.after : pw.before;
            from->setFocus();
            QTest::keyClick(from, Qt::Key_Tab, setup.fromAfter ? Qt::ShiftModifier : Qt::NoModifier);
            ASSERT_EQ(QApplication::focusWidget(), pw.picker);
            testsupport::typeKeys(QString::fromUtf8(setup.keys));
            if (*key.keys)
                testsupport::typeKeys(QString::fromUtf8(key.keys));
            else
                QTest::keyClick(QApplication::focusWidget(), key.alone);
            const std::string seen = seenIn(pw), date = rowDate(pw.picker);
            std::string read = readByEnter(pw.picker, boxes);
            if (shortcuts > 0)
                read += " | the shortcut";
            if (dump) {
                std::printf("        {\"%s\", \"%s\", \"%s\", \"%s\", \"%s\"},\n", setup.name, key.name, seen.c_str(),
                            date.c_str(), read.c_str());
            } else if (n < std::size(rows)) {
                const Row &r = rows[n];
                EXPECT_STREQ(r.setup, setup.name);
                EXPECT_STREQ(r.key, key.name);
                EXPECT_EQ(seen, testsupport::withToday(r.seen));
                EXPECT_EQ(date, testsupport::withToday(r.date));
                EXPECT_EQ(read, testsupport::withToday(r.read));
            }
            ++n;
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();    // the calendar F4 opened
            pw.before->setFocus(); // whatever is typed ends before the next row
            QCoreApplication::processEvents();
        }
    }
    if (!dump) {
        EXPECT_EQ(n, std::size(rows)) << "a row for every state and key";
    }
}

namespace {

// A picker's text read as a date, as the README reads it: a day and a month
// of one or two digits, a year of four (or one or two, the nearest year
// ending in them): the date, or the day and month with the year's digits.
struct ShownDate {
    bool date = false; // the text is a date of the calendar (or may be one)
    int day = 0, month = 0;
    QString year;         // its digits as shown
    bool leapDay = false; // the 29th of February of a short year: a date or none
};

ShownDate readShown(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{1,2}|\\d{4})$"));
    ShownDate s;
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return s;
    s.day = m.captured(1).toInt();
    s.month = m.captured(2).toInt();
    s.year = m.captured(3);
    // a year of four digits names one date; of one or two, the day must be
    // in the month (the 29th of February: in the nearest year ending so,
    // which the picker knows)
    s.date = s.year.size() == 4 ? QDate(s.year.toInt(), s.month, s.day).isValid()
                                : QDate(2001, s.month, s.day).isValid();
    s.leapDay = s.year.size() < 4 && s.month == 2 && s.day == 29;
    return s;
}

// `d` is the date `shown` names (a short year: one ending in its digits).
bool names(const ShownDate &shown, const QDate &d)
{
    if (!shown.date || d.day() != shown.day || d.month() != shown.month)
        return false;
    return shown.year.size() == 4 ? d.year() == shown.year.toInt()
                                  : QString::number(d.year()).endsWith(shown.year.rightJustified(
                                        int(shown.year.size()), QLatin1Char('0')));
}

// A key that only moves the keyboard changed no number: each part the same,
// or a day or month written out with its zero, a year with its century.
bool sameNumbers(const QString &before, const QString &after)
{
    const QStringList a = before.split(QLatin1Char('.')), b = after.split(QLatin1Char('.'));
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        if (a[i].isEmpty() || a[i].size() > b[i].size() || !b[i].endsWith(a[i]))
            return false;
        if (i < 2 && a[i].toInt() != b[i].toInt())
            return false;
    }
    return true;
}

} // namespace

// Both rules of a picker hold after every key of thousands of random
// sequences (digits, separators, Tab, Shift+Tab, the arrows, Home, End,
// Backspace and Delete) typed from the day, the month, the year and into a
// blank picker: (1) when the typing ends, the date set is the one the
// picker showed just before, and where it showed no date a box says why and
// the picker keeps its date; meanwhile the typing would set what is shown;
// (2) a key that only moves the keyboard changes no number shown.
TEST(DesktopKeys, WhatAPickerShowsIsWhatItSetsWhateverTheKeys)
{
    struct RandomKey {
        const char *mark;       // typeKeys' marks
        bool moves;             // only moves the keyboard
        bool takesBack = false; // ends the typing unread
    };
    const RandomKey randomKeys[] = {
        {"0", false},
        {"1", false},
        {"2", false},
        {"3", false},
        {"4", false},
        {"5", false},
        {"7", false},
        {"9", false},
        {"٣", false}, // a digit of another script, no part of a date
        {".", true},
        {"⇥", true},
        {"⇤", true},
        {"←", true},
        {"→", true},
        {"⇱", true},
        {"⇲", true},
        {"⌫", false},
        {"⌦", false},
        // selections, and the keys that erase or move a word elsewhere
        {"⇧←", false},
        {"⇧→", false},
        {"⇧⇱", false},
        {"⇧⇲", false},
        {"⌃←", true},
        {"⌃→", true},
        {"⌃⇧←", true},
        {"⌃⌫", false},
        {"⌃x", false},
        {"⌃u", false, true},
    };
    const QDate dates[] = {QDate(2027, 6, 16), QDate(2027, 1, 31), QDate(2028, 2, 29), QDate(2026, 6, 16)};
    enum { FromDay,
           FromMonth,
           FromYear,
           Blank };
    PickerWindow pw;
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    std::mt19937 random(20261217);
    int failures = 0;
    for (int n = 0; n < 3000 && failures < 5; ++n) {
        const int way = int(random() % 4);
        const QDate shown = dates[random() % std::size(dates)];
        testsupport::BoxRecorder boxes;
        pw.set({}, {}, shown);
        pw.picker->setSpecialValueText(way == Blank ? QStringLiteral(" ") : QString());
        if (way == Blank)
            pw.picker->setDate(pw.picker->minimumDate());
        const bool fromAfter = way == FromYear;
        QWidget *from = fromAfter ? pw.after : pw.before;
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Tab, fromAfter ? Qt::ShiftModifier : Qt::NoModifier);
        if (way == FromMonth)
            QTest::keyClick(pw.picker, Qt::Key_Tab);
        QString typed;
        const int length = 1 + int(random() % 12);
        std::string trouble;
        for (int i = 0; i <= length && trouble.empty(); ++i) {
            if (QApplication::focusWidget() != pw.picker)
                break;
            const bool last = i == length;
            const RandomKey &key = randomKeys[random() % std::size(randomKeys)];
            const QString mark = last ? QStringLiteral("⏎") : QString::fromUtf8(key.mark);
            typed += mark;
            const platform::TypedDateReading before = platform::readTypedDate(pw.picker);
            const QString textBefore = pw.picker->text();
            const QDate dateBefore = pw.picker->date();
            const size_t boxesBefore = boxes.boxes.size();
            testsupport::typeKeys(mark);
            QCoreApplication::processEvents();
            const platform::TypedDateReading after = platform::readTypedDate(pw.picker);
            const bool boxed = boxes.boxes.size() != boxesBefore;
            const ShownDate was = readShown(textBefore);
            // Rule 1: the typing's reading is what is shown ...
            if (after.typing) {
                const ShownDate now = readShown(pw.picker->text());
                if (now.leapDay) {
                    if (after.date.isValid() && !(after.date.month() == 2 && after.date.day() == 29))
                        trouble = "shows " + pw.picker->text().toStdString() + " but would set another day";
                } else if (now.date && !names(now, after.date) && !after.refusal.contains(QStringLiteral("календар")))
                    trouble = "shows " + pw.picker->text().toStdString() + " but would set " +
                              after.date.toString(QStringLiteral("dd.MM.yyyy")).toStdString() + " " +
                              after.refusal.toStdString();
                else if (!now.date && after.date.isValid())
                    trouble = "shows " + pw.picker->text().toStdString() + ", no date, but would set " +
                              after.date.toString(QStringLiteral("dd.MM.yyyy")).toStdString();
            }
            // ... and the key that ends it sets that date or is refused with a box
            if (before.typing && !after.typing && !was.leapDay && !(boxed && !mark.front().isDigit()) &&
                !(key.takesBack && !last) && mark != u"⌫" &&
                mark != u"⌦" && !mark.front().isDigit()) {
                if (!names(was, pw.picker->date()))
                    trouble = "ended showing " + textBefore.toStdString() + ", set " +
                              pw.picker->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
            }
            if (boxed && before.typing && !mark.front().isDigit()) {
                if (was.date && !was.leapDay && before.date.isValid())
                    trouble = "refused " + textBefore.toStdString() + ": " +
                              boxes.texts().join(" | ").toStdString();
                else if (pw.picker->date() != dateBefore)
                    trouble = "refused, yet the date changed";
            }
            // Rule 2: a key that only moves the keyboard changes no number
            if (!last && key.moves && !boxed && QApplication::focusWidget() == pw.picker &&
                textBefore.trimmed().size() > 0 && pw.picker->text().trimmed().size() > 0 &&
                !sameNumbers(textBefore, pw.picker->text()))
                trouble = "moving changed " + textBefore.toStdString() + " to " + pw.picker->text().toStdString();
        }
        if (!trouble.empty()) {
            ++failures;
            ADD_FAILURE() << "way " << way << " over " << shown.toString(QStringLiteral("dd.MM.yyyy")).toStdString()
                          << ", keys \"" << typed.toStdString() << "\": " << trouble;
        }
        pw.before->setFocus();
        QCoreApplication::processEvents();
    }
}

// A part edited at the caret, then left by Tab, a separator or Right; a
// part typed again after Shift+Tab or Left; parts typed one after another
// with no separator; and the sequences the random keys below found: the
// picker shows a date, and the key that ends the typing sets that date (or,
// where it shows none, a box says why). Each row: the way in, the date
// shown, the keys ('⌃v' pastes "2"), the picker as the trader sees it after
// them, then the date once Enter (or the keyboard having left) ends the
// typing, with any box.
TEST(DesktopKeys, WhatAPickerShowsAfterEditsAndMovesIsWhatItSets)
{
    struct Row {
        Way way;
        QDate shown;
        const char *keys;
        const char *seen, *read;
    };
    const QDate march15(2027, 3, 15), march16(2027, 3, 16), june11(2027, 6, 11), june16(2027, 6, 16);
    const Row rows[] = {
        // a digit deleted or replaced at the caret, then Tab, a separator or Right
        {Way::DayByTab, march15, "⇱⌦", "|5.03.2027", "05.03.2027"},
        {Way::DayByTab, march15, "⇱⌦⇥", "05.[03].2027", "05.03.2027"},
        {Way::DayByTab, march15, "⇱⌦.", "05.[03].2027", "05.03.2027"},
        {Way::DayByTab, march15, "⇱⌦→", "05.[03].2027", "05.03.2027"},
        {Way::DayByTab, march15, "⇱⌦⇥⇥⇥", "<after>", "05.03.2027"},
        {Way::YearByShiftTab, march15, "⇱⌦⇥⇥⇥", "<after>", "05.03.2027"},
        {Way::DayByTab, march16, "⇱→⌫2⇥04", "26.04.[2027]", "26.04.2027"},
        {Way::DayByTab, march16, "⇱⌦→04", "06.04.[2027]", "06.04.2027"},
        {Way::DayByTab, march16, "⇱⌦⌃v⇥04", "26.04.[2027]", "26.04.2027"},
        {Way::DayByTab, march16, "⇱⌦0⇥", "06.[03].2027", "06.03.2027"},
        {Way::DayByTab, march16, "⇱→⌫.", "06.[03].2027", "06.03.2027"},
        {Way::YearByShiftTab, march16, "⇲⌫⇥", "<after>", "16.03.2027 | Дата \"16.03.202\" введена неверно: год набирают двумя или четырьмя цифрами."},
        // a digit or a paste over a selection inside a part takes its place;
        // a part selected whole starts anew
        {Way::DayByTab, march16, "⇱⇧→2⇥04", "26.04.[2027]", "26.04.2027"},
        {Way::DayByTab, march16, "⇱⇧→⌃v⇥04", "26.04.[2027]", "26.04.2027"},
        {Way::DayByTab, march16, "⇱→⇧→5", "15.[03].2027", "15.03.2027"},
        {Way::DayByTab, march16, "⇲⇧←⇧←30", "16.03.2030|", "16.03.2030"},
        {Way::DayByTab, march16, "⇱⇧→⇧→2⇥04", "02.04.[2027]", "02.04.2027"},
        // the arrows: with the caret in the date shown they move it; in a part
        // half typed they end the typing, the part written out, and go on
        {Way::DayByTab, march16, "⇱→", "1|6.03.2027", "16.03.2027"},
        {Way::DayByTab, march16, "⇱⌦←", "[06].03.2027", "06.03.2027"},
        {Way::DayByTab, march16, "⇱→⌫→", "06.[03].2027", "06.03.2027"},
        {Way::MonthByTab, march16, "1←", "[16].01.2027", "16.01.2027"},
        {Way::YearByShiftTab, march16, "⇲⌫←", "[16].03.2027", "16.03.2027 | Дата \"16.03.202\" введена неверно: год набирают двумя или четырьмя цифрами."},
        // a part emptied by Backspace in the middle of a typing shows the
        // picker's digits again
        {Way::DayByTab, june16, "150⌫", "15.[06].2027", "15.06.2027"},
        {Way::DayByTab, june16, "15⇥⇥2⌫", "15.06.[2027]", "15.06.2027"},
        // the field's own cut is read as it is made, the caret where it was:
        // the next key edits what it left, however soon it comes
        {Way::DayByTab, june16, "⇱→⇧→⌃x5", "15.[06].2027", "15.06.2027"},
        {Way::DayByTab, june16, "⇲⇧←⌃x8", "16.06.2028|", "16.06.2028"},
        {Way::DayByTab, june16, "⇲←⇧←⌃x3", "16.06.2037|", "16.06.2037"},
        // Ctrl+Shift+Left selects the day rather than leaving the picker
        {Way::DayByTab, june16, "⇱→→⌃⇧←⌦", "[16].06.2027", "16.06.2027"},
        {Way::DayByTab, june16, "⇱→→⌃⇧←2", "2|.06.2027", "02.06.2027"},
        // a part typed again after Shift+Tab or Left
        {Way::DayByTab, june11, "17⇥03⇤18⇥⇥2027⇥", "<after>", "18.03.2027"},
        {Way::DayByTab, june11, "5⇥←11.4.2027⇥", "<after>", "11.04.2027"},
        {Way::YearByShiftTab, june11, "2027⇤03⇤15", "15.[03].2027", "15.03.2027"},
        // parts typed one after another, no separator
        {Way::DayByTab, june16, "1532027", "15.03.[2027]", "15.03.2027"},
        {Way::DayByTab, june16, "532027", "05.03.[2027]", "05.03.2027"},
        {Way::DayByTab, june16, "15327", "15.03.27|", "15.03.2027"},
        {Way::DayByTab, june16, "07253910", "07.02.53910|", "16.06.2027 | Дата \"07.02.53910\" введена неверно: 8 цифр подряд не делятся на день, месяц и год."},
        {Way::YearByShiftTab, march15, "5.9", "15.03.5.9|", "15.03.2027 | Дата \"15.03.5.9\" введена неверно: после года частей нет."},
        {Way::MonthByTab, march15, "31.2", "15.03.1.2|", "15.03.2027 | Дата \"15.03.1.2\" введена неверно: после года частей нет."},
        {Way::MonthByTab, march15, "5.3.2027", "05.03.[2027]", "05.03.2027"},
        {Way::MonthByTab, march15, "05032027", "05.03.[2027]", "05.03.2027"},
        {Way::YearByShiftTab, march15, "050327", "05.03.27|", "05.03.2027"},
        // found by the random keys
        {Way::DayByTab, june16, "11⌦330", "11.03.30|", "11.03.2030"},
        {Way::YearByShiftTab, QDate(2026, 6, 16), "24⌫4⌦7545⇤", "16.[06].247545", "16.06.2026 | Дата \"16.06.247545\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {Way::DayByTab, june16, "5751⇤27113", "05.02.[7113]", "05.02.7113"},
        {Way::DayByTab, QDate(2028, 2, 29), "02027", "02.02.7|", "02.02.2027"},
        {Way::DayByTab, QDate(2027, 1, 31), "40700", "04.07.00|", "04.07.2000"},
        {Way::DayByTab, june16, "⇲⌫42⇤29", "16.02.9|", "16.02.2029"},
        {Way::YearByShiftTab, QDate(2027, 1, 31), "5⌃→44⌃→77⌃←0", "0|.01.2027", "31.01.2027 | Дата \"31.01.54477\" введена неверно: год набирают двумя или четырьмя цифрами. | Дата \"00.01.2027\" введена неверно: дня 0 нет."},
        // the 29th of February with one digit of a year: the nearest year
        // ending so has none (the random test's own reading once took it for a date)
        {Way::YearByShiftTab, QDate(2028, 2, 29), "9", "29.02.9|", "29.02.2028 | Дата \"29.02.2029\" введена неверно: такого дня нет."},
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("2"));
    PickerWindow pw;
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(wayName(row.way)) + " over " +
                     row.shown.toString(QStringLiteral("dd.MM.yyyy")).toStdString() + ", \"" + row.keys + "\"");
        testsupport::BoxRecorder boxes;
        pw.set({}, {}, row.shown);
        ASSERT_NO_FATAL_FAILURE(enterPicker(pw, row.way));
        testsupport::typeKeys(QString::fromUtf8(row.keys));
        EXPECT_EQ(seenIn(pw), row.seen);
        EXPECT_EQ(readByEnter(pw.picker, boxes), row.read);
        pw.before->setFocus();
        QCoreApplication::processEvents();
    }
}

// The keys that erase a line or a word elsewhere (Ctrl+U, Ctrl+K,
// Ctrl+Shift+Backspace, Ctrl+Shift+Delete, Ctrl+Backspace, Ctrl+Delete, cut),
// pressed with the caret anywhere in a picker, over a digit selected, or in
// the middle of a typing, leave no part of it empty: the picker shows a date,
// and Enter sets the date it shows. (Under X the picker's own Ctrl+U clears
// the part at the caret, its field's signals silent; the suite runs this
// under an X server of its own too.)
TEST(DesktopKeys, NoKeyLeavesAPartOfAPickerEmpty)
{
    const QKeyCombination keys[] = {
        Qt::ControlModifier | Qt::Key_U,
        Qt::ControlModifier | Qt::Key_K,
        Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Backspace,
        Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Delete,
        Qt::ControlModifier | Qt::Key_Backspace,
        Qt::ControlModifier | Qt::Key_Delete,
        Qt::ControlModifier | Qt::Key_X,
        Qt::ShiftModifier | Qt::Key_Delete,
    };
    // where the keyboard stands: the caret after Home and that many Right,
    // a digit selected there, a typing begun
    std::vector<std::string> befores;
    for (int right = 0; right <= 10; ++right) {
        std::string marks = "⇱";
        for (int i = 0; i < right; ++i)
            marks += "→";
        befores.push_back(marks);
        if (right < 10)
            befores.push_back(marks + "⇧→");
    }
    for (const char *typing : {"", "2", "15", "15⇥", "2028"})
        befores.emplace_back(typing);
    static const QRegularExpression aDate(QStringLiteral("^\\d{1,2}\\.\\d{1,2}\\.\\d{1,4}$"));
    PickerWindow pw;
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    const QDate shown(2026, 3, 15);
    for (const std::string &before : befores) {
        for (const QKeyCombination key : keys) {
            SCOPED_TRACE("\"" + before + "\", then " + QKeySequence(key).toString().toStdString());
            testsupport::BoxRecorder boxes;
            pw.set({}, {}, shown);
            pw.before->setFocus();
            QTest::keyClick(pw.before, Qt::Key_Tab);
            testsupport::typeKeys(QString::fromStdString(before));
            QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
            QCoreApplication::processEvents();
            ASSERT_EQ(QApplication::focusWidget(), pw.picker) << seenIn(pw);
            const QString text = pw.picker->text();
            EXPECT_TRUE(aDate.match(text).hasMatch()) << seenIn(pw);
            QTest::keyClick(pw.picker, Qt::Key_Return);
            QCoreApplication::processEvents();
            const ShownDate was = readShown(text);
            EXPECT_TRUE(names(was, pw.picker->date()) || (!was.date && !boxes.boxes.empty()))
                << "showed " << text.toStdString() << ", set " << rowDate(pw.picker);
            pw.before->setFocus();
            QCoreApplication::processEvents();
        }
    }
}

// Tab and Shift+Tab between a date's parts step from the part typed last:
// the Tab after a part that ended by itself (or by a separator) adds no
// second step, Shift+Tab goes to the part before the one typed last, and
// with nothing typed in a part Tab goes on or out; Right and Left over a
// part selected whole go to the next or previous part. Each row: the way in,
// the keys, then the picker's date once the typing has ended (Enter where
// the keyboard is still in the picker) and where the keyboard is.
TEST(DesktopKeys, TabBetweenAPickersPartsStepsFromThePartTypedLast)
{
    struct Row {
        Way way;
        const char *keys;
        QDate expected;
        const char *where;  // "picker", "before" or "after"
        bool blank = false; // the picker shows no date
    };
    const int year = QDate::currentDate().year();
    const Row rows[] = {
        {Way::DayByTab, "20⇥7⇥2027", QDate(2027, 7, 20), "picker"},
        {Way::DayByTab, "17⇥03⇥2027", QDate(2027, 3, 17), "picker"},
        {Way::DayByTab, "5⇥3⇥2011", QDate(2011, 3, 5), "picker"},
        {Way::DayByTab, "3⇥03⇥2027", QDate(2027, 3, 3), "picker"},
        {Way::DayByTab, "15⇥03⇥⇥", QDate(2027, 3, 15), "after"},
        {Way::DayByTab, "15⇥⇥2028", QDate(2028, 1, 15), "picker"},
        {Way::DayByTab, "15⇥⇥⇥", QDate(2027, 1, 15), "after"},
        {Way::DayByTab, "1⇥5", QDate(2027, 5, 1), "picker"},
        {Way::DayByTab, "3.⇥4", QDate(2027, 4, 3), "picker"},
        {Way::DayByTab, "15⇤", QDate(2027, 1, 15), "before"},
        {Way::DayByTab, "5→3", QDate(2023, 1, 5), "picker"},
        {Way::DayByTab, "5→→3", QDate(2023, 1, 5), "picker"},
        {Way::DayByTab, "15←3", QDate(2027, 1, 3), "picker"},
        {Way::MonthByTab, "3⇥2028", QDate(2028, 3, 30), "picker"},
        {Way::MonthByTab, "12⇥⇥", QDate(2027, 12, 30), "after"},
        {Way::MonthByTab, "1⇥⇥", QDate(2027, 1, 30), "after"},
        {Way::MonthByTab, "3⇤15", QDate(2027, 3, 15), "picker"},
        {Way::MonthByRight, "4.27", QDate(2027, 4, 30), "picker"},
        {Way::YearByShiftTab, "2027⇤03⇤15", QDate(2027, 3, 15), "picker"},
        {Way::YearByShiftTab, "2027⇤3⇤5", QDate(2027, 3, 5), "picker"},
        {Way::YearByShiftTab, "28⇤⇤", QDate(2028, 1, 30), "picker"},
        {Way::YearByShiftTab, "2028⇤⇤⇤", QDate(2028, 1, 30), "before"},
        {Way::YearByShiftTab, "2028⇥", QDate(2028, 1, 30), "after"},
        {Way::YearByShiftTab, "2028←3", QDate(2028, 3, 30), "picker"},
        // a blank picker: the parts not typed are today's
        {Way::DayByTab, "15⇥03⇥⇥", QDate(year, 3, 15), "after", true},
        {Way::YearByShiftTab, "1⇥⇥⇥", QDate(year, QDate::currentDate().month(), 1), "after", true},
    };
    PickerWindow pw;
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(wayName(row.way)) + ", \"" + row.keys + "\"");
        testsupport::BoxRecorder boxes;
        pw.set({}, {}, QDate(2027, 1, 30));
        pw.picker->setSpecialValueText(row.blank ? QStringLiteral(" ") : QString());
        if (row.blank)
            pw.picker->setDate(pw.picker->minimumDate());
        if (row.blank) {
            QWidget *from = row.way == Way::DayByTab ? pw.before : pw.after;
            from->setFocus();
            QTest::keyClick(from, Qt::Key_Tab, row.way == Way::DayByTab ? Qt::NoModifier : Qt::ShiftModifier);
        } else {
            ASSERT_NO_FATAL_FAILURE(enterPicker(pw, row.way));
            ASSERT_EQ(pw.picker->currentSection(), partOf(row.way));
        }
        ASSERT_EQ(QApplication::focusWidget(), pw.picker);
        testsupport::typeKeys(QString::fromUtf8(row.keys));
        const std::string where = seenIn(pw);
        if (QApplication::focusWidget() == pw.picker)
            QTest::keyClick(pw.picker, Qt::Key_Return);
        EXPECT_EQ(pw.picker->date(), row.expected) << pw.picker->text().toStdString();
        EXPECT_EQ(where.front() == '<' ? where : std::string("picker"), std::string(row.where) == "picker"
                                                                            ? std::string("picker")
                                                                            : "<" + std::string(row.where) + ">");
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "");
        pw.before->setFocus();
    }
}

// The picker's text is what the next key edits: a part mended by the picker's
// own keys (Backspace, Delete) goes on from its text at its cursor, and
// Backspace and Delete edit what is typed; a part entered with its text
// intact starts anew with the first digit.
TEST(DesktopKeys, TheNextKeyEditsThePickersText)
{
    struct Case {
        const char *name;
        QDate shown;
        std::vector<Qt::Key> keys; // before the digits
        const char *mended;        // the picker's text after them
        const char *typed;         // then typed ('<' Backspace, '>' Delete)
        const char *showing;       // the text after the typing
        QDate expected;            // after Enter
    };
    const QDate june(2027, 6, 16), leap(2032, 2, 29);
    const Case cases[] = {
        {"a day's digit mended", june, {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_Backspace}, "1.06.2027", "5", "15.06.2027", QDate(2027, 6, 15)},
        {"a day's first digit mended", june, {Qt::Key_Home, Qt::Key_Right, Qt::Key_Backspace}, "6.06.2027", "2", "26.06.2027", QDate(2027, 6, 26)},
        {"a day's digit deleted", june, {Qt::Key_Home, Qt::Key_Delete}, "6.06.2027", "2", "26.06.2027", QDate(2027, 6, 26)},
        {"a year's digit mended", leap, {Qt::Key_End, Qt::Key_Backspace}, "29.02.203", "2", "29.02.2032", leap},
        {"a year's digit mended, another typed", leap, {Qt::Key_End, Qt::Key_Backspace}, "29.02.203", "6", "29.02.2036", QDate(2036, 2, 29)},
        // the day whole again: the keyboard on the month, where Delete finds nothing
        {"Backspace and Delete in what is typed", june, {Qt::Key_Home, Qt::Key_Right, Qt::Key_Backspace}, "6.06.2027", "1>5", "16.05.2027", QDate(2027, 5, 16)},
        {"Backspace in a mended part", june, {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_Backspace}, "1.06.2027", "<2", "2.06.2027", QDate(2027, 6, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::BoxRecorder boxes;
        PickerWindow pw;
        pw.set({}, {}, c.shown);
        ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
        pw.before->setFocus();
        QTest::keyClick(pw.before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), pw.picker);
        for (const Qt::Key k : c.keys)
            QTest::keyClick(pw.picker, k);
        EXPECT_EQ(pw.picker->text().toStdString(), c.mended);
        for (const char *t = c.typed; *t; ++t) {
            if (*t == '<')
                QTest::keyClick(pw.picker, Qt::Key_Backspace);
            else if (*t == '>')
                QTest::keyClick(pw.picker, Qt::Key_Delete);
            else
                QTest::keyClick(pw.picker, *t);
        }
        EXPECT_EQ(pw.picker->text().toStdString(), c.showing);
        QTest::keyClick(pw.picker, Qt::Key_Return);
        EXPECT_EQ(pw.picker->date(), c.expected);
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "");
    }
    // a part entered with its text intact starts anew, also by a click on
    // its second digit
    testsupport::BoxRecorder boxes;
    PickerWindow pw;
    pw.set({}, {}, june);
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    pw.before->setFocus();
    clickOnCharacter(pw.picker, 1);
    ASSERT_EQ(pw.picker->currentSection(), QDateTimeEdit::DaySection);
    QTest::keyClicks(pw.picker, QStringLiteral("2"));
    EXPECT_EQ(pw.picker->text(), QStringLiteral("2.06.2027"));
    QTest::keyClick(pw.picker, Qt::Key_Return);
    EXPECT_EQ(pw.picker->date(), QDate(2027, 6, 2));
    EXPECT_TRUE(boxes.boxes.empty());
}

// A letter typed into a picker is no part of the date: it is ignored and the
// typing goes on, with no box and no key lost; so is a digit of another
// script. The period and comma keys under a Russian layout ("ю", "б")
// separate the parts, as '.' and ',' do.
TEST(DesktopKeys, ALetterTypedIntoAPickerIsIgnored)
{
    struct Case {
        const char *name;
        bool fromYear;
        const char *typed;
        QDate expected;
        QDate first = {}; // the picker's earliest date, none when invalid
    };
    const Case cases[] = {
        {"a Latin letter in the day", false, "1x5", QDate(2027, 6, 15)},
        {"the period key under a Russian layout", false, "05ю03ю2027", QDate(2027, 3, 5)},
        {"the period key, a picker from its date on", false, "05ю03ю2028", QDate(2028, 3, 5), QDate(2027, 6, 16)},
        {"one-digit parts and Russian letters", false, "5ю3ю2027", QDate(2027, 3, 5)},
        {"the comma key under a Russian layout", false, "5б3б27", QDate(2027, 3, 5)},
        // read without the separators these would be other dates: 11.02.027
        // (refused) and 12.02.027
        {"the comma key between one-digit parts", false, "1б1б2027", QDate(2027, 1, 1)},
        {"the period key between one-digit parts", false, "1ю2ю2027", QDate(2027, 2, 1)},
        {"from the year", true, "05ю03ю2027", QDate(2027, 3, 5)},
        {"a capital letter in the year", true, "20Ж30", QDate(2030, 6, 16)},
        // were Shift with a letter to end the typing, "2" and "030" would be
        // two typings, the second refused
        {"a capital letter after the year's first digit", true, "2Ж030", QDate(2030, 6, 16)},
        // a date's digits are 0-9 alone: those of other scripts are ignored
        // as letters are, never read as a zero
        {"an Arabic-Indic digit in the day", false, "1٣5", QDate(2027, 6, 15)},
        {"full-width digits in the year", true, "２０30", QDate(2030, 6, 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::BoxRecorder boxes;
        PickerWindow pw;
        pw.set(c.first, {}, QDate(2027, 6, 16));
        ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
        QWidget *from = c.fromYear ? static_cast<QWidget *>(pw.after) : pw.before;
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Tab, c.fromYear ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_EQ(QApplication::focusWidget(), pw.picker);
        for (const QChar ch : QString::fromUtf8(c.typed)) {
            // a key as the keyboard gives it: its code and its text
            const Qt::Key code = ch.isDigit() ? Qt::Key(Qt::Key_0 + ch.digitValue()) : Qt::Key(ch.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Click, pw.picker, code, QString(ch),
                                ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        }
        if (QApplication::focusWidget() == pw.picker && pw.picker->date() != c.expected)
            QTest::keyClick(pw.picker, Qt::Key_Return);
        EXPECT_EQ(pw.picker->date(), c.expected) << pw.picker->text().toStdString();
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "");
        EXPECT_EQ(QApplication::focusWidget(), pw.picker);
    }
}

// A dialog cancelled while a date is half typed, whatever cancels it (a click
// on its cancel button however the dialog builds and wires it, the button's
// mnemonic, Esc, the window's close button), cancels quietly: no box, and
// the picker keeps its date.
TEST(DesktopKeys, CancelCancelsAHalfTypedDateQuietly)
{
    enum How { ClickRowCancel,
               ClickBoxCancel,
               ClickCancelDoneByHand,
               Mnemonic,
               LatinMnemonic,
               Esc,
               CloseButton };
    struct Case {
        const char *name;
        How how;
    };
    const Case cases[] = {
        {"a click on the row's \"Отмена\" wired to reject", ClickRowCancel},
        {"a click on a button box's Cancel", ClickBoxCancel},
        {"a click on \"Cancel\" that ends the dialog by hand", ClickCancelDoneByHand},
        {"Alt+О of \"&Отмена\"", Mnemonic},
        {"Alt+C of \"&Cancel\"", LatinMnemonic},
        {"Esc", Esc},
        {"the window's close button", CloseButton},
    };
    const QDate february(2027, 2, 25);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::BoxRecorder boxes;
        QDialog d;
        auto *lay = new QVBoxLayout(&d);
        auto *before = new QLineEdit(&d);
        auto *picker = new QDateEdit(february, &d);
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        picker->setCalendarPopup(true);
        lay->addWidget(before);
        lay->addWidget(picker);
        QAbstractButton *cancel = nullptr;
        int okClicks = 0;
        if (c.how == ClickBoxCancel) {
            auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
            QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] { ++okClicks; });
            QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
            cancel = box->button(QDialogButtonBox::Cancel);
            lay->addWidget(box);
        } else {
            QPushButton *ok = nullptr, *button = nullptr;
            const QString caption = c.how == Mnemonic                ? QStringLiteral("&Отмена")
                                    : c.how == LatinMnemonic         ? QStringLiteral("&Cancel")
                                    : c.how == ClickCancelDoneByHand ? QStringLiteral("Cancel")
                                                                     : QStringLiteral("Отмена");
            lay->addLayout(platform::DialogButtonRow(&d, QStringLiteral("ОК"), caption, ok, button,
                                                     QStringLiteral("BBOk"), QStringLiteral("BBCn")));
            QObject::connect(ok, &QPushButton::clicked, &d, [&] { ++okClicks; });
            if (c.how == ClickCancelDoneByHand)
                QObject::connect(button, &QPushButton::clicked, &d, [&d] { d.done(QDialog::Rejected); });
            else
                QObject::connect(button, &QPushButton::clicked, &d, &QDialog::reject);
            cancel = button;
        }
        ASSERT_NO_FATAL_FAILURE(showActive(d));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), picker);
        QTest::keyClicks(picker, QStringLiteral("30")); // no such day in February, not yet told
        switch (c.how) {
        case Mnemonic:
            QTest::sendKeyEvent(QTest::Click, picker, Qt::Key(QChar(u'О').unicode()), QStringLiteral("о"),
                                Qt::AltModifier);
            break;
        case LatinMnemonic: QTest::keyClick(picker, Qt::Key_C, Qt::AltModifier); break;
        case Esc: QTest::keyClick(picker, Qt::Key_Escape); break;
        case CloseButton: d.close(); break;
        default: QTest::mouseClick(cancel, Qt::LeftButton); break;
        }
        QTRY_VERIFY(!d.isVisible()); // a mnemonic presses its button a moment later
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(okClicks, 0);
        EXPECT_EQ(picker->date(), february);
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "");
    }
}

// Ctrl+Z in a date picker takes back the typing (the picker's date as before
// it), and right after a typed date was set gives back the date it replaced,
// until the picker's window hides; no shortcut of the window takes the key
// meanwhile. A time picker keeps the undo of its own typing.
TEST(DesktopKeys, CtrlZTakesBackTheTypingAndTheDateItSet)
{
    testsupport::BoxRecorder boxes;
    PickerWindow pw;
    pw.set({}, {}, QDate(2027, 6, 16));
    auto *time = new QTimeEdit(QTime(10, 0), &pw.w);
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    pw.w.layout()->addWidget(time);
    auto *undoAction = new QAction(&pw.w);
    undoAction->setShortcut(QKeySequence::Undo);
    pw.w.addAction(undoAction);
    int undoRuns = 0;
    QObject::connect(undoAction, &QAction::triggered, [&undoRuns] { ++undoRuns; });
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    pw.before->setFocus();
    QTest::keyClick(pw.before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), pw.picker);

    // during the typing: the picker's date as before it
    QTest::keyClicks(pw.picker, QStringLiteral("5.3"));
    EXPECT_EQ(pw.picker->text(), QStringLiteral("05.03.2027"));
    QTest::keyClick(pw.picker, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pw.picker->text(), QStringLiteral("16.06.2027"));
    EXPECT_EQ(pw.picker->date(), QDate(2027, 6, 16));
    QTest::keyClick(pw.picker, Qt::Key_Return); // nothing typed is left to set
    EXPECT_EQ(pw.picker->date(), QDate(2027, 6, 16));

    // a typed date set, then Ctrl+Z: the date it replaced
    QTest::keyClicks(pw.picker, QStringLiteral("5.3.2027"));
    ASSERT_EQ(pw.picker->date(), QDate(2027, 3, 5));
    QTest::keyClick(pw.picker, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pw.picker->date(), QDate(2027, 6, 16));
    EXPECT_EQ(pw.picker->text(), QStringLiteral("16.06.2027"));
    // also once the keyboard has been elsewhere and come back
    QTest::keyClicks(pw.picker, QStringLiteral("20.12.2027"));
    ASSERT_EQ(pw.picker->date(), QDate(2027, 12, 20));
    pw.before->setFocus();
    QTest::keyClick(pw.before, Qt::Key_Tab);
    QTest::keyClick(pw.picker, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pw.picker->date(), QDate(2027, 6, 16));
    EXPECT_EQ(undoRuns, 0);
    EXPECT_EQ(QApplication::focusWidget(), pw.picker);
    // not once its window has gone: a dialog cancelled with a typed date,
    // kept and shown again, has nothing to give back
    QTest::keyClicks(pw.picker, QStringLiteral("13032027"));
    ASSERT_EQ(pw.picker->date(), QDate(2027, 3, 13));
    pw.w.hide();
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    pw.picker->setFocus();
    QTest::keyClick(pw.picker, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pw.picker->date(), QDate(2027, 3, 13));
    EXPECT_EQ(pw.picker->text(), QStringLiteral("13.03.2027"));
    EXPECT_EQ(undoRuns, 0);

    // the time picker's own typing and undo
    time->setFocus();
    time->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(time, QStringLiteral("12"));
    EXPECT_EQ(time->text(), QStringLiteral("12:00"));
    QTest::keyClick(time, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(time->text(), QStringLiteral("10:00"));
    EXPECT_TRUE(boxes.boxes.empty());
}

// The typing ends unread when its window hides: no box for a date never
// finished, and the picker keeps its date.
TEST(DesktopKeys, AWindowHiddenInTheMiddleOfATypingEndsItUnread)
{
    testsupport::BoxRecorder boxes;
    PickerWindow pw;
    pw.set({}, {}, QDate(2027, 2, 25));
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    pw.before->setFocus();
    QTest::keyClick(pw.before, Qt::Key_Tab);
    QTest::keyClicks(pw.picker, QStringLiteral("30")); // no such day in February
    pw.w.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(pw.picker->date(), QDate(2027, 2, 25));
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    EXPECT_EQ(pw.picker->text(), QStringLiteral("25.02.2027"));
    // the next date typed is a typing of its own, not the rest of that one
    QApplication::setActiveWindow(&pw.w); // a window shown again is not made active by itself here
    pw.picker->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), pw.picker);
    testsupport::typeKeys(QStringLiteral("01.02.2027"));
    EXPECT_EQ(pw.picker->date(), QDate(2027, 2, 1)) << pw.picker->text().toStdString();
    EXPECT_TRUE(boxes.boxes.empty());
}

// A date typed stands before the keyboard moves on: what the picker's date
// changes in its window (a field it enables) is there for the Tab that
// leaves it, and the control the keyboard goes to sees the new date.
TEST(DesktopKeys, ADateTypedIsSetBeforeTabTakesTheKeyboardOn)
{
    testsupport::BoxRecorder boxes;
    PickerWindow pw;
    auto *middle = new QLineEdit(&pw.w); // open only for a date of 2028
    static_cast<QVBoxLayout *>(pw.w.layout())->insertWidget(2, middle);
    QWidget::setTabOrder(pw.picker, middle);
    QWidget::setTabOrder(middle, pw.after);
    QObject::connect(pw.picker, &QDateTimeEdit::dateChanged, middle,
                     [middle](const QDate &d) { middle->setEnabled(d.year() == 2028); });
    pw.set({}, {}, QDate(2027, 2, 25));
    middle->setEnabled(false);
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    QDate seen;
    struct Watch : QObject {
        std::function<void()> onFocus;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::FocusIn)
                onFocus();
            return false;
        }
    } watch;
    watch.onFocus = [&] { seen = pw.picker->date(); };
    middle->installEventFilter(&watch);
    pw.before->setFocus();
    QTest::keyClick(pw.before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), pw.picker);
    testsupport::typeKeys(QStringLiteral("3.1⇥28⇥")); // the year half typed, then out
    EXPECT_EQ(QApplication::focusWidget(), middle);
    EXPECT_EQ(seen, QDate(2028, 1, 3));
    EXPECT_EQ(pw.picker->date(), QDate(2028, 1, 3));
    EXPECT_TRUE(boxes.boxes.empty());
    middle->removeEventFilter(&watch);
}

// Paste (Ctrl+V, Shift+Insert) types the clipboard's text into the picker,
// the blanks around it dropped, letters ignored, from the part the keyboard
// stands in, also where the window has a Paste shortcut of its own; a text
// with digits of another script is refused whole.
TEST(DesktopKeys, PasteTypesTheClipboardsText)
{
    struct Case {
        const char *name;
        Way way;
        const char *clipboard;
        QDate expected; // once the typing has ended
        const char *box = "";
        bool blank = false;
        bool shiftInsert = false;
    };
    const Case cases[] = {
        {"a whole date with blanks around it", Way::DayByTab, " 05.03.2027 \n", QDate(2027, 3, 5)},
        {"a whole date by Shift+Insert", Way::YearByShiftTab, "05032027", QDate(2027, 3, 5), "", false, true},
        {"over the month", Way::MonthByTab, "3", QDate(2027, 3, 16)},
        {"over the month, blanks around", Way::MonthByClickOnSecondDigit, " 12 ", QDate(2027, 12, 16)},
        {"over the year", Way::YearByShiftTab, "2030", QDate(2030, 6, 16)},
        {"a date with a word in it", Way::DayByTab, "дата 5ю3ю2027", QDate(2027, 3, 5)},
        {"no date at all", Way::DayByTab, "abc", QDate(2027, 6, 16)},
        {"a day that is none", Way::DayByTab, "32.01.2027 15", QDate(2027, 6, 16),
         "Дата \"32.01.2027\" введена неверно: дня 32 нет."},
        {"into a blank picker", Way::DayByTab, "05.03.2027", QDate(2027, 3, 5), "", true},
        // digits of another script: refused whole, as a number field refuses
        // them (without them "1５.03.2027" would be the 1st)
        {"Arabic-Indic digits", Way::DayByTab, "١٥.٠٣.٢٠٢٧", QDate(2027, 6, 16)},
        {"a full-width digit in a date", Way::DayByTab, "1５.03.2027", QDate(2027, 6, 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::BoxRecorder boxes;
        PickerWindow pw;
        auto *pasteAction = new QAction(&pw.w);
        pasteAction->setShortcuts(QKeySequence::Paste);
        pw.w.addAction(pasteAction);
        int pasteRuns = 0;
        QObject::connect(pasteAction, &QAction::triggered, [&pasteRuns] { ++pasteRuns; });
        pw.set({}, {}, QDate(2027, 6, 16));
        if (c.blank) {
            pw.picker->setSpecialValueText(QStringLiteral(" "));
            pw.picker->setDate(pw.picker->minimumDate());
        }
        ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
        ASSERT_NO_FATAL_FAILURE(enterPicker(pw, c.way));
        ASSERT_EQ(QApplication::focusWidget(), pw.picker);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        if (c.shiftInsert)
            QTest::keyClick(pw.picker, Qt::Key_Insert, Qt::ShiftModifier);
        else
            QTest::keyClick(pw.picker, Qt::Key_V, Qt::ControlModifier);
        if (QApplication::focusWidget() == pw.picker && boxes.boxes.empty())
            QTest::keyClick(pw.picker, Qt::Key_Return);
        EXPECT_EQ(pw.picker->date(), c.expected) << pw.picker->text().toStdString();
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), c.box);
        EXPECT_EQ(pasteRuns, 0);
    }
}

// A picker that shows no date steps from today: Up, Down, PgUp, PgDn and
// the wheel show today's date first, never a date of its blank's year; its
// calendar opens on this month with today marked, the picker blank until a
// day is chosen (Esc leaves it blank, Enter takes the day marked).
TEST(DesktopKeys, ABlankPickerStepsFromToday)
{
    testsupport::BoxRecorder boxes;
    PickerWindow pw;
    pw.picker->setSpecialValueText(QStringLiteral(" "));
    const QDate today = QDate::currentDate();
    const auto blank = [&pw] {
        pw.picker->setDate(pw.picker->minimumDate());
        pw.before->setFocus();
        QTest::keyClick(pw.before, Qt::Key_Tab);
        return QApplication::focusWidget() == pw.picker;
    };
    ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        ASSERT_TRUE(blank());
        QTest::keyClick(pw.picker, key);
        EXPECT_EQ(pw.picker->date(), today);
        QTest::keyClick(pw.picker, key); // the next step goes on from today
        EXPECT_EQ(qAbs(pw.picker->date().daysTo(today)) <= 10, true) << pw.picker->text().toStdString();
    }
    for (const int delta : {120, -120}) {
        SCOPED_TRACE(delta);
        ASSERT_TRUE(blank());
        const QPointF at(pw.picker->width() / 2.0, pw.picker->height() / 2.0);
        QWheelEvent wheel(at, pw.picker->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(pw.picker, &wheel);
        EXPECT_EQ(pw.picker->date(), today);
    }
    // the calendar: this month, today marked, the picker blank meanwhile
    ASSERT_TRUE(blank());
    QTest::keyClick(pw.picker, Qt::Key_F4);
    QCalendarWidget *calendar = pw.picker->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    QTRY_VERIFY(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), today);
    EXPECT_EQ(calendar->yearShown(), today.year());
    EXPECT_EQ(calendar->monthShown(), today.month());
    EXPECT_EQ(pw.picker->date(), pw.picker->minimumDate());
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Escape);
    QTRY_VERIFY(!calendar->isVisible());
    EXPECT_EQ(pw.picker->date(), pw.picker->minimumDate());
    QTest::keyClick(pw.picker, Qt::Key_F4);
    QTRY_VERIFY(calendar->isVisible());
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
    QTRY_VERIFY(!calendar->isVisible());
    EXPECT_EQ(pw.picker->date(), today);
    // the arrows move the calendar's day; the picker stays blank until a
    // day is taken (Enter), and Esc leaves it blank
    for (const bool take : {false, true}) {
        SCOPED_TRACE(take ? "taken" : "left by Esc");
        ASSERT_TRUE(blank());
        QTest::keyClick(pw.picker, Qt::Key_F4);
        QTRY_VERIFY(calendar->isVisible());
        QWidget *days = calendar->focusWidget() ? calendar->focusWidget() : calendar;
        QTest::keyClick(days, Qt::Key_Left);
        EXPECT_EQ(calendar->selectedDate(), today.addDays(-1));
        EXPECT_EQ(pw.picker->date(), pw.picker->minimumDate());
        EXPECT_EQ(pw.picker->text().trimmed().toStdString(), "");
        QTest::keyClick(days, take ? Qt::Key_Return : Qt::Key_Escape);
        QTRY_VERIFY(!calendar->isVisible());
        EXPECT_EQ(pw.picker->date(), take ? today.addDays(-1) : pw.picker->minimumDate());
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// No key leaves a part of a picker empty while the picker keeps a date:
// Backspace or Delete over everything, or over a part selected whole, cut
// and a word erased show the picker's date again, and the date read is
// the date shown. Backspace or Delete inside a part edit it at the caret or
// over what is selected in it.
TEST(DesktopKeys, ErasingAPickersTextShowsTheDateItKeeps)
{
    struct Case {
        const char *name;
        const char *before; // typeKeys' marks, from the day selected
        std::vector<QKeyCombination> keys;
        const char *shown; // the picker's text after them
        const char *typed; // then typed
        QDate expected;    // after Enter
        bool blank = false;
    };
    const QKeyCombination ctrlA(Qt::ControlModifier, Qt::Key_A), del(Qt::Key_Delete), back(Qt::Key_Backspace);
    const QKeyCombination cut(Qt::ControlModifier, Qt::Key_X), wordBack(Qt::ControlModifier, Qt::Key_Backspace);
    const QKeyCombination shiftRight(Qt::ShiftModifier, Qt::Key_Right), shiftLeft(Qt::ShiftModifier, Qt::Key_Left);
    const QDate june(2027, 6, 16);
    const Case cases[] = {
        {"everything selected, Delete", "", {ctrlA, del}, "16.06.2027", "", june},
        {"everything selected, Backspace", "", {ctrlA, back}, "16.06.2027", "", june},
        {"everything cut", "", {ctrlA, cut}, "16.06.2027", "", june},
        {"the day selected, Backspace", "", {back}, "16.06.2027", "", june},
        {"the day selected, cut", "", {cut}, "16.06.2027", "", june},
        {"the year's word erased", "⇲", {wordBack}, "16.06.2027", "", june},
        {"a digit selected in the day, Delete", "⇱", {shiftRight, del}, "6.06.2027", "2", QDate(2027, 6, 26)},
        {"two digits of the year selected, Backspace", "⇲", {shiftLeft, shiftLeft, back}, "16.06.20", "30", QDate(2030, 6, 16)},
        {"the selection over two parts, Delete", "⇱", {shiftRight, shiftRight, shiftRight, shiftRight, del}, "16.06.2027", "", june},
        {"a blank picker, everything selected, Delete", "", {ctrlA, del}, " ", "", QDate(1752, 9, 14), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::BoxRecorder boxes;
        PickerWindow pw;
        pw.set({}, {}, june);
        if (c.blank) {
            pw.picker->setSpecialValueText(QStringLiteral(" "));
            pw.picker->setDate(pw.picker->minimumDate());
        }
        ASSERT_NO_FATAL_FAILURE(showActive(pw.w));
        pw.before->setFocus();
        QTest::keyClick(pw.before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), pw.picker);
        testsupport::typeKeys(QString::fromUtf8(c.before));
        for (const QKeyCombination k : c.keys)
            QTest::keyClick(pw.picker, k.key(), k.keyboardModifiers());
        QCoreApplication::processEvents();
        EXPECT_EQ(pw.picker->text().toStdString(), c.shown);
        testsupport::typeKeys(QString::fromUtf8(c.typed));
        QTest::keyClick(pw.picker, Qt::Key_Return);
        EXPECT_EQ(pw.picker->date(), c.expected) << pw.picker->text().toStdString();
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), "");
    }
}

// A lone Alt in the middle of a date gives the menu bar no keyboard: the
// typing goes on ("2", Alt, "6" is the 26th). With nothing typed, Alt gives
// the bar the keyboard as in any window.
TEST(DesktopKeys, ALoneAltLeavesAHalfTypedDateToItsTyping)
{
    testsupport::BoxRecorder boxes;
    QMainWindow main;
    QMenu *file = main.menuBar()->addMenu(QStringLiteral("&Файл"));
    file->addAction(QStringLiteral("Выход"));
    auto *central = new QWidget(&main);
    auto *lay = new QVBoxLayout(central);
    auto *before = new QLineEdit(central);
    auto *picker = new QDateEdit(QDate(2027, 6, 16), central);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    picker->setCalendarPopup(true);
    lay->addWidget(before);
    lay->addWidget(picker);
    main.setCentralWidget(central);
    ASSERT_NO_FATAL_FAILURE(showActive(main));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClick(picker, Qt::Key_2);
    QTest::keyClick(picker, Qt::Key_Alt);
    EXPECT_FALSE(main.menuBar()->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_6);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(picker->date(), QDate(2027, 6, 26));
    // a whole date typed and set: the typing may go on, and Alt leaves it so
    QTest::keyClick(picker, Qt::Key_Tab, Qt::ShiftModifier);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClicks(picker, QStringLiteral("05032027"));
    EXPECT_EQ(picker->date(), QDate(2027, 3, 5));
    QTest::keyClick(picker, Qt::Key_Alt);
    EXPECT_FALSE(main.menuBar()->hasFocus());
    ASSERT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClick(picker, Qt::Key_Backspace);
    QTest::keyClick(picker, Qt::Key_8);
    EXPECT_EQ(picker->date(), QDate(2028, 3, 5));
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(picker->date(), QDate(2028, 3, 5));
    // nothing typed: Alt gives the bar the keyboard
    QTest::keyClick(picker, Qt::Key_Alt);
    EXPECT_TRUE(main.menuBar()->hasFocus());
    EXPECT_TRUE(boxes.boxes.empty());
}

// The refusal as the trader meets it: a warning box over the picker's
// window, closed by Enter, and the keyboard back in the picker on its day.
TEST(DesktopKeys, ARefusedDateIsToldInABoxAndThePickerHasTheKeyboardAgain)
{
    QWidget w;
    auto *lay = new QVBoxLayout(&w);
    auto *before = new QLineEdit(&w);
    auto *picker = new QDateEdit(&w);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    picker->setCalendarPopup(true);
    picker->setMinimumDate(QDate(2026, 12, 16));
    picker->setDate(QDate(2026, 12, 20));
    lay->addWidget(before);
    lay->addWidget(picker);
    ASSERT_NO_FATAL_FAILURE(showActive(w));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QString caption, text;
    testsupport::answerNextModal([&](QWidget *box) {
        caption = box->windowTitle();
        if (auto *m = qobject_cast<QMessageBox *>(box))
            text = m->text();
        if (const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !out.isEmpty())
            box->grab().save(out + QStringLiteral("/date_refused_box.png"));
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    });
    QTest::keyClicks(picker, QStringLiteral("15.01.2013"));
    EXPECT_EQ(caption, QStringLiteral("Внимание"));
    EXPECT_EQ(text, QStringLiteral("Дата 15.01.2013 вне допустимого диапазона: не ранее 16.12.2026."));
    EXPECT_EQ(picker->date(), QDate(2026, 12, 20));
    QTRY_COMPARE(QApplication::focusWidget(), picker);
    // the next date typed goes into the day again
    QTest::keyClicks(picker, QStringLiteral("05.01.2027"));
    EXPECT_EQ(picker->date(), QDate(2027, 1, 5));
}

// Enter that ends a typing goes on to the dialog's default button only with
// the date typed set; where the date is refused (a day the month has not, a
// month that is none, a year of three digits, a date before the picker's
// first) the box says why and the Enter goes no further: OK is not pressed
// with the date the picker kept, and the keyboard is in the picker. An Enter
// after the box is the trader's own, with the date shown. Each row: the keys
// from the day over 25.02.2027 (the picker from 10.02.2027 on), whether OK
// was pressed, the picker's date, and the box.
TEST(DesktopKeys, EnterThatEndsAPickersTypingPressesOKOnlyWithTheDateSet)
{
    struct Row {
        const char *keys;
        bool pressed;
        QDate date;
        const char *box;
        bool keypad = false; // Enter of the number pad
    };
    const QDate february(2027, 2, 25);
    const Row rows[] = {
        {"20⏎", true, QDate(2027, 2, 20), ""},
        {"20", true, QDate(2027, 2, 20), "", true},
        {"05032027⏎", true, QDate(2027, 3, 5), ""},
        {"30⏎", false, february, "Дата \"30.02.2027\" введена неверно: такого дня нет."},
        {"30", false, february, "Дата \"30.02.2027\" введена неверно: такого дня нет.", true},
        {"⇥13⏎", false, february, "Дата \"25.13.2027\" введена неверно: месяца 13 нет."},
        {"⇲⌫⏎", false, february, "Дата \"25.02.202\" введена неверно: год набирают двумя или четырьмя цифрами."},
        {"05⏎", false, february, "Дата 05.02.2027 вне допустимого диапазона: не ранее 10.02.2027."},
        // refused as typed: the Enter after the box presses OK
        {"31022027⏎", true, february, "Дата \"31.02.2027\" введена неверно: такого дня нет."},
    };
    QDialog d;
    auto *lay = new QVBoxLayout(&d);
    auto *before = new QLineEdit(&d);
    auto *picker = new QDateEdit(&d);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    picker->setCalendarPopup(true);
    picker->setMinimumDate(QDate(2027, 2, 10));
    lay->addWidget(before);
    lay->addWidget(picker);
    QPushButton *ok = nullptr, *cancel = nullptr;
    lay->addLayout(platform::DialogButtonRow(&d, QStringLiteral("ОК"), QStringLiteral("Отмена"), ok, cancel));
    int okClicks = 0;
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        ++okClicks;
        d.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.keys) + (row.keypad ? ", the number pad's Enter" : ""));
        testsupport::BoxRecorder boxes;
        okClicks = 0;
        picker->setDate(february);
        d.setResult(0);
        if (!d.isVisible()) { // accepted by the row before
            ASSERT_NO_FATAL_FAILURE(showActive(d));
        }
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), picker);
        testsupport::typeKeys(QString::fromUtf8(row.keys));
        if (row.keypad)
            QTest::keyClick(picker, Qt::Key_Enter, Qt::KeypadModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(okClicks, row.pressed ? 1 : 0);
        EXPECT_EQ(d.result(), row.pressed ? QDialog::Accepted : 0);
        EXPECT_EQ(d.isVisible(), !row.pressed);
        EXPECT_EQ(picker->date(), row.date);
        EXPECT_EQ(boxes.texts().join(" | ").toStdString(), row.box);
        if (!row.pressed) {
            EXPECT_EQ(QApplication::focusWidget(), picker);
        }
    }
}

// A date refused as Tab takes the keyboard out of the picker: when the box
// closes the keyboard goes back into the picker, also where the dialog gets
// the keyboard back only a moment after the box has gone, as a window manager
// gives it. The next digit typed goes into the date, not into "Объём".
TEST(DesktopKeys, AfterADateRefusedOnTabTheNextDigitGoesIntoThePicker)
{
    QWidget elsewhere; // the window the desktop keeps active a moment longer
    elsewhere.resize(200, 100);
    elsewhere.show();
    QDialog d;
    auto *lay = new QVBoxLayout(&d);
    auto *before = new QLineEdit(&d);
    auto *picker = new QDateEdit(&d);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    picker->setCalendarPopup(true);
    picker->setMinimumDate(QDate(2026, 12, 16));
    picker->setDate(QDate(2026, 12, 20));
    auto *volume = new QLineEdit(QStringLiteral("3"), &d); // "Объём"
    lay->addWidget(before);
    lay->addWidget(picker);
    lay->addWidget(volume);
    ASSERT_NO_FATAL_FAILURE(showActive(d));
    QStringList told;
    const platform::MessageBoxHook previous = platform::setMessageBoxHook([&](const platform::BoxRequest &r) {
        told << r.text;
        // the box had the keyboard, and the dialog has not got it back yet
        QApplication::setActiveWindow(&elsewhere);
        return platform::BoxButton::Ok;
    });
    const auto restore = qScopeGuard([&] { platform::setMessageBoxHook(previous); });
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClicks(picker, QStringLiteral("05")); // the keyboard on the month by itself
    QTest::keyClick(picker, Qt::Key_Tab);           // no second step
    QTest::keyClick(picker, Qt::Key_Tab);           // the year
    QTest::keyClick(picker, Qt::Key_Tab);           // out of the picker
    QTRY_COMPARE(told, QStringList{QStringLiteral("Дата 05.12.2026 вне допустимого диапазона: не ранее 16.12.2026.")});
    EXPECT_FALSE(d.isActiveWindow());
    // the desktop gives the dialog the keyboard back
    QApplication::setActiveWindow(&d);
    QTRY_VERIFY(d.isActiveWindow());
    QWidget *to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to, picker);
    QTest::keyClick(to, Qt::Key_7);
    EXPECT_EQ(volume->text(), QStringLiteral("3"));
    EXPECT_EQ(picker->text(), QStringLiteral("07.12.2026"));
    EXPECT_EQ(told.size(), 1);
}

TEST(DesktopKeys, AClosedModalBoxGivesTheKeyboardBackToItsWindow)
{
    QWidget w;
    auto *lay = new QVBoxLayout(&w);
    auto *field = new QLineEdit(&w);
    auto *ask = new QPushButton(QStringLiteral("Ввести"), &w);
    lay->addWidget(field);
    lay->addWidget(ask);
    ASSERT_NO_FATAL_FAILURE(showActive(w));
    field->setFocus();

    // as a handler asks: a box over the window, answered by Enter
    QObject::connect(ask, &QPushButton::clicked, &w, [&w] {
        testsupport::answerNextModal([](QWidget *box) {
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        });
        QMessageBox::warning(&w, QStringLiteral("Ошибка"), QStringLiteral("Ставка ниже минимальной"));
    });
    ask->setFocus();
    QTest::keyClick(ask, Qt::Key_Space);
    QTRY_COMPARE(QApplication::activeWindow(), &w);
    EXPECT_EQ(QApplication::focusWidget(), ask);
}

TEST(DesktopKeys, AKeptDialogClosedGivesTheKeyboardBackAndAWindowShownAfterKeepsIt)
{
    QWidget w;
    auto *ask = new QPushButton(QStringLiteral("Удалить"), &w);
    (new QVBoxLayout(&w))->addWidget(ask);
    ASSERT_NO_FATAL_FAILURE(showActive(w));

    // a card that the window keeps for its next use, closed by Esc
    QDialog card(&w);
    auto *field = new QLineEdit(&card);
    (new QVBoxLayout(&card))->addWidget(field);
    testsupport::answerNextModal([](QWidget *box) { QTest::keyClick(box, Qt::Key_Escape); });
    card.exec();
    ASSERT_TRUE(card.isHidden());
    QTRY_COMPARE(QApplication::activeWindow(), &w);

    // a window that a closed card leads to keeps the keyboard
    QWidget next;
    next.resize(200, 100);
    testsupport::answerNextModal([&next](QWidget *box) {
        QTest::keyClick(box, Qt::Key_Escape);
        next.show();
        next.activateWindow();
    });
    card.exec();
    QTRY_COMPARE(QApplication::activeWindow(), &next);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &next);
}
