// The keys every window program installs at its start (the tests' main
// installs them too), played on small windows as a user meets them.
#include "platform/desktop_keys.h"
#include "platform/dialog_buttons.h"
#include "platform/focus_keeper.h"
#include "platform/message_box.h"

#include "support/modal_answer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <memory>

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
         QDate(2027, 1, 31), none, "31.01.2027"},
        {"31.03 over February after the contract", hedgeFirst, contract, february, ByShiftTab, "31.03", ByEnter,
         february, "Дата 31.03.2027 вне допустимого диапазона: с 24.12.2026 по 20.03.2027."},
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
    QTest::keyClicks(picker, QStringLiteral("05"));
    QTest::keyClick(picker, Qt::Key_Tab); // the year
    QTest::keyClick(picker, Qt::Key_Tab); // out of the picker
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
