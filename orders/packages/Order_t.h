#pragma once

// TfrmOrde_T "Пакет заявок на торги": the trader's draft orders for the main
// trading regime, kept on the exchange's server. Drafts are added and changed
// through the order dialog, deleted, imported from and exported to DBF
// files, and posted (selected ones or all) as real orders, each waiting for
// its result.

#include "orders/packages/package_common.h"
#include "workstation/shell/kwCustomForm.h"

#include <QStringList>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace orders {

class TfrmOrde_T : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colTime,
                  colIssue,
                  colSide,
                  colPrice,
                  colVolume,
                  colAmount,
                  colDepo,
                  colClient,
                  colStatus,
                  colComment,
                  colKind,
                  colAccCode,
                  colAccount,
                  colGo,
                  colCount };

    explicit TfrmOrde_T(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmOrde_T() override;

    QWidget *Panel1;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button9;
    QCheckBox *CheckBoxDel;
    QProgressBar *ProgressBar1;
    QLabel *Note; // drafts the window cannot show

    // The exchange's database (the main window's connection).
    xlink::TZAQConnection *Connection = nullptr;
    // The main window's package-posting flag (a process-wide one when none is given).
    bool *PackageSending;
    TDraftDialog ShowDialog;
    TFileChooser ChooseFile;
    bool BusyPosting = false;

    void FormCreate() override;
    void FormClose() override;
    void SaveConfigFile(bool open, const QString &key = {}) override;
    void RefreshData() override;
    void UpdateButtons();
    // The stored draft of that id, null when the package no longer has it.
    const TDraftRow *LocateDraft(int32_t id) const;
    bool EditDraft(int mode);
    int PostDraft(const TDraftRow &d);

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button9Click();

    const std::vector<TDraftRow> &Drafts() const { return m_drafts; }
    // Texts of the drafts the last refresh or export left out.
    const QStringList &Skipped() const { return m_skipped; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void deleteDraft(int32_t id, bool afterPosting);
    void postRows(bool all);
    std::vector<int32_t> selectedIds() const;
    int32_t currentId() const;
    void selectId(int32_t id);
    void showNote();

    std::vector<TDraftRow> m_drafts;
    QStringList m_skipped;
    bool m_closeDeferred = false;
};

} // namespace orders
