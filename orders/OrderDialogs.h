#pragma once

// The entry dialogs of order entry as the sender's loops call them, and the
// wiring of the order dialog into the workstation's main window.

#include "workstation/OrderSender.h"

#include <QObject>

#include <memory>

namespace workstation {
class MainShell;
class TRal_mn;
} // namespace workstation

namespace orders {

class TOrd_in;

class TOrderDialogs : public QObject, public workstation::TOrderEntryDialogs {
    Q_OBJECT
public:
    explicit TOrderDialogs(QWidget *parent = nullptr);
    ~TOrderDialogs() override;

    TOrd_in *OrderDialog() const { return m_dialog.get(); }
    // The main window's options, read at each showing.
    std::function<bool()> LimitControl;
    std::function<bool()> PauseOnEntry;

    int ShowOrderDialog(bool futuresTab) override;
    // Built with the bunch, swap and offer windows; until then nothing opens.
    int ShowBunchDialog() override { return workstation::mrCancel; }
    int ShowSwapDialog() override { return workstation::mrCancel; }
    int ShowOfferDialog() override { return workstation::mrCancel; }
    void PrepareChange(int32_t sector, bool amountEnabled) override;
    void RestoreAfterChange() override;
    bool CancelOrderDialog() override;

private:
    std::unique_ptr<TOrd_in> m_dialog;
    QList<bool> m_tabs;
};

// Makes the order dialog for the main window: the sender's entry dialogs,
// the instrument lists kept by the stream's data, the emitter query on the
// main window's connection.
TOrderDialogs *InstallOrderEntry(workstation::TRal_mn &mainWindow);
// The window "Контроль заявки" of the main menu; its limits are read back into
// the instrument table when it closes.
void OpenPriceControl(workstation::TRal_mn &mainWindow, workstation::MainShell *shell);

} // namespace orders
