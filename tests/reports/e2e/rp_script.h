#pragma once

// Answers the report module's start-up dialogs for a test: the log-in dialog
// with the next of the given passwords, message boxes with OK, and the
// reconnect question with "Да" as many times as allowed (later ones stay
// open, so the exit timer can end the program, or are answered "Нет").
#include "link/dialogs/Psw_check.h"
#include "support/login_answer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace rptest {

class RpScript : public QObject {
public:
    RpScript()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &RpScript::poll);
        m_timer.start();
    }

    QStringList passwords;
    QStringList boxes;
    int loginShown = 0;
    int reconnectYes = 0;           // how many reconnect questions to answer "Да"
    bool reconnectNoBeyond = false; // answer later ones "Нет" instead of leaving them open
    int reconnectSeen = 0;
    // Called when the reconnect question shows, before it is answered.
    std::function<void()> onReconnect;
    QString container = QStringLiteral("trader1");
    QString user = QStringLiteral("trader1");
    QByteArray pin = "12345678";
    QString defaultPassword = QStringLiteral("secret");

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w->property("answered").toBool())
            return;
        if (auto *login = qobject_cast<xlink::TPsw_Check *>(w)) {
            w->setProperty("answered", true);
            ++loginShown;
            const QString password = passwords.value(loginShown - 1, defaultPassword);
            QTimer::singleShot(0, login, [this, login, password] {
                testsupport::submitLogin(login, user, password, container, pin);
            });
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        w->setProperty("answered", true);
        boxes << box->text();
        if (box->objectName() == QStringLiteral("ReconnectQuestion")) {
            ++reconnectSeen;
            if (onReconnect)
                onReconnect();
            if (reconnectSeen > reconnectYes) {
                if (reconnectNoBeyond)
                    box->findChild<QAbstractButton *>(QStringLiteral("buttonNo"))->click();
                return; // else left open
            }
            box->findChild<QAbstractButton *>(QStringLiteral("buttonYes"))->click();
            return;
        }
        if (auto *b = box->findChild<QAbstractButton *>(QStringLiteral("buttonOk")))
            b->click();
        else if (auto *c = box->findChild<QAbstractButton *>(QStringLiteral("buttonCancel")))
            c->click();
        else
            box->close();
    }

    QTimer m_timer;
};

} // namespace rptest
