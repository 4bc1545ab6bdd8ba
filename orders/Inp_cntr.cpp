/*
 * Builds the limits dialog for one instrument: a chooser of active instruments, sorted by caption,
 * with the IssueId as item data, two price fields and a volume field. Keys typed into the fields
 * pass through eventFilter, and pastes pass through GuardNumberField; both decide with VolumeKey,
 * or turn a decimal key in a price field into a typed point. OK runs check before closing. The
 * check fills MinPrice, MaxPrice and MaxVolume, or keeps the dialog open at the first bad field
 * with a warning.
 */
#include "orders/Inp_cntr.h"

#include "orders/order_calc.h"
#include "platform/dialog_buttons.h"
#include "platform/dialog_focus.h"
#include "platform/message_box.h"
#include "platform/number_field_keys.h"
#include "workstation/GlobalData.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace orders {

TIp_cnt::TIp_cnt(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Ip_cnt"));
    setWindowTitle(QStringLiteral("Пределы"));
    auto *f = new QFormLayout(this);
    CBIs = new QComboBox(this);
    CBIs->setObjectName(QStringLiteral("CBIs"));
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // Each field takes at most ten characters, and the dialog filters its keys.
        e->setMaxLength(10);
        e->installEventFilter(this);
        return e;
    };
    mn_pr = edit("mn_pr");
    mx_pr = edit("mx_pr");
    _vol = edit("_vol");
    // a paste is typed through the fields' filters, whole or not at all
    for (QLineEdit *e : {mn_pr, mx_pr, _vol})
        platform::GuardNumberField(e, [this, e](const platform::FieldTyping &, QChar c) {
            // The volume field, and any key that is not a decimal key, follow VolumeKey; a decimal
            // key in a price field is typed as a point.
            return TypedChar(e == _vol || !IsDecimalKey(c) ? VolumeKey(c, false) : KeyAction::TypePoint, c);
        });
    f->addRow(QStringLiteral("ЦБ"), CBIs);
    f->addRow(QStringLiteral("Мин. цена"), mn_pr);
    f->addRow(QStringLiteral("Макс. цена"), mx_pr);
    f->addRow(QStringLiteral("Кол-во"), _vol);
    auto *b = platform::DialogButtonRow(this, QStringLiteral("ОК"), QStringLiteral("Cancel"), BBOk, BBCancel,
                                        QStringLiteral("BBOk"), QStringLiteral("BBCancel"));
    f->addRow(b);
    connect(BBOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(BBCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // Every active instrument by its caption, sorted.
    QList<QPair<QString, int32_t>> items;
    if (const workstation::TIssueBuf *t = workstation::IssueTable())
        for (int i = 0; i < t->Count(); ++i)
            if ((*t)[i].Active) {
                const QString caption = (*t)[i].Caption.str().trimmed();
                // An instrument without a caption is listed by its code.
                items.append({caption.isEmpty() ? (*t)[i].Code.str().trimmed() : caption, int32_t((*t)[i].IssueId)});
            }
    // The pairs sort by caption first, then by id for equal captions.
    std::sort(items.begin(), items.end());
    for (const auto &i : items)
        CBIs->addItem(i.first, i.second);
    // The first item is current when the list has any; an empty list has nothing chosen.
    CBIs->setCurrentIndex(CBIs->count() > 0 ? 0 : -1);
    resize(229, 172);
    // a change, its instrument fixed, opens on the old minimum price, selected
    // so that a price typed replaces it
    platform::OpensOnFirstField(this);
}

bool TIp_cnt::eventFilter(QObject *watched, QEvent *event)
{
    auto *e = qobject_cast<QLineEdit *>(watched);
    // m_typingPoint lets the point sent below reach the field without being filtered again.
    if (!e || event->type() != QEvent::KeyPress || m_typingPoint)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // characters typed only: a key with Ctrl, Alt or Meta is a command
    // (Ctrl+A selects the field), never a character of the field
    if (key->text().isEmpty())
        return false;
    if (const std::optional<KeyAction> command = CommandKey(*key))
        return *command == KeyAction::Swallow;
    const QChar c = key->text().at(0);
    const bool backspace = key->key() == Qt::Key_Backspace || c == QChar(8);
    // Enter, Escape, Tab and other control characters are left to the dialog; backspace goes on to
    // the key rules.
    if (c.unicode() < 32 && !backspace)
        return false;
    if (e == _vol || !IsDecimalKey(c))
        return VolumeKey(c, backspace) == KeyAction::Swallow;
    // A decimal key in a price field is swallowed, and a '.' key press is sent straight to the
    // field in its place.
    QKeyEvent point(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    m_typingPoint = true;
    QApplication::sendEvent(e, &point);
    m_typingPoint = false;
    return true;
}

bool TIp_cnt::fail(const QString &text, QWidget *focus)
{
    focus->setFocus();
    platform::showWarning(text, this);
    return false;
}

bool TIp_cnt::check()
{
    // The prices are reset first, so a failed check leaves zeros and not the values of an earlier
    // attempt.
    MinPrice = 0;
    MaxPrice = 0;
    if (CBIs->currentText().isEmpty())
        return fail(QStringLiteral("Контракт не определен !"), CBIs);
    if (mn_pr->text().isEmpty())
        return fail(QStringLiteral("Минимальная цена не определена !"), mn_pr);
    if (!ReadNumber(mn_pr->text(), MinPrice))
        return fail(QStringLiteral("Минимальная цена  определена неверно!"), mn_pr);
    if (mx_pr->text().isEmpty())
        return fail(QStringLiteral("Максимальная цена не определена !"), mx_pr);
    if (!ReadNumber(mx_pr->text(), MaxPrice))
        return fail(QStringLiteral("Максимальная цена  определена неверно!"), mx_pr);
    // An empty volume means no volume limit and is stored as -1.
    if (_vol->text().isEmpty())
        MaxVolume = -1;
    else if (!ReadVolume(_vol->text(), MaxVolume))
        return fail(QStringLiteral("Объем определен неверно!"), _vol);
    // The range check runs last, once both prices parsed; equal prices pass.
    if (MinPrice > MaxPrice)
        return fail(QStringLiteral("Максимальная цена меньше минимальной!"), mx_pr);
    return true;
}

void TIp_cnt::done(int r)
{
    // Only acceptance is checked; Cancel and closing the window go through unchecked.
    if (r == QDialog::Accepted && !check())
        return;
    QDialog::done(r);
}

} // namespace orders
