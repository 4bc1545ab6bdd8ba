#pragma once

// TfrmFut_Pos_Cl "Позиции клиентские": the positions and position limits of
// the participant's clients, one row per contract and client. The single
// contract read updates rows that exist and adds none. A user with the
// clearing role in the futures sector sets limits from here: for one client,
// for all, or from a ClientPosLimitDbf file, and writes the rows' limits to
// such a file. Every change is command -1010; the new limits come back with
// the next positions data.

#include "market/market_forms.h"
#include "workstation/shell/kwCustomForm.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class QProgressBar;

namespace xlink {
class TZAQQuery;
}

namespace market {

class TfrmFut_Pos_Cl : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TfrmFut_Pos_Cl(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmFut_Pos_Cl() override;

    enum Column { colContract = 0,
                  colClient,
                  colIncoming,
                  colCurrent,
                  colPlanned,
                  colLimit,
                  colBlockedBuy,
                  colBlockedSell,
                  colName,
                  ColumnCount };

    void RefreshData() override;
    void RefreshIssue(std::int32_t issueId);
    void ActSetFilterExecute() override;
    void FormShow();
    void FormDestroy();

    // The limit commands (popup items; a double click runs "Изменить").
    void ChangeLimitClick();  // "Изменить"
    void SetAllLimitsClick(); // "Назначить всем"
    void SaveToFileClick();   // "Выгрузить в файл"
    void LoadFromFileClick(); // "Загрузить из файла"

    QAction *N1; // "Изменить"
    QAction *N2; // "Назначить всем"
    QAction *N3; // separator
    QAction *N4; // "Выгрузить в файл"
    QAction *N5; // "Загрузить из файла"
    QAction *N6; // separator
    QProgressBar *ProgressBar;

    // The file dialogs (filter "dbf (*.dbf)"); an empty name is a cancel.
    // Tests replace them.
    static std::function<QString(QWidget *)> ChooseSaveFile;
    static std::function<QString(QWidget *)> ChooseOpenFile;
    // The answer of "Групповое назначение лимитов"; false is a cancel.
    static std::function<bool(QWidget *, QString &)> AskGroupLimit;

    std::unique_ptr<xlink::TZAQQuery> StPr_FC;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool mayChangeLimits() const;
    void addRecordRow();
    // Lets window messages through while the last transaction is not
    // answered; false when the window went meanwhile.
    bool waitWhilePending();
};

} // namespace market
