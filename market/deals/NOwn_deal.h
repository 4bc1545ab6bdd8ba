#pragma once

// TfrmOwn_dl "Свои сделки" and the two REPO windows built on it,
// TfrmRepoP_Trans "РЕПО:  Предварительные договора (свои)" and
// TfrmRepoDec_Ord "РЕПО:  Отклоненные заявки (свои)": one row per shown side
// of each own deal of the window's kind, appended as deals arrive.

#include "market/deals/deal_rows.h"
#include "workstation/shell/kwCustomForm.h"

#include <cstdint>
#include <functional>

namespace workstation {
struct FilterRecords;
}

namespace market {

class TfrmOwn_dl : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TfrmOwn_dl(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmOwn_dl() override;

    // What the window reads and calls (set by whoever makes it).
    const TDealTables *Tables = nullptr;
    // The main window's filter records: the rebuild flags and side boxes
    // (null: the window keeps its own flag and shows both sides).
    workstation::FilterRecords *Filters = nullptr;
    std::function<void(std::uint32_t mask, bool on)> SetWant;
    std::function<void()> RequestNow;
    // Whether a window of that key is open (the other own-deal windows).
    std::function<bool(const QString &key)> WindowOpen;
    // Whether the own-deals export runs.
    std::function<bool()> OwnTransExportOn;
    // The filter dialog of the own deals: true when the window is to rebuild
    // ("Установить" pressed and nobody rebuilt it yet); Cancel gives false.
    std::function<bool()> ExecFilter;
    // Runs when the window is freed (the main window's reference).
    std::function<void()> OnDestroy;

    TOwnDealKind Kind() const { return m_kind; }
    int ReadCount() const { return m_read; }
    int RowCount() const;
    std::int32_t RebuildFlag() const;
    void SetRebuildFlag(std::int32_t v);

    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;
    void ActSetFilterExecute() override;
    void ActSetFormStateExecute();

    // The settings keys of the three windows.
    static const QString OwnKey, RepoContractsKey, RepoRejectedKey;

protected:
    TfrmOwn_dl(const QString &name, TOwnDealKind kind, workstation::UserSettings *settings, QWidget *parent);

private:
    void build();
    void AddDeal(int i, int mark);
    bool hasRow(std::int32_t dealNo, const QString &sideLetter) const;
    QString captionText() const;
    TDealFormats formats() const;

    TOwnDealKind m_kind;
    int m_read = 0;
    std::int32_t m_ownRebuild = 0;
};

class TfrmRepoP_Trans : public TfrmOwn_dl {
    Q_OBJECT
public:
    explicit TfrmRepoP_Trans(workstation::UserSettings *settings, QWidget *parent = nullptr);
};

class TfrmRepoDec_Ord : public TfrmOwn_dl {
    Q_OBJECT
public:
    explicit TfrmRepoDec_Ord(workstation::UserSettings *settings, QWidget *parent = nullptr);
};

} // namespace market
