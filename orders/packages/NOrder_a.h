#pragma once

// TfrmOrde_A "Пакет заявок на аукцион": the trader's draft orders for the
// securities auctions, kept on the exchange's server; posted instrument by
// instrument after the exchange's quota check, and the queue of an auction
// instrument withdrawn at once. TQvot "Выполнение квот": the money the trader
// has put into each auction of market 1, with the exchange's quota check.

#include "orders/packages/package_common.h"
#include "workstation/shell/kwCustomForm.h"

#include <QPointer>

class QComboBox;
class QPushButton;

namespace orders {

class TQvot;

class TfrmOrde_A : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colIssue,
                  colSide,
                  colPrice,
                  colVolume,
                  colAmount,
                  colDepo,
                  colClient,
                  colComment,
                  colStatus,
                  colAccCode,
                  colAccount,
                  colTime,
                  colCount };

    explicit TfrmOrde_A(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmOrde_A() override;

    QWidget *Panel1, *Panel2;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button8, *Button9,
        *Button10, *Button11;
    QComboBox *CBIss;

    xlink::TZAQConnection *Connection = nullptr;
    TDraftDialog ShowDialog; // the order dialog in auction mode
    TFileChooser ChooseFile;
    // The quota window "Квота" opens (made by the main window; null: none).
    std::function<TQvot *()> OpenQuota;
    QPointer<TQvot> Quota;
    bool BusyPosting = false;
    int32_t PostIssueId = -1;

    void RefreshData() override;
    void TestKeyAction();
    const TDraftRow *LocateDraft(int32_t id) const;
    int PostAuctionDrafts();
    void FinishWithdrawal();

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();

    const std::vector<TDraftRow> &Drafts() const { return m_drafts; }
    const QStringList &Skipped() const { return m_skipped; }
    // The instruments of the auction list: text and instrument index.
    static std::vector<std::pair<QString, int>> AuctionList();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int32_t currentId() const;
    void afterChange();
    void storeDraft(int mode, int32_t trId);
    bool closeIfDeferred();

    std::vector<TDraftRow> m_drafts;
    QStringList m_skipped;
    bool m_closeDeferred = false;
};

class TQvot : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TQvot(workstation::UserSettings *settings, QWidget *parent = nullptr);

    QPushButton *Button1;
    xlink::TZAQConnection *Connection = nullptr;
    QPointer<TfrmOrde_A> Package;

    void FormCreate() override;
    void RefreshData() override;
    void UpdateTotals();
    // The non-competitive, competitive and total sums of the instrument.
    void InstrumentSums(int index, double &nonCompetitive, double &competitive, double &total);
    void Button1Click();

    // Whether the instrument at index has a row (regime 'a' or 'd', market 1).
    static bool Qualifies(int index);
};

} // namespace orders
