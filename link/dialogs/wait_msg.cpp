/*
 * Builds the wait window: a read-only frameless memo over a label, 260 pixels wide and as tall as
 * the caller asks, placed at the centre of the primary screen.
 */
#include "link/dialogs/wait_msg.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace xlink {

TWaitMsg::TWaitMsg(QWidget *parent, const QString &memo, int height, const QString &labelText, bool emphasised)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("WaitMsg"));
    // Only the height comes from the caller; the width is fixed.
    setFixedSize(260, height);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setPlainText(memo);
    text->setFrameShape(QFrame::NoFrame);
    Label = new QLabel(labelText, this);
    Label->setObjectName(QStringLiteral("WaitLabel"));
    if (emphasised) {
        QFont f = Label->font();
        f.setBold(true);
        f.setItalic(true);
        Label->setFont(f);
        // The colour is set through a style sheet, on top of the bold italic font.
        Label->setStyleSheet(QStringLiteral("color: purple"));
    }
    Label->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addWidget(Label);
    // Without a primary screen the window keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

} // namespace xlink
