#pragma once

// TEx_it "Выход из системы": what to do with the screen state at the end of
// the session, and ConfirmExit, which does it.

#include "platform/result.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QRadioButton;

namespace platform {
class RadioGroup;
}

namespace workstation {

// The items of the exit dialog.
enum ExitChoiceItem : int { ecSave = 0,
                            ecDontSave = 1,
                            ecClear = 2,
                            ecCancelExit = 3 };

class TEx_it : public QDialog {
    Q_OBJECT
public:
    explicit TEx_it(QWidget *parent = nullptr);

    platform::RadioGroup *RGr; // "Сохранить состояние экрана"
    QRadioButton *Items[4];    // "RGr0".."RGr3"
    QPushButton *BitBtn1;
    // The chosen item; a dismissal without OK stays "Отменить выход".
    int ExitChoice = ecCancelExit;

    void FormActivate();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent *event) override;
};

// Shows the exit dialog modally; the chosen item (3 when dismissed).
int RunExitDialog(QWidget *parent);

// What the end of the session does, by the main window.
struct ExitSteps {
    std::function<void()> SaveSettings;            // the settings into the store
    std::function<platform::Status()> WriteStore;  // the store to its file
    std::function<void()> SaveDealsCache;          // the stream's deals cache
    std::function<void()> ClearStore;              // empties the store
    std::function<void()> FreeStream;              // closes the trading connection
    std::function<int(QWidget *parent)> AskChoice; // the dialog (tests replace it)
    std::function<void(const QString &text)> ShowError;
};

// Asks (unless the reconnect time ran out) and does what was chosen; the
// stream is freed unless the exit was cancelled. Returns the choice.
int ConfirmExit(int &exitChoice, bool exitTimedOut, const ExitSteps &steps, QWidget *parent);

} // namespace workstation
