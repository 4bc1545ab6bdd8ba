#include "platform/focus_keeper.h"

#include <QApplication>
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

bool focusIn(QWidget *control)
{
    QWidget *fw = QApplication::focusWidget();
    return fw && (fw == control || control->isAncestorOf(fw));
}

} // namespace

void setEnabledKeepingFocus(QWidget *control, bool enabled, QWidget *holder)
{
    if (!control)
        return;
    auto *memo = control->findChild<FocusMemo *>(QStringLiteral("FocusMemo"), Qt::FindDirectChildrenOnly);
    if (!enabled) {
        if (focusIn(control) && holder && holder->isEnabled()) {
            delete memo;
            new FocusMemo(control, QApplication::focusWidget(), holder);
            holder->setFocus(Qt::OtherFocusReason);
        }
        control->setEnabled(false);
        return;
    }
    control->setEnabled(true);
    if (!memo)
        return;
    QPointer<QWidget> was = memo->m_was;
    QWidget *fw = QApplication::focusWidget();
    const bool untouched = !fw || fw == memo->m_holder || fw->window() != control->window();
    delete memo;
    if (was && untouched && was->isEnabled() && was->isVisible())
        was->setFocus(Qt::OtherFocusReason);
}

} // namespace platform
