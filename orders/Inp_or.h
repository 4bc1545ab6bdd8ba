#pragma once

// TOrd_in "Заявка": the order dialog with one tab per market. Callers fill
// the shared order record, show the dialog modally and read the record after
// OK. FormShow fills the active tab from the record; done() runs the checks of
// the active tab on OK and keeps the dialog open on a fault.

#include "orders/order_calc.h"
#include "workstation/OrderSender.h"
#include "workstation/SessionLoader.h"

#include <QDateEdit>
#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace platform {
class RadioGroup;
}

namespace orders {

using platform::RadioGroup;
struct EntryCheck;

class TOrd_in : public QDialog {
    Q_OBJECT
public:
    enum Page { pgSecurities,
                pgRepo,
                pgCurrency,
                pgOffSystem,
                pgFutures,
                pgMkr };

    explicit TOrd_in(QWidget *parent = nullptr);

    // The main window's options read at OK and at show.
    bool LimitControl = false;
    bool PauseOnEntry = false;
    // The SQL relay's scratch statement get_depo_emit_sym for an instrument
    // code: n, code and list; unset: n = 0, code "-".
    std::function<bool(const QString &sym, int &n, QString &code, QString &list)> DepoEmitSym;
    // The client codes of a client currency order (GetClient2Ord).
    std::function<QStringList()> ClientCodes;
    // "Клиентская заявка": the client list is loaded when it is checked.
    void ElGB_Val_ClientClick();
    // The exchange's collateral estimate get_quant_repo_iss for an amount in
    // lots, a contract id and a collateral id: its columns 0, 1, 2 and 4.
    struct TQuantRepo {
        QString Flag;
        QString Code;
        int32_t Quantity = 0;
        double Discount = 0;
    };
    std::function<std::optional<TQuantRepo>(int64_t amount, int32_t contractId, int32_t collateralId)> QuantRepoIss;
    // The main window's REPO contracts (numbered from 1) and trading pairs
    // (numbered from 1): CBrep gets the placeholder and the contracts' list
    // texts, CBCliRep_portfolio the pairs' codes.
    void SetRepoLists(const std::vector<workstation::TRepoContract> &contracts, int contractCount,
                      const std::vector<workstation::TRepoPair> &pairs, int pairCount);
    // The МКР limits viewer for a money account id.
    std::function<void(int32_t accountId)> ShowDepoLim;
    // "Лимиты": the limits of the account chosen in CBKFKodAcc; nothing without one.
    void ButtonLimDepClick();

    // Offers the instrument at index to the list of its sector's tab (hides it
    // where it no longer belongs) and shows that tab.
    void RefreshIssueLists(int index);
    // Every active instrument of the table.
    void RefreshAllIssueLists();
    // Shows or hides the tab at page. The tab bar is told only of a change:
    // told of none, it would keep its tabs' old widths, and the dialog would
    // take its true width only after it appeared.
    void ShowTab(int page, bool shown);

    void FormShow();
    void TN1Change();
    // The trader brought the tab at page forward (with the mouse or a key):
    // a tab of another market than the record's instrument starts from a
    // cleared record, the record's own tab from the record as it was
    // prepared; then its filler runs, once. The tab already shown is left as
    // the trader has filled it.
    void TabChosen(int page);
    int CurIssue() const { return FCurIssue; }

    // ---- controls -----------------------------------------------------------------
    QTabWidget *TN1;
    QWidget *TS2, *TS3, *TS4, *TS5, *TS6, *TS7;
    QPushButton *BBOk, *BBCancel;
    // securities
    QComboBox *CBIs, *CBIsAuk, *CBCli, *CBCliName, *CBKodAcc, *CBAccount;
    RadioGroup *RGOb, *RGTyp, *RGVid, *RGtypAuk;
    QLineEdit *Vol, *Pr, *Sum, *Lot, *Eclv, *Com, *SubKod, *AccName;
    QLabel *Label29;
    // REPO
    QComboBox *CBrep, *CBissRep, *CBCliRep_portfolio, *CBDirect_client;
    RadioGroup *RGTypRep, *RGdirect;
    QLineEdit *SumRep, *PrRep, *LengthRep, *ComRep;
    QLabel *sum_in_rub, *LabelcalcQobes, *DepoACC, *MoneyACC;
    QPushButton *infRepo, *infObes, *ifClCode, *ButtonShowObes;
    // currency
    QComboBox *CBVal, *CBPartner, *CBPartnerKod, *GOCB, *CBvalCli;
    RadioGroup *RGObVal, *RGTypVal, *RGVidVal;
    QLineEdit *VolVal, *PrVal, *LotVal, *sumVal, *ComVal;
    QGroupBox *ElGB_Val_Client, *GBPartner;
    QLabel *golabel, *Label31;
    // off-system
    QComboBox *CBVneb, *CBCC_Vneb;
    RadioGroup *RGTypVneb;
    QDateEdit *Edit_Srok;
    QLineEdit *Edit_Vol, *Edit_price, *Edit_lot, *Edit_USD, *Edit_quan, *Edit_summ, *ComVneb;
    QLabel *Label_Vol;
    // futures
    QComboBox *CBFut, *CBCliFut, *CBCliNameFut;
    RadioGroup *RGTypFut, *RGvidFut, *RGMarket, *RGHed;
    QLineEdit *VolFut, *PrFut, *ComFut;
    QDateEdit *EditSrokFut;
    // МКР
    QComboBox *CBKFIs, *CBKFKodAcc, *CBKFAccount;
    RadioGroup *RGMKRTyp;
    QLineEdit *_KFSumma, *KFPrice, *KFStav, *KFAccName;
    QPushButton *ButtonLimDep;

    // handlers
    void CBIsChange();
    void CBIsAukChange();
    void RGtypAukClick();
    void RGObClick();
    // "Вид" showing the item, with the label and the type group it sets.
    void showSystemChoice(int item);
    void CBCliChange(bool fromAccount = false);
    void CBKodAccChange(bool fromDeponent = false);
    void RecalcSum();
    void RecalcCurrencySum();
    void RecalcOffSystem();
    void CBVnebChange();
    void CBKFKodAccChange();
    void RGMarketClick();
    void RGHedClick();
    // A contract chosen in "Сроч. Контракты" / an instrument in "МКР".
    void CBFutChange();
    void CBKFIsChange();
    // REPO
    void FillRepo();
    void CBrepChange();
    void CBissRepChange();
    void CBCliRep_portfolioChange();
    void sum_in_rubRecalc();
    void infRepoClick();
    void infObesClick();
    void ifClCodeClick();
    void ButtonShowObesClick();
    // currency
    void CBValChange();
    void FillGuarantee();
    void CurrencyInstrumentChanged();
    void CBPartnerChange(QComboBox *changed);

    void done(int r) override;
    // Takes the size the filled tabs need before the dialog appears.
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSecurities();
    void buildRepo();
    void buildCurrency();
    void buildOffSystem();
    void buildFutures();
    void buildMkr();
    void FillSecurities();
    void FillCurrency();
    void FillOffSystem();
    void FillFutures();
    void FillMkr();
    void FillAccounts(int page);
    // The dialog's own change of the active tab: no filler runs for it.
    void setPage(int page);
    // The tab keys: Ctrl+Tab and Ctrl+PgDn 1, Ctrl+Shift+Tab and Ctrl+PgUp -1,
    // any other key 0. The trader's step to the next tab shown in that direction.
    static int tabStep(const QKeyEvent *key);
    void stepTab(int step);
    struct PageSetter {
        explicit PageSetter(TOrd_in &d) : d(d), was(d.m_settingPage) { d.m_settingPage = true; }
        ~PageSetter()
        {
            d.m_settingPage = was;
            d.m_page = d.TN1->currentIndex();
        }
        TOrd_in &d;
        bool was;
    };
    // The off-system fields the instrument's settlement key uses.
    void showSettlementFields();
    void fillerOfSector(int32_t sector);
    // Whether the record's instrument is one of the page's market.
    bool recordOnPage(const workstation::TOrderParams &record, int page) const;
    // The hedge group and date as the current contract's last day allows.
    void SetHedgeRange();
    // "Цена" fixed at the closing period's price in regime "t4".
    void lockPrice();
    // "Сумма" typed by the trader (a non-competitive amount) or computed.
    void setSumTyped(bool typed);
    int pageOfSector(int32_t sector) const;
    // The index of the instrument that a combo's selected item holds, -1 none.
    static int selectedIssue(const QComboBox *cb);
    bool selectIssue(QComboBox *cb, int index);
    // The checks of OK, per tab; false keeps the dialog open.
    bool checkSecurities();
    bool checkCurrency();
    bool checkOffSystem();
    bool checkFutures();
    bool checkMkr();
    bool checkRepo();
    bool fail(const QString &text, QWidget *focus);
    // The instrument a tab's list has chosen (null when none), kept as the
    // dialog's current one.
    const workstation::TIssueRec *chosenIssue(QComboBox *list);
    // Shows what a check found (focus, then the warnings); its Ok.
    bool apply(const EntryCheck &check);
    bool confirm(const QString &question = QStringLiteral("Добавить заявку ?"));
    QLineEdit *edit(const QString &name, int maxLength, QWidget *parent);
    QComboBox *combo(const QString &name, QWidget *parent);
    void priceKeys(QLineEdit *e);
    void volumeKeys(QLineEdit *e);
    void rateKeys(QLineEdit *e);
    // The key filter and the shared rules of a number field.
    void numberKeys(QLineEdit *e);
    // What the key filter of a number field (e, standing at text, caret and
    // selection) makes of a character typed: Pass, Swallow or TypePoint.
    KeyAction fieldKey(const QLineEdit *e, const QString &text, int caret, bool selection, QChar c, bool backspace) const;

    // The selected REPO contract, trading pair and collateral; null for none.
    const workstation::TRepoContract *selectedContract() const;
    const workstation::TRepoPair *selectedPair() const;
    const workstation::TRepoSubRecord *selectedCollateral() const;
    QString contractInfo(const workstation::TRepoContract &c) const;
    // The lists, the term and the current instrument of a chosen contract.
    void contractChosen(const workstation::TRepoContract &c);

    std::vector<workstation::TRepoContract> m_contracts; // index 0 unused
    std::vector<workstation::TRepoPair> m_pairs;         // index 0 unused
    int FCurIssue = -1;
    bool FFilling = true;
    char m_shownKind = 0; // the record's kind letter as the dialog was shown
    // The record as the caller prepared it (or as a change of market cleared
    // it): every check starts from it, so a check of another tab that failed
    // halfway leaves nothing of its own in the order.
    workstation::TOrderParams m_prepared;
    // The record as the caller prepared it for this show, for the return to
    // its own tab after a look at another market's.
    workstation::TOrderParams m_asShown;
    int m_page = -1;            // the tab shown, as the dialog last knew it
    bool m_settingPage = false; // the dialog itself changes the tab shown
    bool m_priceLocked = false; // "Цена" holds the price the regime fixes
    bool m_paused = false;
    bool m_typingPoint = false; // the point we type for a decimal key
};

} // namespace orders
