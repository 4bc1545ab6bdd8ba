#pragma once

#include <QString>

#include <functional>

class QWidget;

// Modal message boxes with the captions and buttons the windows use. The
// captions are the programs' own ("Внимание", "Ошибка", "Подтверждение",
// "Информация"); the button texts are the Russian ones of the system's boxes.
// The buttons come in the order the sets name them and the first is the
// default unless another is given.
//
// Tests either answer a shown box (it is an ordinary modal QMessageBox whose
// buttons carry the object names "buttonOk", "buttonCancel", "buttonYes",
// "buttonNo", "buttonAbort", "buttonRetry", "buttonIgnore"), or install a
// hook that receives every box instead of showing it.
namespace platform {

enum class BoxIcon { None,
                     Information,
                     Warning,
                     Error,
                     Question };

// The answer of a box; the numbers are those of the system's box results.
enum class BoxButton { None = 0,
                       Ok = 1,
                       Cancel = 2,
                       Abort = 3,
                       Retry = 4,
                       Ignore = 5,
                       Yes = 6,
                       No = 7 };

enum class BoxButtons { Ok,
                        OkCancel,
                        YesNo,
                        YesNoCancel,
                        RetryCancel,
                        AbortRetryIgnore };

struct BoxRequest {
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxButton defaultButton = BoxButton::None; // None: the first button
    QString detail;                            // a second line below the text (what the box is about)
};

// Captions of the boxes.
QString captionWarning();     // "Внимание"
QString captionError();       // "Ошибка"
QString captionConfirm();     // "Подтверждение"
QString captionInformation(); // "Информация"

// Shows the box modally and returns the button pressed. Closing the box
// without a button gives Cancel when the box has one, else No when it has
// one, else Ok (Abort for the abort-retry-ignore set).
BoxButton messageBox(const BoxRequest &request, QWidget *parent = nullptr);
BoxButton messageBox(const QString &text, const QString &caption, BoxButtons buttons, BoxIcon icon,
                     BoxButton defaultButton = BoxButton::None, QWidget *parent = nullptr);

// The usual boxes.
void showWarning(const QString &text, QWidget *parent = nullptr);     // "Внимание", OK
void showError(const QString &text, QWidget *parent = nullptr);       // "Ошибка", OK
void showInformation(const QString &text, QWidget *parent = nullptr); // "Информация", OK
// The class library's plain message: the application's title as caption, OK.
void showMessage(const QString &text, QWidget *parent = nullptr);
// "Подтверждение", Yes and No; true for Yes. defaultNo makes No the default.
bool askYesNo(const QString &text, bool defaultNo = false, QWidget *parent = nullptr);
// "Подтверждение", Yes, No and Cancel.
BoxButton askYesNoCancel(const QString &text, QWidget *parent = nullptr);

// The application title that showMessage() uses as its caption (by default
// the application name).
void setApplicationTitle(const QString &title);
QString applicationTitle();

// When a hook is installed, boxes are handed to it and not shown; its answer
// is the box's result. Returns the hook that was installed before.
using MessageBoxHook = std::function<BoxButton(const BoxRequest &)>;
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// What goes before every box, shown or handed to the hook: a wait window
// that stands for a scope installs its own hiding here, so that no box that
// asks or tells stands over it. Returns the one installed before (a scope
// puts it back when it ends).
using BeforeBox = std::function<void()>;
BeforeBox setBeforeBox(BeforeBox before);

} // namespace platform
