#pragma once

// TfrmOfferts "Внесистемные заявки/оферты": the off-system orders and offers
// of the trading stream's offer table, with who the counterparty is and how
// far an offer went. From its menu the trader enters, changes and withdraws
// off-system orders, makes offers and counter-offers and views an incoming
// offer to accept or refuse it.

#include "workstation/TradeTables.h"
#include "workstation/shell/kwCustomForm.h"

#include <QDialog>

#include <cstdint>

class QComboBox;
class QCheckBox;

namespace workstation {
class TTradeStream;
}

namespace platform {
class RadioGroup;
}
namespace orders {
using platform::RadioGroup;
}

namespace orders::negotiated {

class TOff_in;

// The switches of the off-system window that the main window keeps.
struct TOtcFilter {
    bool ShowOtcOrders = true;  // plain off-system orders (no addressee)
    bool ShowOtcOffers = true;  // offers, sent and received
    int32_t OtcFilterIssue = 0; // 0: none
    bool OwnOnly = false;       // "Свои": only the rows the user entered

    // Whether the window shows the row to the trader.
    bool Passes(const workstation::TOffertRec &r, int32_t traderId) const;
};

class TfrmOfferts : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colTime,
                  colIssue,
                  colSide,
                  colPrice,
                  colVolume,
                  colDate,
                  colCondition,
                  colComment,
                  colStatus,
                  colParty,
                  colAccept,
                  colCount };

    explicit TfrmOfferts(workstation::UserSettings *settings, QWidget *parent = nullptr);

    QAction *N11, *N16, *N13, *N15, *N17, *N18, *N21, *N22, *N24;
    // The offer dialog of the session (null: offers cannot be entered).
    TOff_in *Off_in = nullptr;
    TOtcFilter *Filter;
    bool *KeyBusy;
    // The session the window shows (null: the order sender's stream and the
    // session's participant).
    workstation::TTradeStream *Stream = nullptr;
    int32_t PartIdOverride = 0;
    int32_t TraderIdOverride = 0;

    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override { FillAll(); }
    void ActSetFilterExecute() override { N24Click(); }
    void FillAll();
    void ApplyChanges();
    void PMenuPopup();
    void N11Click();
    void ChangeOrder();
    void N13Click();
    void N15Click();
    void N17Click();
    void ViewOffer();
    void N21Click();
    void N22Click();
    void N24Click();
    void ElTreeDblClick();
    // Shows the rows of the offer table that pass the filter and takes away
    // those that do not.
    void ApplyFilter();

    // The tree row of an offer number; null when none.
    workstation::GridRow *RowOf(int32_t number) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    workstation::TTradeStream *stream() const;
    int32_t partId() const;
    int32_t traderId() const;
    // Shows the row when it passes the filter, else takes its tree row away.
    void ShowFiltered(const workstation::TOffertRec &r);
    void ShowOfferRow(const workstation::TOffertRec &r);
    bool selectedOffer(workstation::TOffertRec &r) const;
    void CopyOfferToParams(const workstation::TOffertRec &r);
    void setPanels(bool vneb, bool condition, bool group1, bool comment, bool recv);
    TOtcFilter m_ownFilter;
};

// TFil_off "Фильтр внебиржевых заявок": the filter of the off-system window,
// opened with what is kept and kept on "Установить": all rows or the user's
// own, one instrument or all, orders and offers.
class TFil_off : public QDialog {
    Q_OBJECT
public:
    TFil_off(TOtcFilter &filter, QWidget *parent = nullptr);
    orders::RadioGroup *RGsh;
    QComboBox *CBIs;
    QCheckBox *ChB_Ord, *ChB_Off;
    void FormShow();
    void BitBtn1Click();

private:
    TOtcFilter &m_filter;
};

} // namespace orders::negotiated
