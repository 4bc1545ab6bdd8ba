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

} // namespace platform
