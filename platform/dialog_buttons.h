#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace market {

// A dialog's confirm and cancel buttons (object names OKBtn and CancelBtn,
// the first the default) in a row to the right. The caller places the row
// and connects the buttons.
QHBoxLayout *DialogButtonRow(QWidget *dialog, const QString &okText, const QString &cancelText, QPushButton *&ok,
                             QPushButton *&cancel);

} // namespace market
