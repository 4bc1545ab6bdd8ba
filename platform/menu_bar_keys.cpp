#include "platform/menu_bar_keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionMenuItem>

namespace platform {

namespace {

bool isF10(const QKeyEvent *k)
{
    return k->key() == Qt::Key_F10 && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The menu bar of the window that holds w (a main window's, or one placed
// straight into the window).
QMenuBar *menuBarOf(QWidget *w)
{
    QWidget *window = w ? w->window() : nullptr;
    if (!window)
        return nullptr;
    if (auto *bar = qobject_cast<QMenuBar *>(w))
        return bar;
    if (auto *main = qobject_cast<QMainWindow *>(window))
        if (auto *bar = qobject_cast<QMenuBar *>(main->menuWidget()))
            return bar;
    return window->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly);
}

// The item the keyboard stands on without its pop-up open: the bar has the
// keyboard (Alt or F10 gave it) and marks an item.
QAction *keyboardItem(QMenuBar *bar)
{
    QAction *a = bar->activeAction();
    if (!a || !bar->hasFocus())
        return nullptr;
    if (a->menu() && a->menu()->isVisible())
        return nullptr; // the style marks it itself
    return a;
}

// The widget a key reaches first (the filter sees it again at every parent it
// passes on to): the focus widget, or, where no widget has the keyboard (a
// main window whose main area holds no window), the window itself.
bool firstReceiver(QObject *watched)
{
    if (QWidget *focus = QApplication::focusWidget())
        return watched == focus;
    auto *w = qobject_cast<QWidget *>(watched);
    return w && w->isWindow();
}

class MenuBarKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            // the key goes on: a control that ends something on a menu key
            // (a grid's incremental search) still hears it
            if (isF10(static_cast<QKeyEvent *>(event)) && firstReceiver(watched))
                activateMenuBar(watched);
            break;
        case QEvent::Paint:
            if (auto *bar = qobject_cast<QMenuBar *>(watched))
                return paintBar(bar, event);
            break;
        default: break;
        }
        return false;
    }

private:
    // The bar as it paints itself, then the keyboard's item over it as a
    // press of the mouse marks it.
    static bool paintBar(QMenuBar *bar, QEvent *event)
    {
        QAction *a = keyboardItem(bar);
        const QRect r = a ? bar->actionGeometry(a) : QRect();
        if (!r.isValid() || !bar->rect().intersects(r))
            return false;
        static_cast<QObject *>(bar)->event(event);
        QStyleOptionMenuItem opt;
        opt.initFrom(bar);
        opt.state = QStyle::State_Selected | QStyle::State_Sunken | QStyle::State_HasFocus;
        if (bar->isEnabled() && a->isEnabled())
            opt.state |= QStyle::State_Enabled;
        else
            opt.palette.setCurrentColorGroup(QPalette::Disabled);
        opt.rect = r;
        opt.menuRect = bar->rect();
        opt.menuItemType = QStyleOptionMenuItem::Normal;
        opt.checkType = QStyleOptionMenuItem::NotCheckable;
        opt.text = a->text();
        opt.icon = a->icon();
        QPainter p(bar);
        p.setClipRect(r);
        bar->style()->drawControl(QStyle::CE_MenuBarItem, &opt, &p, bar);
        return true;
    }
};

} // namespace

void installMenuBarKeys()
{
    static QPointer<MenuBarKeys> installed;
    if (installed || !qApp)
        return;
    installed = new MenuBarKeys(qApp);
    qApp->installEventFilter(installed);
}

bool activateMenuBar(QObject *o)
{
    QMenuBar *bar = menuBarOf(qobject_cast<QWidget *>(o));
    if (!bar || !bar->isVisible() || !bar->isEnabled())
        return false;
    // the bar takes the keyboard on a lone Alt: its press (as the shortcut
    // check sees it) and its release, in its window
    QWidget *window = bar->window();
    QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    return true;
}

} // namespace platform
