#pragma once

// The question both window programs ask when the exchange's link is lost:
// restore it, yes or no. The box is named "ReconnectQuestion", its buttons
// "buttonYes" and "buttonNo", and Yes is the default.

#include <QMessageBox>
#include <QPointer>
#include <QString>

namespace xlink {

// Asks question over parent and waits for the answer. While the box is up,
// open holds it, so that a timer (the exit timer) can close it; a box closed
// that way answers No. True when the user chose Yes.
bool AskReconnect(QMessageBox::Icon icon, const QString &caption, const QString &question, QWidget *parent,
                  QPointer<QWidget> &open);

} // namespace xlink
