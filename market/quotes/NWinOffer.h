#pragma once

// TfrmWn_Offer: the quote list of an off-system instrument (mode 'z'): price,
// quantity, side, dealer, settlement date and conditions of each quote. The
// trader enters an order (plain or at a quote), changes an own offer and
// withdraws own offers at a price, of the instrument or all of the kind.

#include "workstation/shell/kwCustomForm.h"

namespace tradeproto {
struct TIssueRec;
}

namespace workstation {
using tradeproto::TIssueRec;
}

namespace market {

class TfrmWn_Offer : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    TfrmWn_Offer(int issueIndex, workstation::UserSettings *settings, QWidget *parent = nullptr);
    static TfrmWn_Offer *CreateForIssue(int issueIndex, workstation::UserSettings *settings,
                                        QWidget *parent = nullptr);

    int IssueIndex() const { return m_index; }

    QAction *ActOrderEdit;     // "Изменить"
    QAction *ActNewOrder;      // "Добавить заявку"
    QAction *ActOrderDelPrice; // "Удалить по цене"
    QAction *ActOrderDelIssue; // "Удалить по ЦБ"
    QAction *ActOrderDelAll;   // "Удалить все"
    QAction *ActNewOrderPrice;

    QString TemplateKey() const override { return QStringLiteral("ModelOffert"); }
    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;

    void ActOrderEditExecute();
    void ActNewOrderExecute();
    void ActOrderDelPriceExecute();
    void ActOrderDelIssueExecute();
    void ActOrderDelAllExecute();
    void ActNewOrderPriceExecute();
    void ElTreeDblClick();
    void FormActivate();
    void FormDeactivate();

    // The quote entry of the selected row (-1 none).
    int SelectedEntry() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyActionsAllowed() const;
    // A new order the sector's right or the regime forbids: the box says
    // why and the result is true.
    bool refuseNewOrder(const workstation::TIssueRec &is);
    void sayWhyNoNewOrder();
    int m_index;
};

} // namespace market
