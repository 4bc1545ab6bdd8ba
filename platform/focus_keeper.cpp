#include "platform/focus_keeper.h"

#include <QPointer>
#include <QWidget>

namespace platform {

namespace {

// Where the focus stood when the control was disabled, and who holds it meanwhile.
class FocusMemo : public QObject {
public:
    FocusMemo(QWidget *control, QWidget *was, QWidget *holder) : QObject(control), m_was(was), m_holder(holder)
    {
        setObjectName(QStringLiteral("FocusMemo"));
    }
    QPointer<QWidget> m_was;
    QPointer<QWidget> m_holder;
};

// The control that has the focus in the control's window, whether or not
// that window has the keyboard now (Qt moves a window's focus on all the same).
QWidget *windowFocus(QWidget *control) { return control->window()->focusWidget(); }

bool focusIn(QWidget *control)
{
    QWidget *fw = windowFocus(control);
    return fw && (fw == control || control->isAncestorOf(fw));
}

} // namespace

void setEnabledKeepingFocus(QWidget *control, bool enabled, QWidget *holder)
{
    if (!control)
        return;
    auto *memo = control->findChild<FocusMemo *>(QStringLiteral("FocusMemo"), Qt::FindDirectChildrenOnly);
    if (!enabled) {
        if (focusIn(control) && holder && holder->isEnabled() && holder != control && !control->isAncestorOf(holder)) {
            delete memo;
            new FocusMemo(control, windowFocus(control), holder);
            holder->setFocus(Qt::OtherFocusReason);
        }
        control->setEnabled(false);
        return;
    }
    control->setEnabled(true);
    if (!memo)
        return;
    QPointer<QWidget> was = memo->m_was;
    QWidget *fw = windowFocus(control);
    const bool untouched = !fw || fw == memo->m_holder;
    delete memo;
    if (was && untouched && was->isEnabled() && was->isVisibleTo(was->window()))
        was->setFocus(Qt::OtherFocusReason);
}

} // namespace platform
