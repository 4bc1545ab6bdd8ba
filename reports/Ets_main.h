#pragma once

// TETC_MAin: the reports of the unified trading session (ЕТС) for one trading
// date and currency instrument: the clearing and additional-session exchange
// certificates, the blocked funds report and the two deal register extracts,
// with the older layouts for dates before 13.04.2009.

#include "reports/Ets_forms.h"
#include "reports/RepFrame.h"

#include <QList>
#include <QPointer>

#include <functional>

class QComboBox;
class QGroupBox;
class QPushButton;

namespace reports {

// The sector of the unified trading session.
inline constexpr int kEtsSector = 26;

// One instrument of the currency list (QVal).
struct TEtsInstrument {
    QString CurCode;
    int FinstrId = 0;
    QString ShortName;
    QString SecCode;
};

class TETC_MAin : public TReportWindow {
    Q_OBJECT
public:
    explicit TETC_MAin(TReportFolders *folders, QWidget *parent = nullptr);
    ~TETC_MAin() override;

    QPushButton *Button3 = nullptr, *Button1 = nullptr, *Button2 = nullptr, *Button4 = nullptr, *Button5 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *Button16 = nullptr; // additional-session certificate
    QComboBox *DBLookupComboBox1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QPushButton *Button10 = nullptr; // clearing certificate
    QPushButton *Button9 = nullptr;  // blocked funds
    QPushButton *Button13 = nullptr; // main-session extract
    QPushButton *Button15 = nullptr; // session extract

    void FormShow();

    void Button10Click();
    void Button9Click();
    void Button13Click();
    void Button15Click();
    void Button19Click();
    // The older layouts, run from the current handlers for earlier dates.
    void Button17Click();
    void Button20Click();
    void Button12Click();
    void Button11Click();

    // The instrument the reports use: the chosen one, or the first of the list.
    TEtsInstrument CurrentInstrument() const;
    // The session participant's code in the sector (empty when none).
    QString ParticipantCode() const { return m_code; }
    TRunResult LastResult() const { return m_last; }

private:
    bool fetchParticipantCode();
    bool currencyChosen(const QString &message);
    void run(const TReportJob &job);
    TEtsFormParams formParams() const;
    TReportJob certificateJob(const QString &board, bool old, bool additional);
    TReportJob blockedJob(bool old);
    TReportJob registerJob(int variant);

    TReportFolders *m_folders;
    QList<TEtsInstrument> m_instruments;
    QString m_code;
    TRunResult m_last = TRunResult::Empty;
};

// The window of the menu item "Отчёты ЕТС": one at a time.
TETC_MAin *ETC_MAin();
TETC_MAin *OpenTETC_MAin(QWidget *mdiParent, TReportFolders *folders);

} // namespace reports
