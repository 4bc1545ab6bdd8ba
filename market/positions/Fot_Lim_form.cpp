/*
 * Lays out the client limit dialog: three read-only fields for the contract and the client, one
 * editable limit field, and set and cancel buttons. OK parses the limit and closes only when the
 * parsing succeeds.
 */
#include "market/positions/Fot_Lim_form.h"

#include "market/positions/limit_input.h"
#include "platform/dialog_buttons.h"
#include "platform/message_box.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace market {

TFot_Lim_Frm::TFot_Lim_Frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Fot_Lim_Frm"));
    setWindowTitle(QStringLiteral("Лимит"));
    // Makes a named, read-only line edit owned by the dialog.
    const auto readOnly = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        return e;
    };
    EdContract = readOnly("EdContract");
    EdCode = readOnly("EdCode");
    EdName = readOnly("EdName");
    EdLimit = new QLineEdit(this);
    EdLimit->setObjectName(QStringLiteral("EdLimit"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Контракт"), EdContract);
    form->addRow(QStringLiteral("Код клиента"), EdCode);
    form->addRow(QStringLiteral("Наименование клиента"), EdName);
    form->addRow(QStringLiteral("Изменить лимит на :"), EdLimit);
    // OKBtn and CancelBtn are given to DialogButtonRow here and connected below, so the connects
    // must stay after this call.
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("Установить"), QStringLiteral("Отмена"), OKBtn, CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);
    resize(380, 170);
    // The fixed size follows the layout's hint but is never smaller than 380 by 170.
    setFixedSize(sizeHint().expandedTo(QSize(380, 170)));
    connect(OKBtn, &QPushButton::clicked, this, &TFot_Lim_Frm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TFot_Lim_Frm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus moves to the only editable field each time the dialog appears.
    EdLimit->setFocus();
}

void TFot_Lim_Frm::OKBtnClick()
{
    // An empty result means success and leaves the parsed value in m_limit. A non-empty result is
    // the message shown to the user.
    const QString error = ClientLimitInput(EdLimit->text(), m_limit);
    if (!error.isEmpty()) {
        platform::showWarning(error, this);
        // The dialog stays open with focus back on the limit field so the value can be corrected.
        EdLimit->setFocus();
        return;
    }
    accept();
}

} // namespace market
