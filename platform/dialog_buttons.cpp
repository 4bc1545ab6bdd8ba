/*
 * Builds a dialog's confirm-and-cancel row and strips the default and auto-default flags from
 * every push button of a window.
 */
#include "platform/dialog_buttons.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

namespace platform {

QHBoxLayout *DialogButtonRow(QWidget *dialog, const QString &okText, const QString &cancelText, QPushButton *&ok,
                             QPushButton *&cancel, const QString &okName, const QString &cancelName)
{
    ok = new QPushButton(okText, dialog);
    ok->setObjectName(okName);
    ok->setDefault(true);
    cancel = new QPushButton(cancelText, dialog);
    cancel->setObjectName(cancelName);
    // The row is handed back unparented; the stretch pushes both buttons to the right edge.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

void NoDefaultButtons(QWidget *window)
{
    for (QPushButton *b : window->findChildren<QPushButton *>()) {
        if (b->window() != window->window())
            continue; // a window of its own inside keeps its buttons
        // Auto-default alone would make a focused button the default again, so both flags are
        // cleared.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

} // namespace platform
