#pragma once

// A named entry of a window's pop-up menu. Its key only shows in the menu:
// the grid's key handler runs it (the shortcut acts on the focused widget
// alone).

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QString>

namespace orders {

inline QAction *MenuAction(QMenu *menu, QAction *before, const char *name, const char *caption,
                           const QKeySequence &key = {})
{
    auto *a = new QAction(QString::fromUtf8(caption), menu);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    menu->insertAction(before, a);
    return a;
}

} // namespace orders
