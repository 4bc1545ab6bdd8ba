/*
 * Turns a line edit into a password field that draws one "*" per hidden character: a proxy style
 * answers the password-character hint with "*" and hands every other hint to the style it wraps.
 */
#include "platform/password_edit.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace platform {

namespace {

class StarMaskStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void makePasswordEdit(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // The proxy wraps the application's style; the edit owns it.
    auto *style = new StarMaskStyle;
    style->setParent(edit);
    edit->setStyle(style);
}

} // namespace platform
