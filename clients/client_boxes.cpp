/*
 * Shows a standard message box whose caption and icon follow the kind and whose buttons come from
 * a fixed set, or hands the request to an installed hook that answers in its place.
 * SetClientBoxHook replaces the one global hook. ClientBox checks that hook first and builds a
 * QMessageBox only when none is set.
 */
#include "clients/client_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace clients {

namespace {
ClientBoxHook g_hook;
}

ClientBoxHook SetClientBoxHook(ClientBoxHook hook)
{
    // After the swap the parameter holds the previous hook, so returning it lets a caller put it
    // back later; passing an empty function removes the hook.
    std::swap(g_hook, hook);
    return hook;
}

QString BoxCaption(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Error: return QStringLiteral("Error");
    case BoxKind::Confirm: return QStringLiteral("Confirm");
    case BoxKind::Information: return QStringLiteral("Information");
    }
    // A kind outside the three cases falls through to an empty caption.
    return {};
}

platform::BoxButton ClientBox(const QString &text, BoxKind kind, ClientButtons buttons, QWidget *parent)
{
    using platform::BoxButton;
    if (g_hook)
        return g_hook({BoxCaption(kind), text, buttons});
    QMessageBox box(parent);
    box.setWindowTitle(BoxCaption(kind));
    box.setText(text);
    box.setIcon(kind == BoxKind::Error     ? QMessageBox::Critical
                : kind == BoxKind::Confirm ? QMessageBox::Question
                                           : QMessageBox::Information);
    struct B {
        const char *text;
        const char *name;
        QMessageBox::ButtonRole role;
        BoxButton answer;
    };
    std::vector<B> set;
    switch (buttons) {
    case ClientButtons::YesNo:
        set = {{"&Yes", "buttonYes", QMessageBox::YesRole, BoxButton::Yes},
               {"&No", "buttonNo", QMessageBox::NoRole, BoxButton::No}};
        break;
    case ClientButtons::Cancel: set = {{"Cancel", "buttonCancel", QMessageBox::RejectRole, BoxButton::Cancel}}; break;
    case ClientButtons::Ok: set = {{"OK", "buttonOk", QMessageBox::AcceptRole, BoxButton::Ok}}; break;
    }
    std::vector<std::pair<QAbstractButton *, BoxButton>> made;
    for (const B &b : set) {
        QPushButton *pb = box.addButton(QString::fromLatin1(b.text), b.role);
        pb->setObjectName(QString::fromLatin1(b.name));
        made.emplace_back(pb, b.answer);
    }
    // The first button is the default and the last is the escape button, so in a Yes/No box Enter
    // answers Yes and Escape answers No; a one-button set uses the same button for both.
    box.setDefaultButton(static_cast<QPushButton *>(made.front().first));
    box.setEscapeButton(made.back().first);
    box.exec();
    for (const auto &[button, answer] : made)
        if (box.clickedButton() == button)
            return answer;
    // When none of the added buttons was clicked, for example when the box was closed another way,
    // the answer is the escape button's, such as No for a Yes/No box.
    return made.back().second;
}

} // namespace clients
