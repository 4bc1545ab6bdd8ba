#include "platform/dialog_focus.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

namespace platform {

namespace {

bool takesKeyboard(QWidget *w, QWidget *window)
{
    return w && w != window && w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
           w->isVisibleTo(window);
}

bool readOnly(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->isReadOnly();
    if (auto *e = qobject_cast<QTextEdit *>(w))
        return e->isReadOnly();
    if (auto *e = qobject_cast<QPlainTextEdit *>(w))
        return e->isReadOnly();
    return false;
}

bool isInput(QWidget *w)
{
    // a tab widget hands the keyboard to its tab bar
    if (qobject_cast<QPushButton *>(w) || qobject_cast<QToolButton *>(w) || qobject_cast<QTabBar *>(w) ||
        qobject_cast<QTabWidget *>(w))
        return false;
    // the scroll area that holds a window's inputs is no input of its own
    if (auto *scroll = qobject_cast<QScrollArea *>(w); scroll && scroll->widget())
        return false;
    return !readOnly(w);
}

// A radio button stands for its group: the keyboard goes to the chosen one.
QWidget *groupStop(QWidget *w)
{
    auto *radio = qobject_cast<QRadioButton *>(w);
    if (!radio || radio->isChecked())
        return w;
    if (QButtonGroup *g = radio->group(); g && g->checkedButton() && g->checkedButton()->isEnabled())
        return g->checkedButton();
    return w;
}

class ShowFocus : public QObject {
public:
    ShowFocus(QWidget *dialog, std::function<QWidget *()> field) : QObject(dialog), m_field(std::move(field)) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // a spontaneous showing is the desktop's (a window restored): the
        // keyboard stays where the user left it
        if (e->type() == QEvent::Show && !e->spontaneous() && o == parent())
            FocusFirstField(static_cast<QWidget *>(o), m_field ? m_field() : nullptr);
        return false;
    }

private:
    std::function<QWidget *()> m_field;
};

} // namespace

QWidget *FirstField(QWidget *window)
{
    if (!window)
        return nullptr;
    QWidget *firstButton = nullptr;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (!takesKeyboard(w, window))
            continue;
        if (isInput(w))
            return groupStop(w);
        if (!firstButton && qobject_cast<QAbstractButton *>(w))
            firstButton = w;
    }
    return firstButton;
}

void FocusFirstField(QWidget *window, QWidget *field)
{
    QWidget *target = takesKeyboard(field, window) ? field : FirstField(window);
    if (target)
        target->setFocus(Qt::TabFocusReason);
}

void OpensOnFirstField(QWidget *dialog, std::function<QWidget *()> field)
{
    if (dialog)
        dialog->installEventFilter(new ShowFocus(dialog, std::move(field)));
}

} // namespace platform
