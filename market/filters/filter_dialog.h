#pragma once

// What the filter dialogs share: a fixed-border dialog centred on the screen,
// its content above a bottom panel with "Установить" (OK) and "Отмена";
// Enter presses neither.

#include <QDialog>

class QPushButton;
class QVBoxLayout;

namespace market {

class FilterDialog : public QDialog {
    Q_OBJECT
public:
    // okName and cancelName: the object names of the two buttons.
    FilterDialog(const QString &caption, int helpContext, const QString &okName, const QString &cancelName,
                 QWidget *parent = nullptr);

    // The topic of the help file; F1 shows nothing.
    const int HelpContext;

protected:
    // The content goes here, above the buttons.
    QVBoxLayout *Content = nullptr;
    QPushButton *OkButton = nullptr;
    QPushButton *CancelButton = nullptr;
    // Fixes the size once the content is in.
    void FixSize();
    void showEvent(QShowEvent *event) override;
};

} // namespace market
