// The collateral windows without the exchange: the money merge (sections
// come and go, the planned currency of sectors 18 and 27 never below zero,
// sectors the user may not see left out), the amount fields of both transfer
// dialogs, the guarantee dialog's figures, and the actions that must send
// nothing.
#include "market/collateral/Acc_lim.h"
#include "market/collateral/NClient.h"
#include "market/collateral/NMoney.h"
#include "market/collateral/NPosVal.h"
#include "market/collateral/Ndiv_acc.h"

#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace market;
using namespace workstation;

namespace {

class CollateralWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearGlobalData();
        platform::formatSettings() = platform::FormatSettings();
        m_old = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            return platform::BoxButton::Ok;
        });
        WsSession.Sectors = {{1, 1}, {1, 2}, {1, 16}, {2, 18}, {2, 27}, {1, 5}};
        const auto priv = [](int32_t sector, int32_t role, bool money, const char *name) {
            TPrivRec p;
            p.SectorId = sector;
            p.Role = role;
            p.MoneyVisible = money ? 1 : 0;
            p.SectorName = QString::fromUtf8(name);
            return p;
        };
        WsSession.PrivTable = {priv(2, 5, true, "Фондовый рынок"), priv(16, 5, false, "РЕПО"), priv(1, 6, false, "ГЦБ"),
                               priv(18, 47, true, "Валютный рынок"), priv(27, 3, true, "ГО"), priv(5, 3, false, "Скрытый")};
    }
    void TearDown() override
    {
        platform::setMessageBoxHook(m_old);
        ClearGlobalData();
    }
    // The children texts of a row.
    static QStringList children(const GridRow *r)
    {
        QStringList t;
        for (const auto &c : r->Children)
            t << c->Texts[0];
        return t;
    }
    GridRow *rowByCode(TfrmMone &w, const QString &code)
    {
        GridRow *found = nullptr;
        w.Rows->ForEachRow([&](GridRow *r) {
            if (!found && !r->Group && w.Rows->Text(r, TfrmMone::colCode) == code)
                found = r;
        });
        return found;
    }

    UserSettings store;
    QStringList boxes;

private:
    platform::MessageBoxHook m_old;
};

MoneyRec money(int kind, const char *code, const char *text, double cur, double overdraft = 0)
{
    MoneyRec r;
    r.Kind = kind;
    r.In = cur;
    r.Cur = cur;
    r.Plan = cur;
    r.Overdraft = overdraft;
    r.Code = QString::fromLatin1(code);
    r.Text = QString::fromUtf8(text);
    r.Group = 1;
    r.Currency = QStringLiteral("RUR");
    r.Title = QStringLiteral("Фондовый рынок");
    return r;
}

CurrencyRec currency(int sector, const char *code, double plan)
{
    CurrencyRec r;
    r.Text = QString::fromLatin1(code);
    r.Plan = plan;
    r.Cur = 10;
    r.Code = QString::fromLatin1(code);
    r.Sector = sector;
    r.Group = sector;
    r.Title = QStringLiteral("Валюта");
    r.Account = QStringLiteral("4070");
    return r;
}

// Types text key by key as a keyboard of any layout does (press and release
// carrying the character).
void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

TEST_F(CollateralWindows, MoneyMergeSectionsComeAndGo)
{
    std::unique_ptr<TfrmMone> w(CreateForm<TfrmMone>(&store));
    w->ElTree->SetShowRootButtons(true);
    w->MergeMoney({money(8, "R01", "30601", 1000), money(1, "R01", "Торги", 700),
                   money(1, "R01", "Фондовый рынок", 0), money(1, "R01", "ГЦБ", 0, 300)});
    ASSERT_EQ(w->Rows->TopCount(), 1);
    const GridRow *group = w->Rows->Top(0);
    EXPECT_TRUE(group->Group);
    EXPECT_EQ(group->Data, 1);
    EXPECT_EQ(group->Texts[0], "Фондовый рынок");
    GridRow *account = rowByCode(*w, "R01");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->Texts[0], "RUR");
    EXPECT_EQ(w->Rows->Text(account, TfrmMone::colAccount), "30601");
    // a section of nothing is not added; one with an overdraft is
    EXPECT_EQ(children(account), QStringList({"Торги", "ГЦБ"}));
    EXPECT_EQ(w->Rows->Text(account->Children[0].get(), TfrmMone::colCur), w->VolumeText(700, 2));

    // next merge: "Торги" falls to (what rounds to) zero and goes; a new section comes
    w->MergeMoney({money(8, "R01", "30601", 1000), money(1, "R01", "Торги", 0.4, 0.3),
                   money(1, "R01", "Фондовый рынок", 25)});
    EXPECT_EQ(children(account), QStringList({"ГЦБ", "Фондовый рынок"}));
    EXPECT_EQ(w->Rows->TopCount(), 1); // the account and its group found again, not added
}

TEST_F(CollateralWindows, CurrencyMergeFloorsAndVisibility)
{
    std::unique_ptr<TfrmMone> w(CreateForm<TfrmMone>(&store));
    w->ElTree->SetShowRootButtons(false);
    w->MergeCurrency({currency(18, "USD", -1500), currency(27, "USDGO", -300), currency(2, "RURFR", -1200),
                      currency(5, "HID", -5), currency(99, "NOPRIV", 1)});
    const struct {
        const char *code;
        double plan;
    } shown[] = {{"USD", 0}, {"USDGO", 0}, {"RURFR", -1200}};
    for (const auto &s : shown) {
        SCOPED_TRACE(s.code);
        GridRow *r = rowByCode(*w, QString::fromLatin1(s.code));
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->Group);
        EXPECT_EQ(w->Rows->Text(r, TfrmMone::colPlan), w->VolumeText(s.plan, 2));
        EXPECT_EQ(w->Rows->Text(r, TfrmMone::colAccount), "4070");
    }
    EXPECT_FALSE(rowByCode(*w, "HID"));    // money of that sector is not to be shown
    EXPECT_FALSE(rowByCode(*w, "NOPRIV")); // no rights in that sector
    EXPECT_EQ(w->Rows->TopCount(), 3);
    // a second merge updates in place
    w->MergeCurrency({currency(18, "USD", 250)});
    EXPECT_EQ(w->Rows->TopCount(), 3);
    EXPECT_EQ(w->Rows->Text(rowByCode(*w, "USD"), TfrmMone::colPlan), w->VolumeText(250, 2));
}

TEST_F(CollateralWindows, SectionTransferDialogKeysAndLists)
{
    TCh_acc d;
    d.show();
    d.Ed->setFocus();
    typeText(d.Ed, QString::fromUtf8("12ю5x,"));
    EXPECT_EQ(d.Ed->text(), "12.5.");
    d.Ed->clear();
    typeText(d.Ed, QString::fromUtf8("7Б0"));
    EXPECT_EQ(d.Ed->text(), "7.0");
    // not editable; "Торги" (8), then the market-1 sectors of the rights but REPO
    for (QComboBox *c : {d.CBx1, d.CBx2}) {
        EXPECT_FALSE(c->isEditable());
        ASSERT_EQ(c->count(), 4);
        EXPECT_EQ(c->itemText(0), "Торги");
        EXPECT_EQ(c->itemData(0).toInt(), 8);
        EXPECT_EQ(c->itemText(1), "Фондовый рынок");
        EXPECT_EQ(c->itemData(2).toInt(), 1);
        EXPECT_EQ(c->itemData(3).toInt(), 5);
    }
    // an empty amount: its box, and the focus back on it
    d.Ed->clear();
    d.OKBtn->click();
    EXPECT_EQ(boxes, QStringList({"Сумма не определена  !"}));
    EXPECT_TRUE(d.isVisible());
}

TEST_F(CollateralWindows, TransferOrderAmountField)
{
    TfrmInputTransferOrder d;
    d.show();
    d.EdSum->setFocus();
    QTest::keyClicks(d.EdSum, "12ab3-");
    EXPECT_EQ(d.EdSum->text(), "123"); // letters are dropped
    EXPECT_EQ(d.EdSum->maxLength(), 10);
    // no transfer instrument: the instrument's box
    d.OKBtn->click();
    EXPECT_EQ(boxes.value(0), "Инструмент не определен !");
    d.CBIssue->addItem("USD_TRAN", 0);
    d.CBIssue->setCurrentIndex(0);
    d.CBIssueChange();
    d.EdSum->clear();
    d.OKBtn->click();
    EXPECT_EQ(boxes.value(1), "Сумма перевода не определена !");
    // more than the 32-bit amount holds: refused, focus on "Сумма"
    d.EdSum->setText("2147483648");
    d.OKBtn->click();
    EXPECT_EQ(boxes.size(), 3);
    EXPECT_EQ(d.focusWidget(), d.EdSum);
    EXPECT_EQ(d.result(), 0);
    d.EdSum->setText("2147483647");
    d.OKBtn->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(CollateralWindows, GuaranteeDialogShowsTheWorkedExample)
{
    TChange_go_form d;
    d.Figures.Col = {100000, 1000, 150000, 3000, 0, 5000, 50};
    d.FormShow();
    d.show();
    d.ElEdit4->selectAll();
    QTest::keyClicks(d.ElEdit4, "2000");
    const auto mask = [](double v) { return platform::formatFloat("#,##0.00", v); };
    EXPECT_EQ(d.RurChange->text(), mask(50000));
    EXPECT_EQ(d.RurCollateral->text(), mask(50000));
    EXPECT_EQ(d.CurCollateral->text(), mask(4000));
    // above the calculated amount: replaced by it, the box, the dialog stays
    d.ElEdit4->setText("5000");
    d.OKBtn->click();
    EXPECT_EQ(d.ElEdit4->text(), "3000");
    EXPECT_EQ(boxes, QStringList({"Введенная сумма гарантийного обеспечения не может быть больше расчетной"}));
    EXPECT_NE(d.result(), QDialog::Accepted);
    d.ElEdit4->setText("1500");
    d.OKBtn->click();
    EXPECT_EQ(boxes.value(1), "Необхидимо ввести значение кратное лоту");
}

TEST_F(CollateralWindows, ActionsWithoutARowSendNothing)
{
    SetOrderStream(nullptr); // any send would show "no connection"
    TPr_Lim limits;
    limits.BtnDeleteClick();
    EXPECT_TRUE(boxes.isEmpty());
    limits.BtnDeleteAllClick();
    EXPECT_EQ(boxes, QStringList({"Нет данных для удаления."}));
    limits.BtnWriteClick();
    EXPECT_EQ(boxes.value(1), "Нет данных для записи ! ");

    // a depositor neither active nor inactive gets a blank status, for the
    // exchange to judge (the list read after it fails here without a relay)
    TfrmClient clients(&store);
    QStringList run;
    clients.RunStatement = [&run](const QString &s) { run << s; };
    GridRow *assigned = clients.AddItem(nullptr, "D003", false, 3);
    assigned->Data2 = dsAssigned;
    GridRow *deleted = clients.AddItem(nullptr, "D009", false, 9);
    for (GridRow *r : {assigned, deleted}) {
        clients.ElTree->setCurrentIndex(clients.Rows->IndexOf(r));
        emit clients.ElTree->doubleClicked(clients.ElTree->currentIndex());
    }
    EXPECT_EQ(run, QStringList({"execute procedure for_trader(3,1,\" \",0)", "execute procedure for_trader(9,1,\" \",0)"}));
    EXPECT_EQ(clients.Rows->TopCount(), 2);
}

TEST_F(CollateralWindows, SearchByPrefixIgnoringCase)
{
    TfrmClient clients(&store);
    for (auto [code, name] : {std::pair{"D001", "Смирнов"}, std::pair{"D002", "ООО Ромашка"}, std::pair{"X010", "АО Василёк"}}) {
        GridRow *r = clients.AddItem(nullptr, QString::fromLatin1(code), false, 1);
        clients.Rows->SetText(r, TfrmClient::colName, QString::fromUtf8(name));
    }
    EXPECT_TRUE(clients.SearchPrefix(TfrmClient::colCode, "d002"));
    EXPECT_EQ(clients.Rows->RowOf(clients.ElTree->currentIndex())->Texts[0], "D002");
    EXPECT_TRUE(clients.SearchPrefix(TfrmClient::colName, QString::fromUtf8("ао в")));
    EXPECT_EQ(clients.Rows->RowOf(clients.ElTree->currentIndex())->Texts[0], "X010");
    EXPECT_FALSE(clients.SearchPrefix(TfrmClient::colCode, ""));
    EXPECT_FALSE(clients.SearchPrefix(TfrmClient::colCode, "Z"));
}
