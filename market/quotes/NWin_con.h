#pragma once

// TfrmWn_cn: the order book of one instrument (any mode but 'z'): one row per
// price level with the buy and sell volumes, the user's own volume at the
// price, the order count and the yield. The trader enters orders (plain or at
// a level), changes an own order and withdraws own orders at a price or of
// the instrument.

#include "workstation/shell/kwCustomForm.h"

#include <QSet>

#include <cstdint>

class QKeyEvent;

namespace market {

class TfrmWn_cn : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    // CreateForIssue: the window of that instrument index; the caller runs
    // FormCreate (CreateForm does).
    TfrmWn_cn(int issueIndex, workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmWn_cn() override;
    static TfrmWn_cn *CreateForIssue(int issueIndex, workstation::UserSettings *settings, QWidget *parent = nullptr);

    int IssueIndex() const { return m_index; }

    QAction *ActNewOrder;      // "Добавить заявку" (Insert)
    QAction *ActOrderEdit;     // "Изменить" (Ctrl+A)
    QAction *ActOrderDelPrice; // "Удалить по цене" (Del)
    QAction *ActOrderDelIssue; // "Удалить по ФИ"
    QAction *ActNewOrderPrice; // the double click
    QAction *N2;               // "Добавить заявку    " of the pop-up menu

    QString TemplateKey() const override { return QStringLiteral("Model"); }
    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;
    // The caption: the instrument's caption, four blanks, and in regimes
    // "b6" and "c6" the time of the last auction order.
    QString CaptionText() const;

    void ActNewOrderExecute();
    void ActNewOrderPriceExecute();
    void ActOrderEditExecute();
    void ActOrderDelPriceExecute();
    void ActOrderDelIssueExecute();
    void ElTreeKeyDown(QKeyEvent *event);
    void PMenuPopup();
    void FormActivate();
    void FormDeactivate();

    // The level of the selected row (-1 none).
    int SelectedLevel() const;
    // The withdrawals the last loop sent, by order number (tests).
    const QList<std::int32_t> &SentWithdrawals() const { return m_sent; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool tradeAllowed() const;
    bool regimeOpens(bool withAuction) const;
    // Insert, Delete or Ctrl+A that the grid's key handler acts on.
    bool gridTakesKey(const QKeyEvent &event) const;
    // Withdraws own orders one by one: find returns the next own order
    // number (0 none). Stops on a refusal, a repeated number, a send that did
    // not happen, or the window's close.
    void withdrawLoop(const std::function<std::int32_t(char &kind, std::int32_t &issueId)> &find);

    int m_index;
    bool m_actionsOff = false;
    QList<std::int32_t> m_sent;
};

// Runs the events until the stream's transaction and its result are handled
// or the guard object goes; false when it went.
bool WaitWhilePending(const QObject *guard);

} // namespace market
