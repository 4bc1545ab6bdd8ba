#pragma once

// The registers' message boxes: the class library's standard message dialogs
// with their English captions ("Error", "Confirm", "Information") and button
// texts ("OK", "Cancel", "&Yes", "&No"). Tests may take every box through a
// hook instead of showing it.

#include "platform/message_box.h"

#include <QString>

#include <functional>

class QWidget;

namespace clients {

enum class BoxKind { Error,
                     Confirm,
                     Information };
// The button sets the registers use: OK alone, Cancel alone, Yes and No.
enum class ClientButtons { Ok,
                           Cancel,
                           YesNo };

QString BoxCaption(BoxKind kind);

platform::BoxButton ClientBox(const QString &text, BoxKind kind, ClientButtons buttons,
                              QWidget *parent = nullptr);
inline void ErrorBox(const QString &text, QWidget *parent = nullptr, bool cancelButton = false)
{
    ClientBox(text, BoxKind::Error, cancelButton ? ClientButtons::Cancel : ClientButtons::Ok, parent);
}
inline bool Confirm(const QString &text, QWidget *parent = nullptr)
{
    return ClientBox(text, BoxKind::Confirm, ClientButtons::YesNo, parent) == platform::BoxButton::Yes;
}

// A box as the hook receives it; the answer is the box's result.
struct ClientBoxRequest {
    QString caption;
    QString text;
    ClientButtons buttons;
};
using ClientBoxHook = std::function<platform::BoxButton(const ClientBoxRequest &)>;
ClientBoxHook SetClientBoxHook(ClientBoxHook hook);

} // namespace clients
