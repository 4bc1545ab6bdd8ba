#include "platform/focus_keeper.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QItemSelectionModel>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace platform {

namespace {

int handingOver = 0;              // the keeper is giving a holder the keyboard
QHash<const QWidget *, int> held; // holders whose claim stands, with the number of claims

// Where the focus stood when the control was disabled, and who holds it
// meanwhile. A key pressed or a click in the holder is the user's own use of
// it: the focus then stays where the user has it.
class FocusMemo : public QObject {
public:
    FocusMemo(QWidget *control, QWidget *was, QWidget *holder)
        : QObject(control), m_was(was), m_holder(holder), m_heldKey(holder)
    {
        setObjectName(QStringLiteral("FocusMemo"));
        ++held[m_heldKey];
        if (qApp)
            qApp->installEventFilter(this);
    }
    ~FocusMemo() override { release(); }
    bool Used() const { return m_used; }
    QPointer<QWidget> m_was;
    QPointer<QWidget> m_holder;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::KeyPress && t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && m_holder && (w == m_holder || m_holder->isAncestorOf(w))) {
            m_used = true;
            release();
        }
        return false;
    }

private:
    void release()
    {
        if (!m_heldKey)
            return;
        if (--held[m_heldKey] <= 0)
            held.remove(m_heldKey);
        m_heldKey = nullptr;
        if (qApp)
            qApp->removeEventFilter(this);
    }

    const QWidget *m_heldKey; // the holder while its claim stands
    bool m_used = false;
};

// The control that has the focus in the control's window, whether or not
// that window has the keyboard now (Qt moves a window's focus on all the same).
QWidget *windowFocus(QWidget *control) { return control->window()->focusWidget(); }

bool focusIn(QWidget *control)
{
    QWidget *fw = windowFocus(control);
    return fw && (fw == control || control->isAncestorOf(fw));
}

// Gives the holder the keyboard as a place to wait: a list or grid gets no
// current row from it (Qt would put one on its first row, unselected).
void handOver(QWidget *holder)
{
    auto *view = qobject_cast<QAbstractItemView *>(holder);
    const bool noCurrent = view && view->selectionModel() && !view->currentIndex().isValid();
    ++handingOver;
    holder->setFocus(Qt::OtherFocusReason);
    --handingOver;
    if (noCurrent && view->currentIndex().isValid() && !view->selectionModel()->isSelected(view->currentIndex()))
        view->selectionModel()->clearCurrentIndex();
}

} // namespace

bool focusKeeperHolds(const QWidget *widget) { return handingOver > 0 || held.contains(widget); }

void setEnabledKeepingFocus(QWidget *control, bool enabled, QWidget *holder)
{
    if (!control)
        return;
    auto *memo = control->findChild<FocusMemo *>(QStringLiteral("FocusMemo"), Qt::FindDirectChildrenOnly);
    if (!enabled) {
        if (focusIn(control) && holder && holder->isEnabled() && holder != control && !control->isAncestorOf(holder)) {
            delete memo;
            new FocusMemo(control, windowFocus(control), holder);
            handOver(holder);
        }
        control->setEnabled(false);
        return;
    }
    control->setEnabled(true);
    if (!memo)
        return;
    QPointer<QWidget> was = memo->m_was;
    QWidget *fw = windowFocus(control);
    const bool untouched = !memo->Used() && (!fw || fw == memo->m_holder);
    delete memo;
    if (was && untouched && was->isEnabled() && was->isVisibleTo(was->window()))
        was->setFocus(Qt::OtherFocusReason);
}

} // namespace platform
