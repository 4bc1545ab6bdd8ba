#pragma once

// TFut_Rep_Mn: the futures reports of one trading day: the register of all
// deals and of the deals in bunches, and the participant's extract, each
// printed, previewed, written as text or as a DBF table.

#include "reports/RepFrame.h"

#include <QPointer>

class QPushButton;

namespace reports {

class TFut_Rep_Mn : public TReportWindow {
    Q_OBJECT
public:
    explicit TFut_Rep_Mn(TReportFolders *folders, QWidget *parent = nullptr);
    ~TFut_Rep_Mn() override;

    QPushButton *Button7 = nullptr; // "Реестр сделок"
    QPushButton *Button1 = nullptr; // "Реестр сделок. Связки"
    QPushButton *Button3 = nullptr; // "Выписка из реестра сделок"

    void FormShow();
    // The register: all deals for Button7, the deals in bunches for the
    // other button (decided by the sender's name).
    void Button7Click(QObject *Sender);
    void Button3Click();
    TRunResult LastResult() const { return m_last; }

private:
    void run(const TReportJob &job);
    TRunResult m_last = TRunResult::Empty;
};

TFut_Rep_Mn *Fut_Rep_Mn();
TFut_Rep_Mn *OpenTFut_Rep_Mn(QWidget *mdiParent, TReportFolders *folders);

} // namespace reports
