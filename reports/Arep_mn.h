#pragma once

// TARep_main: the common reports of the stock and currency markets (trading
// results, deal register, dealer obligations, securities deals and, for the
// currency section 27, the exchange certificate and the deal register
// extract), each printed, previewed, written as text or as a DBF table.

#include "reports/Arep_forms.h"
#include "reports/RepFrame.h"

#include <QPointer>

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;

namespace xlink {
class TZAQQuery;
}

namespace reports {

// The sector of the exchange certificate and the deal register extract.
inline constexpr int kCurrencySection = 27;

// Runs a query on the report connection and keeps its rows (columns named as
// the server named them). params binds the query's parameters.
std::unique_ptr<reportengine::TableSource> OpenRows(const QString &sql,
                                                    const std::function<void(xlink::TZAQQuery &)> &params);

class TARep_main : public TReportWindow {
    Q_OBJECT
public:
    // folders: the report folders (CommonReps is remembered, RalRep takes the
    // fixed names); firmName is printed on the exchange certificate.
    TARep_main(TReportFolders *folders, const QString &firmName, QWidget *parent = nullptr);
    ~TARep_main() override;

    QPushButton *ExchInfBtn = nullptr; // "Информация по итогам торгов"
    QPushButton *RetrTrBtn = nullptr;  // "Реестр сделок"
    QPushButton *OnDilBtn = nullptr;   // "Обязательства дилера по итогам торгов"
    QPushButton *TransBtn = nullptr;   // "Отчёт по сделкам с ценными бумагами"
    QPushButton *BirSvidBtn = nullptr; // "Биржевое свидетельство"
    QPushButton *ReestrBtn = nullptr;  // "Выписка из реестра сделок"
    QComboBox *CBSectors = nullptr;
    QComboBox *CodesLCB = nullptr;
    QComboBox *DBLCB = nullptr;
    QLabel *DBLCBLabel = nullptr;
    QDateEdit *BIDate = nullptr;

    int SectorId = 0;

    void FormShow();
    void CBSectorsChange();

    // The report buttons.
    void ExchInfClick();
    void RetrTrClick();
    void OnDilClick();
    void TransClick();
    void BirSvidClick();
    void ReestrClick();

    // The emitent of a report (emit_id of the current emitent row).
    int EmitentId() const;
    // The chosen client code, null while none is chosen.
    QVariant ClientCode() const;
    QString ClientCodeLabel() const;
    // What the last report run did.
    TRunResult LastResult() const { return m_last; }

private:
    void run(const TReportJob &job);
    void openEmitents(int sector);
    TFormParams formParams() const;

    TReportFolders *m_folders;
    QString m_firmName;
    QList<std::pair<int, QString>> m_emitents;
    TRunResult m_last = TRunResult::Empty;
};

// The window of the menu item "Общие отчеты": one at a time.
TARep_main *ARep_main();
TARep_main *OpenARep_main(QWidget *mdiParent, TReportFolders *folders, const QString &firmName);

} // namespace reports
