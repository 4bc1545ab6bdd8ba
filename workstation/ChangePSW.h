#pragma once

// TFrmChangePsw: the password change dialog with its password rules, and the
// change itself (menu "&Пароль").

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace workstation {

// The messages of the rules that a new password breaks, in the rules' order.
QStringList CheckNewPassword(const QString &newPassword, const QString &repeat);

class TFrmChangePsw : public QDialog {
    Q_OBJECT
public:
    explicit TFrmChangePsw(QWidget *parent = nullptr);
    ~TFrmChangePsw() override;

    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr; // current password
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr; // new password
    QLabel *Label3 = nullptr;
    QLineEdit *Edit3 = nullptr; // the new password again
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;

    void BitBtn1Click();
    // Clears the three fields (after the change or on close).
    void ClearFields();
};

// The statement that stores the new digest for the trader.
QString InsertForTraderStatement(std::int32_t traderId, const QString &digest);

// What the change needs from the session.
struct PasswordChange {
    QString userName;          // LoginUserName
    QString *loginDigest;      // LoginDigest: compared, then replaced
    std::int32_t traderId = 0; // the logged-in trader (the session's, never typed)
    std::function<QString(const QString &password, const QString &userName)> makeDigest;
    // Runs the statement on the main window's query, signed and encrypted;
    // throws on an error of the relay.
    std::function<void(const QString &statement)> execute;
    // The new digest, for the trading stream's next log-in after a reconnect.
    std::function<void(const QString &digest)> digestChanged;
};

// Shows the dialog and changes the password; true when it was changed.
bool RunPasswordChange(PasswordChange &change, QWidget *parent = nullptr);

} // namespace workstation
