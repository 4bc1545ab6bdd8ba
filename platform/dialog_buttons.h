#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace platform {

// A dialog's confirm and cancel buttons (the first the default) in a row to
// the right, under the object names the dialog's tests and layouts know. The
// caller places the row and connects the buttons.
QHBoxLayout *DialogButtonRow(QWidget *dialog, const QString &okText, const QString &cancelText, QPushButton *&ok,
                             QPushButton *&cancel, const QString &okName = QStringLiteral("OKBtn"),
                             const QString &cancelName = QStringLiteral("CancelBtn"));

// Takes Enter away from the buttons of a window: none of them is or becomes
// its default button, neither set nor by taking the focus, so Enter in the
// window's tables and fields presses no button (Enter and Space still press
// a focused button, as everywhere). For windows whose Enter in a table or a
// field runs nothing; call it once the window's buttons are in place.
void NoDefaultButtons(QWidget *window);

} // namespace platform
