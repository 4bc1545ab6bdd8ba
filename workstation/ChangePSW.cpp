/*
 * Builds the password change dialog, checks a new password against its rules and carries out the
 * change. RunPasswordChange shows TFrmChangePsw, whose OK button accepts only when
 * CheckNewPassword finds nothing. It then checks the current password by comparing its digest with
 * the session's and stores the new digest through execute with InsertForTraderStatement. Only
 * after that succeeds does it update the session's digest and call digestChanged. Typed passwords
 * are cleared from the fields and wiped once their digests are made.
 */
#include "workstation/ChangePSW.h"

#include "link/sqlrelay/ZAQDB.h"
#include "platform/crypto_provider.h"
#include "platform/message_box.h"
#include "platform/password_edit.h"
#include "platform/soft_assert.h"
#include "link/dialogs/guarded_application.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace workstation {

namespace {

constexpr int kPasswordMax = 20;

// The class library's trim: blanks and control characters at both ends.
QString trimControl(const QString &s)
{
    // Everything at or below U+0020 counts, so a leading space or tab is cut as well as control
    // characters.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

bool forbiddenChar(QChar c)
{
    const char16_t u = c.unicode();
    // Only printable ASCII passes, and from it the double quote, percent, apostrophe, asterisk and
    // backquote are also refused. Inner spaces pass here.
    if (u < 0x20 || u > 0x7E)
        return true;
    return u == '"' || u == '%' || u == '\'' || u == '*' || u == '`';
}

QLineEdit *passwordEdit(const QString &name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(kPasswordMax);
    platform::makePasswordEdit(e);
    return e;
}

} // namespace

QStringList CheckNewPassword(const QString &p, const QString &repeat)
{
    QStringList out;
    // Each broken rule adds its message; checking does not stop at the first. Example: "abcdefg"
    // typed twice gives two messages, one for the length and one for the missing capital.
    if (p.size() < 8)
        out << QStringLiteral("Минимальная длина пароля 8 символов.");
    if (p != repeat)
        out << QStringLiteral("Новые пароли не совпадают.");
    // Catches a space at either end, which forbiddenChar lets through.
    if (p != trimControl(p))
        out << QStringLiteral("Использованы не разрешенные символы.");
    if (std::any_of(p.begin(), p.end(), forbiddenChar))
        out << QStringLiteral("Использованы запрещенные символы.");
    // A password with no letters, such as all digits, breaks both letter rules.
    if (p.toLower() == p)
        out << QStringLiteral("В пароле должна быть хотя бы одна заглавная буква.");
    if (p.toUpper() == p)
        out << QStringLiteral("В пароле должна быть хотя бы одна строчная буква.");
    return out;
}

QString InsertForTraderStatement(std::int32_t traderId, const QString &digest)
{
    // The trader goes in as a decimal number and the digest goes in inside double quotes.
    return QStringLiteral("execute procedure insert_for_trader(2,%1,0,\"%2\")").arg(traderId).arg(digest);
}

TFrmChangePsw::TFrmChangePsw(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmChangePsw"));
    setWindowTitle(QStringLiteral("Смена пароля"));
    Label1 = new QLabel(QStringLiteral("Действующий пароль"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = passwordEdit(QStringLiteral("Edit1"), this);
    Label2 = new QLabel(QStringLiteral("Новый  пароль"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit2 = passwordEdit(QStringLiteral("Edit2"), this);
    Label3 = new QLabel(QStringLiteral("Новый пароль"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Edit3 = passwordEdit(QStringLiteral("Edit3"), this);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrmChangePsw::BitBtn1Click);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(Label1, Edit1);
    form->addRow(Label2, Edit2);
    form->addRow(Label3, Edit3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The dialog takes the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Clearing on destruction leaves no typed password in the fields.
TFrmChangePsw::~TFrmChangePsw() { ClearFields(); }

void TFrmChangePsw::ClearFields()
{
    Edit1->setText(QString());
    Edit2->setText(QString());
    Edit3->setText(QString());
}

void TFrmChangePsw::BitBtn1Click()
{
    // Each broken rule gets its own message box, in order. The current password is not checked
    // here but only after the dialog closes.
    const QStringList failed = CheckNewPassword(Edit2->text(), Edit3->text());
    for (const QString &text : failed)
        platform::showMessage(text, this);
    if (failed.isEmpty())
        accept();
}

bool RunPasswordChange(PasswordChange &change, QWidget *parent)
{
    TARVO_SOFT_ASSERT(change.loginDigest && change.makeDigest && change.execute);
    // A missing callback, a null loginDigest or a non-positive trader ends the change before the
    // dialog is shown.
    if (!change.loginDigest || !change.makeDigest || !change.execute || change.traderId <= 0)
        return false;
    TFrmChangePsw dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Both texts are trimmed of whitespace and the fields are cleared before any digest is made.
    QString current = dialog.Edit1->text().trimmed();
    QString fresh = dialog.Edit2->text().trimmed();
    dialog.ClearFields();
    const QString user = change.userName.trimmed();
    const QString oldDigest = change.makeDigest(current, user);
    platform::crypto::wipe(current);
    // A wrong current password ends the change with a message, and no statement is run.
    if (oldDigest != *change.loginDigest) {
        platform::crypto::wipe(fresh);
        platform::showMessage(QStringLiteral("Пароль НЕ изменен. Ошибка авторизации."), parent);
        return false;
    }
    // Only the first 20 characters of the new digest are stored and kept.
    const QString newDigest = change.makeDigest(fresh, user).left(20);
    platform::crypto::wipe(fresh);
    // When GuardedCall reports failure (execute throws on a relay error), the session keeps its
    // old digest and false is returned.
    if (!xlink::GuardedCall(QStringLiteral("password change"), parent,
                            [&] { change.execute(InsertForTraderStatement(change.traderId, newDigest)); }))
        return false;
    *change.loginDigest = newDigest;
    // digestChanged is optional and is called only after the session digest is replaced.
    if (change.digestChanged)
        change.digestChanged(newDigest);
    return true;
}

} // namespace workstation
