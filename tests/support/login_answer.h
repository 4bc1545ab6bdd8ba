#pragma once

// The log-in dialog filled in and confirmed, as the start-up scripts of the
// tests answer it.
#include "link/dialogs/Psw_check.h"

#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace testsupport {

// Types the user and password, picks the container whose text begins
// "<container> (", types the PIN and presses OK; then clears the dialog's
// "answered" mark, so that a script answers it again when a refused log-in
// brings it back.
inline void submitLogin(xlink::TPsw_Check *login, const QString &user, const QString &password,
                        const QString &container, const QByteArray &pin)
{
    login->Edit1->setText(user);
    login->Edit2->setText(password);
    for (int i = 0; i < login->cmContCryptoPro->count(); ++i)
        if (login->cmContCryptoPro->itemText(i).startsWith(container + QStringLiteral(" (")))
            login->cmContCryptoPro->setCurrentIndex(i);
    login->ed_passw->setText(QString::fromLatin1(pin));
    login->BitBtn1->click();
    login->setProperty("answered", false);
}

} // namespace testsupport
