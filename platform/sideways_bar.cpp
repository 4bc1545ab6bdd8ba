#include "platform/sideways_bar.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

namespace platform {

namespace {

// Keeps the bar as wide as its controls and the area as high as the bar.
// Both are looked up by qobject_cast at each use: while either is being
// destroyed it is no longer what it was, and is left alone.
class BarFitter : public QObject {
public:
    BarFitter(QToolBar *bar, QScrollArea *area) : QObject(area), m_bar(bar), m_area(area) {}

    void fit()
    {
        auto *bar = qobject_cast<QToolBar *>(m_bar.data());
        auto *area = qobject_cast<QScrollArea *>(m_area.data());
        if (!bar || !area)
            return;
        bar->setMinimumWidth(bar->sizeHint().width());
        const QScrollBar *scroll = area->horizontalScrollBar();
        area->setFixedHeight(bar->sizeHint().height() + (scroll->maximum() > 0 ? scroll->sizeHint().height() : 0));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // a control that shows, hides or changes its text changes the bar's width
        if (watched == m_bar.data() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
            fit();
        return false;
    }

private:
    QPointer<QObject> m_bar;
    QPointer<QObject> m_area;
};

} // namespace

QScrollArea *scrollBarSideways(QToolBar *bar, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(bar->objectName().isEmpty() ? QStringLiteral("BarArea") : bar->objectName() + QStringLiteral("Area"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bar->setMovable(false);
    bar->setFloatable(false);
    area->setWidget(bar);
    bar->show();
    auto *fitter = new BarFitter(bar, area);
    bar->installEventFilter(fitter);
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::rangeChanged, fitter, [fitter] { fitter->fit(); });
    // however the keyboard comes to a control of the bar (Tab, Shift+Tab, a
    // button that hands it on), the control is in sight
    QObject::connect(qApp, &QApplication::focusChanged, area, [held = QPointer<QObject>(area)](QWidget *, QWidget *now) {
        // the focus also moves while the area takes its controls down with it
        auto *area = qobject_cast<QScrollArea *>(held.data());
        if (!now || !area || !area->widget() || !area->widget()->isAncestorOf(now))
            return;
        // the whole control, not only its text cursor
        const QRect r(now->mapTo(area->widget(), QPoint(0, 0)), now->size());
        area->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
    });
    fitter->fit();
    return area;
}

} // namespace platform
