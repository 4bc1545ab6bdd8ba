/*
 * Turns Enter, Return and Space pressed in a watched widget into one call of the stored edit
 * function.
 */
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <functional>

namespace clients {

// Enter and Space in a register's grid run its change action.
class GridEditKeys : public QObject {
public:
    GridEditKeys(QObject *parent, std::function<void()> edit) : QObject(parent), m_edit(std::move(edit)) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent *>(e)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
                m_edit();
                // The key is consumed, so the grid never sees it; every other event goes on to the
                // default filter.
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_edit;
};

} // namespace clients
