// The filter dialogs on screen (offscreen): captions, the frame's setup,
// "Установить" against "Отмена", the link box, the show mode of a trader who
// is not a chief, and the own deals' accounts following the instruments.
#include "filter_fixture.h"

#include "market/filters/F_alldl.h"
#include "market/filters/F_owdl.h"
#include "market/filters/Fil_inst.h"
#include "market/filters/filt_ord.h"
#include "market/filters/kwAccFilterFrame.h"
#include "market/filters/kwCommonIssFilterDlg.h"
#include "support/modal_answer.h"
#include "workstation/shell/session_settings.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace workstation;
using market::FilterSide;
using market::TFilterFrame;

namespace {

// Each test builds its dialogs over the fixture's options and records, so a value a dialog stores
// there on OK (the link box, the show mode, the deal sides) is read back from these fields in the
// same test.
class FilterDialogs : public filtertest::FilterFixture {
protected:
    // Selects an instrument row of a tree by its path.
    static void select(TFilterFrame *f, FilterSide side, const QString &sector, const QString &issuer = {},
                       const QString &code = {})
    {
        // The calls below pass one, two or three names, so a path can pick a sector row, an issuer
        // row or a single instrument; selecting a sector or issuer row lets a move take everything
        // under it.
        const int row = f->Model().Find(sector, issuer, code);
        // An ASSERT inside this helper returns from the helper only and the test goes on, so the
        // path in the message is what tells which lookup failed.
        ASSERT_GE(row, 0) << sector.toStdString() << "/" << issuer.toStdString() << "/" << code.toStdString();
        QTreeWidgetItem *item = f->ItemOf(side, row);
        // Every model row has an item in both trees and is hidden on the side it is not on, so a
        // hidden item means the path was given for the wrong side and a move would do nothing.
        ASSERT_FALSE(item->isHidden());
        item->setSelected(true);
    }
    template <class T>
    static T *child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, because an ASSERT cannot stand in a function that returns a
        // value; the name is printed to tell which widget was not found.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static void click(QWidget *w, const char *name) { QTest::mouseClick(child<QPushButton>(w, name), Qt::LeftButton); }

    // The serialised bytes of the three session filters are joined, so one comparison of a before
    // and an after value shows whether a dialog touched any of them.
    static QByteArray globals() { return WsSession.IssFilter.SaveToStream() + WsSession.AccountFilter.SaveToStream() + WsSession.ClientFilter.SaveToStream(); }

    UserOptions options;
    FilterRecords records;
};

TEST_F(FilterDialogs, CaptionsButtonsAndLinkBoxesAreTheSystemsTexts)
{
    market::Tfil_ins ins(options);
    market::Tfil_or ord(options, records, false);
    market::Tfow_dl own(records);
    market::TFall_dl all;
    market::TCommonIssFilterDialog common;
    const struct {
        QDialog *d;
        const char *caption, *ok, *cancel;
        int help;
    } dialogs[] = {{&ins, "Фильтр финансовых инструментов", "OKBtn", "CancelBtn", ins.HelpContext},
                   {&ord, "Фильтр заявок на торги", "BitBtn1", "BitBtn2", ord.HelpContext},
                   {&own, "Фильтр своих сделок", "BitBtn1", "BitBtn2", own.HelpContext},
                   {&all, "Фильтр всех сделок", "BitBtn1", "BitBtn2", all.HelpContext},
                   {&common, "Выбор финансовых инструментов", "BitBtn1", "BitBtn2", common.HelpContext}};
    // These are indexed in the same order as the dialogs above; the all-deals dialog and the
    // common chooser share 1145.
    const int helps[] = {1142, 1143, 1144, 1145, 1145};
    int i = 0;
    for (const auto &d : dialogs) {
        SCOPED_TRACE(d.caption);
        EXPECT_EQ(d.d->windowTitle(), QString::fromUtf8(d.caption));
        EXPECT_EQ(child<QPushButton>(d.d, d.ok)->text(), "Установить");
        EXPECT_EQ(child<QPushButton>(d.d, d.cancel)->text(), "Отмена");
        EXPECT_EQ(d.help, helps[i++]);
        auto *frame = d.d->findChild<TFilterFrame *>();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->ElTreeLeft->headerItem()->text(0), "Скрыты : ");
        EXPECT_EQ(frame->ElTreeRight->headerItem()->text(0), "Видимы : ");
        EXPECT_GE(frame->minimumWidth(), 455);
        EXPECT_GE(frame->minimumHeight(), 230);
    }
    // the first ends with an apostrophe, the second with a double quote
    EXPECT_EQ(ins.LinkFiltersCB->text(), QString::fromUtf8("установить фильтр для окна \"Заявки на торги'"));
    EXPECT_EQ(ord.LinkFiltersCB->text(), QString::fromUtf8("установить фильтр для окна \"Финансовые инструменты\""));
    EXPECT_EQ(ord.RGSH->title(), "Показать");
    EXPECT_EQ(ord.RGSHItems[0]->text(), "Все");
    EXPECT_EQ(ord.RGSHItems[1]->text(), "Свои");
    EXPECT_EQ(ord.TradeCB->text(), "Заявки на торги");
    EXPECT_EQ(ord.AuctCB->text(), "Заявки на аукцион");
    EXPECT_EQ(own.ChBye->text(), "Купля");
    EXPECT_EQ(own.ChSell->text(), "Продажа");
    EXPECT_EQ(own.GroupBox1->title(), "Вид");
    EXPECT_EQ(own.AccFilterFrame->GroupBox->title(), "Счета");
}

TEST_F(FilterDialogs, TheFrameGroupsActiveInstrumentsBySectorAndIssuerReadingTheListOnce)
{
    TFilterFrame f;
    f.Setup(&WsSession.IssFilter, 2, {});
    // The fixture counts reads of the issuer list, and one Setup makes exactly one read however
    // many instruments it groups.
    EXPECT_EQ(issuerReads, 1);
    const FilterSide R = FilterSide::Right;
    // issuers from the list; types 2, 3, 5 and ids the list lacks take the type text
    const struct {
        const char *sector, *issuer, *code;
    } rows[] = {{"Государственные бумаги", "Минфин", "SU26207"}, {"Государственные бумаги", "Москва", "MOSCOW1"}, {"Фондовый рынок", "Газпром", "GAZP"}, {"Фондовый рынок", "Акция", "SBER"}, {"Фондовый рынок", "Роснефть", "ROSN"}, {"Срочный рынок", "Фьючерс", "FUT1"}, {"Срочный рынок", "Опцион", "OPT1"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.code);
        // All three names are given, so the match is the instrument row itself, not its issuer or
        // sector.
        const int row = f.Model().Find(QString::fromUtf8(r.sector), QString::fromUtf8(r.issuer), QString::fromUtf8(r.code));
        ASSERT_GE(row, 0);
        // code 2 is set by default: on the right
        EXPECT_FALSE(f.ItemOf(R, row)->isHidden());
        EXPECT_TRUE(f.ItemOf(FilterSide::Left, row)->isHidden());
        EXPECT_EQ(f.ItemOf(R, row)->text(0), QString::fromUtf8(r.code));
    }
    EXPECT_EQ(f.Model().FindIssue(1099), -1);                                     // inactive
    EXPECT_EQ(f.ElTreeRight->topLevelItem(0)->text(0), "Государственные бумаги"); // sorted
    // There is one top-level row per sector that has an active instrument.
    EXPECT_EQ(f.ElTreeRight->topLevelItemCount(), 3);

    // left-out types; the twin rows stay linked by row
    f.Setup(nullptr, 2, {3, 4, 5});
    // Each Setup reads the list again, so the count reaches 2 after the second call.
    EXPECT_EQ(issuerReads, 2);
    // The third argument lists issue types to leave out: 3001 and 1003 are gone, while 1002 stays.
    EXPECT_EQ(f.Model().FindIssue(3001), -1);
    EXPECT_EQ(f.Model().FindIssue(1003), -1);
    EXPECT_GE(f.Model().FindIssue(1002), 0);

    // by market: only the futures market, and the issuer list stays closed
    f.SetupByMarkets(nullptr, 16, {3});
    EXPECT_EQ(issuerReads, 2);
    EXPECT_GE(f.Model().Find("Срочный рынок", "Фьючерс", "FUT1"), 0);
    EXPECT_EQ(f.Model().FindIssue(1001), -1);
    EXPECT_EQ(f.ElTreeRight->topLevelItemCount(), 1);
}

TEST_F(FilterDialogs, AFailingIssuerListLeavesBothTreesEmptyAndTheFrameUsable)
{
    TFilterFrame f;
    f.Setup(&WsSession.IssFilter, 2, {});
    ASSERT_GT(f.ElTreeRight->topLevelItemCount(), 0);
    // SetIssuerSource returns the source it replaces; it is kept in good so that it can be put
    // back before the last Setup.
    const auto good = TFilterFrame::SetIssuerSource([]() -> TFilterFrame::IssuerList {
        throw std::runtime_error("relay down");
    });
    // The exception comes through Setup and leaves both trees empty, and with nothing to move both
    // move-all actions are off.
    EXPECT_THROW(f.Setup(&WsSession.IssFilter, 2, {}), std::runtime_error);
    EXPECT_EQ(f.ElTreeLeft->topLevelItemCount(), 0);
    EXPECT_EQ(f.ElTreeRight->topLevelItemCount(), 0);
    EXPECT_FALSE(f.MoveToRightAll->isEnabled());
    EXPECT_FALSE(f.MoveToLeftAll->isEnabled());
    TFilterFrame::SetIssuerSource(good);
    // With the former source back, a Setup without a filter builds the same three sectors again.
    f.Setup(nullptr, 2, {});
    EXPECT_EQ(f.ElTreeRight->topLevelItemCount(), 3);
}

TEST_F(FilterDialogs, TheButtonsAndShortcutsMoveRowsAndAForeignDropIsRefused)
{
    TFilterFrame f;
    f.Setup(&WsSession.IssFilter, 0, {}); // code 0 is off by default: everything on the left
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Nothing is selected and the right tree has no rows, so neither of these two actions can do
    // anything yet.
    EXPECT_FALSE(f.MoveToRight->isEnabled());
    EXPECT_FALSE(f.MoveToLeftAll->isEnabled());
    int changed = 0;
    QObject::connect(&f, &TFilterFrame::OnFilterChanged, [&] { ++changed; });

    select(&f, FilterSide::Left, "Фондовый рынок", "Газпром");
    EXPECT_TRUE(f.MoveToRight->isEnabled());
    click(&f, "MoveToRightBtn");
    EXPECT_TRUE(f.IssFilter.GetBit(1001, 0));
    // Only the Газпром issuer row was selected, so 1001 moves while 1002, which is under another
    // issuer, keeps its bit off.
    EXPECT_FALSE(f.IssFilter.GetBit(1002, 0));
    EXPECT_EQ(changed, 1);
    const int gazp = f.Model().FindIssue(1001);
    EXPECT_TRUE(f.ItemOf(FilterSide::Left, gazp)->isHidden());
    // Once the instrument has moved, its issuer row leaves the left tree as well.
    EXPECT_TRUE(f.ItemOf(FilterSide::Left, f.Model().Find("Фондовый рынок", "Газпром"))->isHidden());
    EXPECT_FALSE(f.ItemOf(FilterSide::Right, gazp)->isHidden());

    // Ctrl+Left from the right tree
    f.ElTreeRight->setFocus();
    select(&f, FilterSide::Right, "Фондовый рынок", "Газпром", "GAZP");
    // With focus on the right tree, Ctrl+Left moves the selected rows to "Скрыты", and the change
    // signal fires a second time.
    QTest::keyClick(f.ElTreeRight, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_FALSE(f.IssFilter.GetBit(1001, 0));
    EXPECT_EQ(changed, 2);

    // a drop that comes from outside the frame changes nothing
    QMimeData mime;
    // This mime data carries nothing from the frame's own trees, so the drop below stands for one
    // that comes from another source.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    select(&f, FilterSide::Left, "Срочный рынок");
    QApplication::sendEvent(f.ElTreeRight->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_FALSE(f.IssFilter.GetBit(3001, 0));
    // the sibling tree's drop moves the selected rows
    EXPECT_FALSE(f.ElTreeRightDragOver(f.ElTreeRight));
    EXPECT_TRUE(f.ElTreeRightDragOver(f.ElTreeLeft));
    // The drop moves what is selected on the left, the futures sector chosen above, so both of its
    // instruments 3001 and 3002 get bit 0.
    f.ElTreeRightDragDrop(f.ElTreeLeft);
    EXPECT_TRUE(f.IssFilter.GetBit(3001, 0));
    EXPECT_TRUE(f.IssFilter.GetBit(3002, 0));

    click(&f, "MoveToRightAllBtn");
    // Inactive instruments are not in the model, so the check covers only the active ones.
    for (const auto &i : filtertest::kInstruments) {
        if (i.active) {
            EXPECT_TRUE(f.IssFilter.GetBit(i.id, 0)) << i.id;
        }
    }
    EXPECT_FALSE(f.MoveToRightAll->isEnabled());
    EXPECT_TRUE(f.MoveToLeftAll->isEnabled());
}

TEST_F(FilterDialogs, InstrumentFilterChangesTheGlobalsOnlyOnInstallAndTheLinkCopiesBitZero)
{
    for (bool link : {false, true}) {
        SCOPED_TRACE(link);
        WsSession.IssFilter.Clear();
        WsSession.IssFilter.Add(1002).Bits = 0xFFFFFFFFu; // shown in the orders window, not in the table
        // With every bit set and then bit 0 cleared, 1002 starts as shown in the orders window
        // (bit 1) and hidden in the table (bit 0).
        WsSession.IssFilter.SetBit(1002, 0, false);
        // cancel: nothing changes
        {
            market::Tfil_ins d(options);
            d.FormShow();
            select(d.FilterFrame, FilterSide::Left, "Фондовый рынок", "Газпром");
            d.FilterFrame->MoveToRight->trigger();
            d.LinkFiltersCB->setChecked(true);
            // This is taken after the move in the dialog: the move edits only the frame's own
            // copy, so the globals must still equal it after Cancel.
            const QByteArray before = globals();
            click(&d, "CancelBtn");
            EXPECT_EQ(d.result(), QDialog::Rejected);
            EXPECT_EQ(globals(), before);
            EXPECT_FALSE(options.LinkIssAndOrdersFilters);
        }
        market::Tfil_ins d(options);
        d.FormShow();
        EXPECT_FALSE(d.LinkFiltersCB->isChecked());
        select(d.FilterFrame, FilterSide::Left, "Фондовый рынок", "Газпром");
        d.FilterFrame->MoveToRight->trigger();
        d.LinkFiltersCB->setChecked(link);
        click(&d, "OKBtn");
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(WsSession.IssFilter.GetBit(1001, 0));
        EXPECT_EQ(options.LinkIssAndOrdersFilters, link);
        // linked: the orders window's choice follows for every item
        EXPECT_EQ(WsSession.IssFilter.GetBit(1001, 1), true);
        // Bit 1 of 1002 was set and its bit 0 was clear; it reads false only when the link has
        // copied bit 0 over bit 1.
        EXPECT_EQ(WsSession.IssFilter.GetBit(1002, 1), !link);
        // This is reset so that the next pass's dialog starts with the box unchecked and the
        // Cancel check on the options holds.
        options.LinkIssAndOrdersFilters = false;
    }
}

TEST_F(FilterDialogs, OrderFilterShowModeIsTheChiefsChoiceElseOwnOrders)
{
    for (bool chief : {false, true}) {
        SCOPED_TRACE(chief);
        records.SetOrdersShowMode(0);
        market::Tfil_or d(options, records, chief);
        d.FormShow();
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        // Only a chief may choose; for another trader the group is disabled.
        EXPECT_EQ(d.RGSH->isEnabled(), chief);
        if (chief) {
            EXPECT_TRUE(d.RGSHItems[0]->isChecked());
            // Clicking "Свои" and then "Все" makes 0 a real choice of the chief rather than the
            // mode left from before.
            QTest::mouseClick(d.RGSHItems[1], Qt::LeftButton);
            QTest::mouseClick(d.RGSHItems[0], Qt::LeftButton);
        }
        click(&d, "BitBtn1");
        // A non-chief stores 1 on OK even though the records held 0.
        EXPECT_EQ(records.OrdersShowMode(), chief ? 0 : 1);
    }
    // cancel keeps the mode; the link copies bit 1 into bit 0
    market::Tfil_or d(options, records, true);
    d.FormShow();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTest::mouseClick(d.RGSHItems[1], Qt::LeftButton);
    EXPECT_TRUE(d.RGSHItems[1]->isChecked());
    click(&d, "BitBtn2");
    // Cancel after choosing "Свои" leaves the 0 stored by the chief's OK above.
    EXPECT_EQ(records.OrdersShowMode(), 0);

    WsSession.IssFilter.Clear();
    market::Tfil_or linked(options, records, false);
    linked.FormShow();
    select(linked.FilterFrame, FilterSide::Right, "Срочный рынок");
    linked.FilterFrame->MoveToLeft->trigger();
    linked.LinkFiltersCB->setChecked(true);
    click(&linked, "BitBtn1");
    // The futures were hidden in the orders window (bit 1), and the link carried the same choice
    // into the table's bit 0.
    EXPECT_FALSE(WsSession.IssFilter.GetBit(3001, 1));
    EXPECT_FALSE(WsSession.IssFilter.GetBit(3001, 0));
    EXPECT_TRUE(options.LinkIssAndOrdersFilters);
}

TEST_F(FilterDialogs, OwnDealsFilterListsFollowTheInstrumentsAndOkStoresSidesAndFilters)
{
    market::Tfow_dl d(records);
    d.FormShow();
    EXPECT_TRUE(d.ChBye->isChecked());
    EXPECT_TRUE(d.ChSell->isChecked());
    // Before any move, all instruments are visible, so all three accounts and all three depositors
    // are listed.
    EXPECT_EQ(d.AccFilterFrame->AccCLB->count(), 3);
    EXPECT_EQ(d.AccFilterFrame->CliCLB->count(), 3);
    // every instrument to "Скрыты": no account or depositor left
    d.IssFilterFrame->MoveToLeftAll->trigger();
    EXPECT_EQ(d.AccFilterFrame->AccCLB->count(), 0);
    EXPECT_EQ(d.AccFilterFrame->CliCLB->count(), 0);
    // the futures back: market 3's account and sector 3's depositor
    select(d.IssFilterFrame, FilterSide::Left, "Срочный рынок");
    d.IssFilterFrame->MoveToRight->trigger();
    ASSERT_EQ(d.AccFilterFrame->AccCLB->count(), 1);
    EXPECT_EQ(d.AccFilterFrame->AccCLB->item(0)->text(), "F01 Срочный 40701830");
    ASSERT_EQ(d.AccFilterFrame->CliCLB->count(), 1);
    EXPECT_EQ(d.AccFilterFrame->CliCLB->item(0)->text(), "F003_СР");
    d.AccFilterFrame->CliCLB->item(0)->setCheckState(Qt::Unchecked);
    // This unticks "Купля", so only sales should be stored on OK.
    QTest::mouseClick(d.ChBye, Qt::LeftButton);
    const QByteArray before = globals();
    EXPECT_EQ(globals(), before);

    click(&d, "BitBtn1");
    EXPECT_FALSE(records.ShowOwnBuys());
    EXPECT_TRUE(records.ShowOwnSells());
    // Only the futures came back from "Скрыты", so 1001 stays hidden in code 2 while 3001 is
    // shown.
    EXPECT_FALSE(WsSession.IssFilter.GetBit(1001, 2));
    EXPECT_TRUE(WsSession.IssFilter.GetBit(3001, 2));
    // The unticked depositor loses only the bit of this dialog's code 2; its code 1 bit stays set.
    EXPECT_FALSE(WsSession.ClientFilter.GetBit(603, 3, 2));
    EXPECT_TRUE(WsSession.ClientFilter.GetBit(603, 3, 1));
}

TEST_F(FilterDialogs, AllDealsAndTheCommonChooserEditOnlyTheirCode)
{
    {
        market::TFall_dl d;
        d.FormShow();
        select(d.FilterFrame, FilterSide::Right, "Фондовый рынок");
        d.FilterFrame->MoveToLeft->trigger();
        click(&d, "BitBtn1");
        // The all-deals dialog edits code 3; the same instrument's code 2 bit is still set.
        EXPECT_FALSE(WsSession.IssFilter.GetBit(1001, 3));
        EXPECT_TRUE(WsSession.IssFilter.GetBit(1001, 2));
    }
    market::TCommonIssFilterDialog common;
    for (int code : {10, 13}) {
        SCOPED_TRACE(code);
        // The code is set before FormShow, which builds the frame for that code, as the check of
        // WindowCode confirms.
        common.SetWindowCode(code);
        common.FormShow();
        EXPECT_EQ(common.FilterFrame->WindowCode(), code);
        // code 10 is off by default (left), 13 on (right)
        const FilterSide from = code == 10 ? FilterSide::Left : FilterSide::Right;
        select(common.FilterFrame, from, "Государственные бумаги");
        (code == 10 ? common.FilterFrame->MoveToRight : common.FilterFrame->MoveToLeft)->trigger();
        // cancelling after a move leaves the export filters as they were
        const QByteArray before = globals();
        click(&common, "BitBtn2");
        EXPECT_EQ(globals(), before);
        // FormShow again rebuilds from the unchanged globals, so the move has to be made again
        // before OK.
        common.FormShow();
        select(common.FilterFrame, from, "Государственные бумаги");
        (code == 10 ? common.FilterFrame->MoveToRight : common.FilterFrame->MoveToLeft)->trigger();
        click(&common, "BitBtn1");
        // 1009 is a government bond: with code 10 it moved to visible and reads true, with code 13
        // it moved to hidden and reads false.
        EXPECT_EQ(WsSession.IssFilter.GetBit(1009, code), code == 10);
        // 1001 was not moved and keeps each code's default: off for 10, on for 13.
        EXPECT_EQ(WsSession.IssFilter.GetBit(1001, code), code != 10);
    }
}

} // namespace
