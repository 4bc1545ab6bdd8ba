#pragma once

// Answers the workstation's start-up dialogs for a test or a benchmark.
#include "link/dialogs/Psw_check.h"
#include "support/login_answer.h"
#include "workstation/GateList_Frm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace testsupport {

// Answers every modal window that opens while it lives: the gate dialog with
// OK, the log-in dialog with the next of the given passwords, message boxes
// with OK. The reconnect question is left open (and recorded) unless
// answerReconnect says to answer it (with reconnectButton). LOGON_TRACE in the environment
// prints every modal window met.
class LogOnScript : public QObject {
public:
    LogOnScript()
    {
        // A window is answered as soon as it shows; the timer catches what the
        // show did not (a box that became modal later, a question left open).
        qApp->installEventFilter(this);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &LogOnScript::poll);
        m_timer.start();
    }
    ~LogOnScript() override { qApp->removeEventFilter(this); }

    QStringList passwords; // one per showing of the log-in dialog
    QStringList boxes;     // texts of the boxes seen, in order
    int loginShown = 0;
    bool answerReconnect = false; // else the question is left open
    QString reconnectButton = QStringLiteral("buttonNo");
    QString container = QStringLiteral("trader1");
    QString user = QStringLiteral("trader1");
    QByteArray pin = "12345678";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            QTimer::singleShot(0, this, &LogOnScript::poll);
        return false;
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w->property("answered").toBool())
            return;
        if (qEnvironmentVariableIsSet("LOGON_TRACE"))
            qWarning() << "modal" << w->metaObject()->className() << w->objectName()
                       << (qobject_cast<QMessageBox *>(w) ? qobject_cast<QMessageBox *>(w)->text() : QString());
        if (auto *gates = qobject_cast<workstation::TGateListFrm *>(w)) {
            w->setProperty("answered", true);
            gates->btnOK->click();
            return;
        }
        if (auto *login = qobject_cast<xlink::TPsw_Check *>(w)) {
            // the same dialog comes back after a refused log-in
            w->setProperty("answered", true);
            ++loginShown;
            const QString password = passwords.value(loginShown - 1, QStringLiteral("secret"));
            QTimer::singleShot(0, login, [this, login, password] {
                submitLogin(login, user, password, container, pin);
            });
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (box->objectName() == QStringLiteral("ReconnectQuestion") && !answerReconnect) {
                if (!box->property("seen").toBool()) {
                    box->setProperty("seen", true);
                    boxes << box->text();
                }
                return;
            }
            w->setProperty("answered", true);
            boxes << box->text();
            const QString name =
                box->objectName() == QStringLiteral("ReconnectQuestion") ? reconnectButton : QStringLiteral("buttonOk");
            if (auto *b = box->findChild<QAbstractButton *>(name))
                b->click();
            else if (auto *c = box->findChild<QAbstractButton *>(QStringLiteral("buttonCancel")))
                c->click();
            else
                box->close();
            return;
        }
    }

    QTimer m_timer;
};

} // namespace testsupport
