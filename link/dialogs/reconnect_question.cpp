/*
 * Builds and runs the modal Yes/No reconnect question, exposing the box through the caller's
 * QPointer for as long as exec() runs.
 */
#include "link/dialogs/reconnect_question.h"

#include <QAbstractButton>
#include <QPushButton>

namespace xlink {

bool AskReconnect(QMessageBox::Icon icon, const QString &caption, const QString &question, QWidget *parent,
                  QPointer<QWidget> &open)
{
    QMessageBox box(icon, caption, question, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ReconnectQuestion"));
    QAbstractButton *yes = box.addButton(QStringLiteral("&Да"), QMessageBox::YesRole);
    yes->setObjectName(QStringLiteral("buttonYes"));
    QAbstractButton *no = box.addButton(QStringLiteral("&Нет"), QMessageBox::NoRole);
    no->setObjectName(QStringLiteral("buttonNo"));
    box.setDefaultButton(qobject_cast<QPushButton *>(yes));
    open = &box;
    box.exec();
    open.clear();
    // Only a click on Yes gives true; any other ending, including a close from outside, gives
    // false.
    return box.clickedButton() == yes;
}

} // namespace xlink
