/*
 * Shows modal message boxes built from a BoxRequest, or passes the request to an installed hook
 * instead. Three function-local statics hold the shared state: the hook, the callback run before
 * every box, and the application title. The setters swap these with std::exchange and return what
 * was there before. messageBox(request) runs the before-callback first, then either calls the hook
 * or builds a QMessageBox whose buttons follow the set, each tagged with its BoxButton number so
 * the clicked one maps back to an answer. The other functions fill a request with a fixed caption,
 * set and icon.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace platform {

namespace {

// Function-local statics are built on first call, so the state is ready whenever any box function
// runs, whatever order globals are set up in.
MessageBoxHook &hookRef()
{
    static MessageBoxHook hook;
    return hook;
}

BeforeBox &beforeRef()
{
    static BeforeBox before;
    return before;
}

QString &titleRef()
{
    static QString title;
    return title;
}

std::vector<BoxButton> buttonsOf(BoxButtons set)
{
    switch (set) {
    case BoxButtons::Ok: return {BoxButton::Ok};
    case BoxButtons::OkCancel: return {BoxButton::Ok, BoxButton::Cancel};
    case BoxButtons::YesNo: return {BoxButton::Yes, BoxButton::No};
    case BoxButtons::YesNoCancel: return {BoxButton::Yes, BoxButton::No, BoxButton::Cancel};
    case BoxButtons::RetryCancel: return {BoxButton::Retry, BoxButton::Cancel};
    case BoxButtons::AbortRetryIgnore: return {BoxButton::Abort, BoxButton::Retry, BoxButton::Ignore};
    }
    // Reached only for a value outside the enum; it is treated as the OK set.
    return {BoxButton::Ok};
}

// The answer of a box closed without a button.
BoxButton escapeAnswer(BoxButtons set)
{
    const std::vector<BoxButton> buttons = buttonsOf(set);
    // Cancel is looked for before No: YesNoCancel gives Cancel, YesNo gives No, and
    // AbortRetryIgnore has neither, so it falls to the front button, Abort.
    for (BoxButton b : {BoxButton::Cancel, BoxButton::No})
        for (BoxButton have : buttons)
            if (have == b)
                return b;
    return buttons.front();
}

struct ButtonLook {
    const char *objectName;
    QString text;
};

ButtonLook lookOf(BoxButton b)
{
    switch (b) {
    case BoxButton::Ok: return {"buttonOk", QStringLiteral("OK")};
    case BoxButton::Cancel: return {"buttonCancel", QStringLiteral("Отмена")};
    case BoxButton::Abort: return {"buttonAbort", QStringLiteral("Прервать")};
    case BoxButton::Retry: return {"buttonRetry", QStringLiteral("Повторить")};
    case BoxButton::Ignore: return {"buttonIgnore", QStringLiteral("Пропустить")};
    case BoxButton::Yes: return {"buttonYes", QStringLiteral("Да")};
    case BoxButton::No: return {"buttonNo", QStringLiteral("Нет")};
    case BoxButton::None: break;
    }
    // None, or a value outside the enum, gets the OK look.
    return {"buttonOk", QStringLiteral("OK")};
}

QMessageBox::Icon qtIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::None: return QMessageBox::NoIcon;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString captionWarning() { return QStringLiteral("Внимание"); }
QString captionError() { return QStringLiteral("Ошибка"); }
QString captionConfirm() { return QStringLiteral("Подтверждение"); }
QString captionInformation() { return QStringLiteral("Информация"); }

MessageBoxHook setMessageBoxHook(MessageBoxHook hook)
{
    return std::exchange(hookRef(), std::move(hook));
}

BeforeBox setBeforeBox(BeforeBox before)
{
    return std::exchange(beforeRef(), std::move(before));
}

void setApplicationTitle(const QString &title)
{
    titleRef() = title;
}

QString applicationTitle()
{
    // An empty title, including one never set, falls back to the application name.
    return titleRef().isEmpty() ? QCoreApplication::applicationName() : titleRef();
}

BoxButton messageBox(const BoxRequest &request, QWidget *parent)
{
    // This runs even when a hook answers, so a wait window is hidden before a test hook sees the
    // box too.
    if (beforeRef())
        beforeRef()();
    if (hookRef())
        return hookRef()(request);

    const std::vector<BoxButton> buttons = buttonsOf(request.buttons);
    // With no parent the active window is used; that may be null, and then the box has no parent.
    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    box.setIcon(qtIcon(request.icon));
    // Plain text, so markup characters in the message show as written.
    box.setTextFormat(Qt::PlainText);
    if (!request.detail.isEmpty())
        box.setInformativeText(request.detail);
    QPushButton *defaultButton = nullptr;
    QPushButton *escapeButton = nullptr;
    const BoxButton escape = escapeAnswer(request.buttons);
    for (BoxButton b : buttons) {
        const ButtonLook look = lookOf(b);
        // one role for all keeps the buttons in the order of the set, as the
        // system's boxes show them, whatever the desktop's button layout
        QPushButton *button = box.addButton(look.text, QMessageBox::ActionRole);
        button->setObjectName(QString::fromLatin1(look.objectName));
        // The enum's number is stored on the button so that clickedButton() can be turned back
        // into a BoxButton.
        button->setProperty("boxButton", int(b));
        // The first button is the default unless a later one matches request.defaultButton. For
        // YesNo with default No, Yes is taken first and then replaced by No. None matches no
        // button, so the first one stays.
        if (!defaultButton || b == request.defaultButton)
            defaultButton = button;
        if (b == escape)
            escapeButton = button;
    }
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(escapeButton);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // No button was clicked, so the box gets the same answer its escape button gives.
    if (!clicked)
        return escape;
    return BoxButton(clicked->property("boxButton").toInt());
}

BoxButton messageBox(const QString &text, const QString &caption, BoxButtons buttons, BoxIcon icon,
                     BoxButton defaultButton, QWidget *parent)
{
    BoxRequest request;
    request.caption = caption;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return messageBox(request, parent);
}

void showWarning(const QString &text, QWidget *parent)
{
    messageBox(text, captionWarning(), BoxButtons::Ok, BoxIcon::Warning, BoxButton::Ok, parent);
}

void showError(const QString &text, QWidget *parent)
{
    messageBox(text, captionError(), BoxButtons::Ok, BoxIcon::Error, BoxButton::Ok, parent);
}

void showInformation(const QString &text, QWidget *parent)
{
    messageBox(text, captionInformation(), BoxButtons::Ok, BoxIcon::Information, BoxButton::Ok, parent);
}

void showMessage(const QString &text, QWidget *parent)
{
    messageBox(text, applicationTitle(), BoxButtons::Ok, BoxIcon::None, BoxButton::Ok, parent);
}

bool askYesNo(const QString &text, bool defaultNo, QWidget *parent)
{
    // Closing this box without a button gives No, so askYesNo returns false.
    return messageBox(text, captionConfirm(), BoxButtons::YesNo, BoxIcon::Question,
                      defaultNo ? BoxButton::No : BoxButton::Yes, parent) == BoxButton::Yes;
}

BoxButton askYesNoCancel(const QString &text, QWidget *parent)
{
    return messageBox(text, captionConfirm(), BoxButtons::YesNoCancel, BoxIcon::Question, BoxButton::Yes, parent);
}

} // namespace platform
