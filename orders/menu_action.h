#pragma once

// A named entry of a window's pop-up menu. The key the menu shows for it
// works on the window the pop-up belongs to (the focus anywhere in it), with
// the pop-up closed as well as open, and only while the entry is enabled (a
// hidden entry is not enabled). The key is wired here once: a window does not
// run the entry from a key handler of its own as well.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QString>
#include <QWidget>

namespace orders {

// Puts an action into the pop-up menu before `before`; when it has a key, the
// key works on the pop-up's window.
inline void AddMenuEntry(QMenu *menu, QAction *before, QAction *a)
{
    menu->insertAction(before, a);
    if (a->shortcut().isEmpty())
        return;
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QWidget *window = menu->parentWidget();
    while (qobject_cast<QMenu *>(window))
        window = window->parentWidget();
    if (window && !window->actions().contains(a))
        window->addAction(a);
}

inline QAction *MenuAction(QMenu *menu, QAction *before, const char *name, const char *caption,
                           const QKeySequence &key = {})
{
    auto *a = new QAction(QString::fromUtf8(caption), menu);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty())
        a->setShortcut(key);
    AddMenuEntry(menu, before, a);
    return a;
}

} // namespace orders
