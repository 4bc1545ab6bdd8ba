#include "market/filters/filter_dialog.h"

#include "platform/dialog_buttons.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace market {

FilterDialog::FilterDialog(const QString &caption, int helpContext, const QString &okName, const QString &cancelName,
                           QWidget *parent)
    : QDialog(parent), HelpContext(helpContext)
{
    setWindowTitle(caption);
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    Content = new QVBoxLayout;
    outer->addLayout(Content, 1);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addStretch();
    OkButton = new QPushButton(QStringLiteral("Установить"), panel);
    OkButton->setObjectName(okName);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), panel);
    CancelButton->setObjectName(cancelName);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    outer->addWidget(panel);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void FilterDialog::FixSize()
{
    adjustSize();
    setFixedSize(sizeHint().expandedTo(minimumSizeHint()));
}

void FilterDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Enter chooses nothing: the choice is taken by "Установить" alone, and
    // no button, pressed in an earlier use of a kept dialog, takes Enter over
    platform::NoDefaultButtons(this);
    // The keyboard starts in the content, which stands above the buttons:
    // Tab goes through it and then to "Установить" and "Отмена"
    QWidget *focus = focusWidget();
    if (!focus || focus == OkButton || focus == CancelButton) {
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
            if (w != OkButton && w != CancelButton && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) &&
                w->isEnabled() && w->isVisibleTo(this)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    }
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

} // namespace market
