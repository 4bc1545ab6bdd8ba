#include "platform/desktop_keys.h"

#include "platform/date_picker_keys.h"
#include "platform/focus_keeper.h"
#include "platform/menu_bar_keys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace platform {

namespace {

bool isShiftF10(const QKeyEvent *k)
{
    return k->key() == Qt::Key_F10 && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

// The focused push or tool button Enter is for.
QAbstractButton *focusedButton(QObject *o)
{
    auto *w = qobject_cast<QWidget *>(o);
    if (!w || w != QApplication::focusWidget() || !w->isEnabled())
        return nullptr;
    if (auto *b = qobject_cast<QPushButton *>(o))
        return b;
    return qobject_cast<QToolButton *>(o);
}

// A button that Enter presses here: a focused push or tool button that Qt
// does not already press with Enter (a dialog's default and auto-default
// buttons, a window's default button).
QAbstractButton *enterButton(QObject *o)
{
    QAbstractButton *b = focusedButton(o);
    if (auto *push = qobject_cast<QPushButton *>(b); push && (push->isDefault() || push->autoDefault()))
        return nullptr;
    return b;
}

// The first row a view shows (at its top level), in its first shown column;
// invalid for none.
QModelIndex firstShownIndex(const QAbstractItemView &view)
{
    const QAbstractItemModel *model = view.model();
    if (!model)
        return {};
    const auto *tree = qobject_cast<const QTreeView *>(&view);
    const auto *table = qobject_cast<const QTableView *>(&view);
    const QModelIndex root = view.rootIndex();
    const int column = firstShownColumn(view);
    for (int r = 0; r < model->rowCount(root); ++r) {
        if ((tree && tree->isRowHidden(r, root)) || (table && table->isRowHidden(r)))
            continue;
        const QModelIndex i = model->index(r, column, root);
        if (model->flags(i) & Qt::ItemIsEnabled)
            return i;
    }
    return {};
}

// A list or grid of one row at a time that has the keyboard shows its
// current row selected, the row every key and button acts on: the first row
// when it has no current one. A list of several rows at a time is a choice
// the user makes row by row: it is left as it is.
void selectCurrentRow(QAbstractItemView *view)
{
    QItemSelectionModel *selection = view->selectionModel();
    if (!selection || !view->model() || view->selectionMode() != QAbstractItemView::SingleSelection)
        return;
    QModelIndex current = view->currentIndex();
    if (!current.isValid())
        current = firstShownIndex(*view);
    if (!current.isValid() || !(view->model()->flags(current) & Qt::ItemIsSelectable))
        return;
    if (selection->isSelected(current) && selection->currentIndex() == current)
        return;
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect;
    if (view->selectionBehavior() == QAbstractItemView::SelectRows)
        how |= QItemSelectionModel::Rows;
    else if (view->selectionBehavior() == QAbstractItemView::SelectColumns)
        how |= QItemSelectionModel::Columns;
    selection->setCurrentIndex(current, how);
}

// Qt puts a view that takes the keyboard without a current row on its first
// one, unselected: the arrows would then start from a row the user never
// chose. For a view that is to choose nothing that row goes again.
void keepNoCurrentRow(QAbstractItemView *view)
{
    if (view->currentIndex().isValid())
        return;
    QTimer::singleShot(0, view, [v = QPointer<QAbstractItemView>(view)] {
        QItemSelectionModel *selection = v ? v->selectionModel() : nullptr;
        if (selection && v->currentIndex().isValid() && !selection->isSelected(v->currentIndex()))
            selection->clearCurrentIndex();
    });
}

// A view that takes the keyboard: from a pop-up menu it comes back to what it
// was, and as the place where the focus keeper waits it chooses nothing; a
// click selects its row itself, and the rule holds after it.
void viewFocused(QObject *o, const QFocusEvent *e)
{
    auto *view = qobject_cast<QAbstractItemView *>(o);
    if (!view)
        return;
    if (e->reason() == Qt::PopupFocusReason || focusKeeperHolds(view)) {
        keepNoCurrentRow(view);
        return;
    }
    if (e->reason() != Qt::MouseFocusReason) {
        selectCurrentRow(view);
        return;
    }
    QTimer::singleShot(0, view, [v = QPointer<QAbstractItemView>(view)] {
        if (v && v->hasFocus())
            selectCurrentRow(v);
    });
}

class DesktopKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish: polish(watched); break;
        case QEvent::ShortcutOverride: return shortcutOverride(watched, static_cast<QKeyEvent *>(event));
        case QEvent::KeyPress: return keyPress(watched, static_cast<QKeyEvent *>(event));
        case QEvent::FocusIn: viewFocused(watched, static_cast<QFocusEvent *>(event)); break;
        case QEvent::Show:
            marksFocus(watched);
            modalShown(watched);
            break;
        case QEvent::Hide: modalHidden(watched); break;
        default: break;
        }
        return false;
    }

private:
    static void polish(QObject *o)
    {
        if (auto *view = qobject_cast<QAbstractItemView *>(o))
            view->setTabKeyNavigation(false);
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(o))
            plain->setTabChangesFocus(true);
        else if (auto *rich = qobject_cast<QTextEdit *>(o))
            rich->setTabChangesFocus(true);
    }

    // The keys below reach their control even where a window's shortcut uses
    // them: Enter a focused button (whoever presses it), the calendar keys a
    // date picker.
    static bool shortcutOverride(QObject *o, QKeyEvent *k)
    {
        if ((isEnterKey(k) && focusedButton(o)) || (isCalendarKey(k) && qobject_cast<QDateTimeEdit *>(o))) {
            k->accept();
            return true;
        }
        return false;
    }

    static bool keyPress(QObject *o, QKeyEvent *k)
    {
        if (isShiftF10(k))
            return openPopUp(o);
        if (isEnterKey(k)) {
            if (QAbstractButton *b = enterButton(o)) {
                b->click();
                return true;
            }
            return false;
        }
        return false; // a date picker's keys: date_picker_keys.cpp
    }

    // What the Menu key does: the focused control gets a pop-up request at
    // its cursor (a grid: its current cell), passed up to its parents while
    // none takes it.
    static bool openPopUp(QObject *o)
    {
        QWidget *fw = QApplication::focusWidget();
        if (!fw || o != fw)
            return false;
        const QPoint pos = fw->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, pos, fw->mapToGlobal(pos), Qt::NoModifier);
        QApplication::sendEvent(fw, &menu);
        return true;
    }

    // The style marks the control that has the keyboard (a list's frame, a
    // check box's or a button's focus frame) only in a window where Tab or a
    // mnemonic moved the keyboard, and a window that shows starts without:
    // the field a window opens on, given the keyboard by the program, was
    // unmarked. Every window marks it from its showing on.
    static void marksFocus(QObject *o)
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            w->setAttribute(Qt::WA_KeyboardFocusChange);
    }

    static bool isModalWindow(QWidget *w)
    {
        return w && w->isWindow() && w->isModal() && w->windowType() != Qt::Popup;
    }

    void modalShown(QObject *o)
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            ++m_windowsShown;
        if (!isModalWindow(w))
            return;
        QWidget *before = QApplication::activeWindow();
        m_opener.remove(w); // a window deleted unseen may have left its address behind
        if (before && before != w)
            m_opener.insert(w, before);
    }

    void modalHidden(QObject *o)
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (!isModalWindow(w))
            return;
        QPointer<QWidget> back = m_opener.take(w);
        if (!back && w->parentWidget())
            back = w->parentWidget()->window();
        QTimer::singleShot(0, this, [this, back, shown = m_windowsShown] {
            // a window hidden but kept (a dialog shown again later) may still count as active
            if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
                return; // some window has the keyboard
            if (m_windowsShown != shown)
                return; // a window shown since is to get it
            QWidget *to = QApplication::activeModalWidget();
            if (!to)
                to = back;
            if (to && to->isVisible())
                to->activateWindow();
        });
    }

    QHash<QObject *, QPointer<QWidget>> m_opener; // the window active when a modal window showed
    quint64 m_windowsShown = 0;                   // windows shown so far
};

} // namespace

void installDesktopKeys()
{
    static QPointer<DesktopKeys> installed;
    if (installed || !qApp)
        return;
    installed = new DesktopKeys(qApp);
    qApp->installEventFilter(installed);
    installMenuBarKeys();
    installDatePickerKeys();
}

int firstShownColumn(const QAbstractItemView &view)
{
    const QHeaderView *h = nullptr;
    if (const auto *tree = qobject_cast<const QTreeView *>(&view))
        h = tree->header();
    else if (const auto *table = qobject_cast<const QTableView *>(&view))
        h = table->horizontalHeader();
    for (int v = 0; h && v < h->count(); ++v)
        if (!h->isSectionHidden(h->logicalIndex(v)))
            return h->logicalIndex(v);
    return 0;
}

bool isEnterKey(const QKeyEvent *k)
{
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

bool isCalendarKey(const QKeyEvent *k)
{
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    if (k->key() == Qt::Key_F4)
        return mods == Qt::NoModifier;
    return (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && mods == Qt::AltModifier;
}

QRect calendarArrowRect(const QDateTimeEdit *picker)
{
    QStyleOptionComboBox opt;
    opt.initFrom(picker);
    opt.editable = true;
    opt.subControls = QStyle::SC_All;
    return picker->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, picker);
}

bool openCalendarPopup(QObject *o)
{
    auto *picker = qobject_cast<QDateTimeEdit *>(o);
    if (!picker || !picker->calendarPopup() || !picker->isEnabled() || picker->isReadOnly())
        return false;
    // the calendar opens on a press on the picker's arrow
    const QPointF at = calendarArrowRect(picker).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, picker->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(picker, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, picker->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(picker, &release);
    return true;
}

} // namespace platform
