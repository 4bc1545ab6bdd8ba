// The base windows keep their layout in the user settings file.
#include "workstation/shell/test_windows.h"
#include "support/temp_dir.h"
#include "workstation/shell/cell_style.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMdiArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace workstation;
using shelltest::TTestTable;

namespace {

// Each test gets its own temporary directory, so every test starts from a settings file that no
// earlier test has written.
class BaseWindowTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    QString path() const { return dir.file(QStringLiteral("trader1.ini")); }
    // Each call builds a new store on the same path and loads it. A call made after Save therefore
    // sees only what reached the file, not what an earlier store still holds in memory.
    std::unique_ptr<UserSettings> load()
    {
        auto s = std::make_unique<UserSettings>(path());
        s->Load();
        return s;
    }
};

// Collects column 0 of the top-level rows in display order, so a test can check grouping and sort
// order with a single comparison.
QStringList topTexts(const TTestTable &w)
{
    QStringList r;
    for (int i = 0; i < w.Rows->TopCount(); ++i)
        r << w.Rows->Text(w.Rows->Top(i), 0);
    return r;
}

} // namespace

// The first block changes a window and saves it through one store. A fresh store that reads only
// the file must then rebuild the same layout under the keys below "frmTest".
TEST_F(BaseWindowTest, LayoutGoesThroughTheFileAndComesBack)
{
    QString order;
    {
        auto store = load();
        QMdiArea area;
        area.resize(900, 600);
        area.show();
        // The name given here is the section name the window writes under, as in
        // "frmTest\\Tree\\".
        auto *w = CreateForm<TTestTable>(QStringLiteral("frmTest"), store.get());
        area.addSubWindow(w);
        w->setGeometry(10, 20, 300, 150);
        w->show();
        w->RefreshData();
        QHeaderView *h = w->ElTree->header();
        // Logical column 2 is shown first; the restored window must give visualIndex(2) == 0.
        h->moveSection(2, 0);
        h->resizeSection(1, 111);
        h->setSectionHidden(3, true);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(13);
        f.setBold(true);
        w->ElTree->setFont(f);
        w->ElTree->SetTextColor(QColor(0, 0, 128));
        QFont hf(QStringLiteral("Courier"));
        hf.setPixelSize(10);
        hf.setItalic(true);
        h->setFont(hf);
        // Sorting descending on column 1 is what later yields GAZP, EUR, USD. The file stores it
        // as SortSectionTree 1 and SortDirTree 2.
        w->ElTree->SetSort(1, SortMode::Descending);
        w->PriceFixedFormat = true;
        w->VolumeTriadFormat = true;
        // The order is read here, before close, so the restored window is compared with the state
        // the window had when it was stored.
        order = w->ElTree->SectionOrder();
        w->close(); // the layout goes into the store, not marked open
        ASSERT_TRUE(store->Save());
        // The window was closed before Save, so nothing lists it as open and the "Windows" section
        // is not written.
        EXPECT_FALSE(store->SectionExists(QStringLiteral("Windows")));
    }
    // The first store and the MDI area were destroyed with the block, so everything checked below
    // comes from the file written at Save.
    auto store = load();
    std::unique_ptr<TTestTable> w(CreateForm<TTestTable>(QStringLiteral("frmTest"), store.get()));
    w->RefreshData();
    EXPECT_EQ(w->geometry(), QRect(10, 20, 300, 150));
    EXPECT_EQ(w->ElTree->SectionOrder(), order);
    EXPECT_EQ(w->ElTree->header()->visualIndex(2), 0);
    EXPECT_EQ(w->ElTree->header()->sectionSize(1), 111);
    EXPECT_TRUE(w->ElTree->header()->isSectionHidden(3));
    EXPECT_EQ(w->ElTree->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(w->ElTree->font().pixelSize(), 13);
    EXPECT_TRUE(w->ElTree->font().bold());
    EXPECT_EQ(w->ElTree->TextColor(), QColor(0, 0, 128));
    EXPECT_EQ(w->ElTree->header()->font().family(), QStringLiteral("Courier"));
    EXPECT_TRUE(w->ElTree->header()->font().italic());
    EXPECT_EQ(w->ElTree->SortSection(), 1);
    EXPECT_EQ(w->ElTree->SortDirection(), SortMode::Descending);
    EXPECT_EQ(topTexts(*w), (QStringList{"GAZP", "EUR", "USD"}));
    EXPECT_TRUE(w->PriceFixedFormat);
    // PriceTriadFormat was never set, so it must stay false. This shows that each flag is restored
    // on its own rather than all together.
    EXPECT_FALSE(w->PriceTriadFormat);
    EXPECT_TRUE(w->VolumeTriadFormat);
    // the keys the file keeps, at their documented places
    EXPECT_EQ(store->ReadInteger(QStringLiteral("frmTest\\Tree\\"), QStringLiteral("SortSectionTree"), -1), 1);
    // The default of 0 cannot match, so a missing key fails the check instead of passing by
    // chance.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("frmTest\\Tree\\"), QStringLiteral("SortDirTree"), 0), 2);
    QByteArray style;
    ASSERT_TRUE(store->ReadBinary(QStringLiteral("frmTest\\Tree\\Font\\Style"), QStringLiteral("Style"), style));
    // Italic was set only on the header font, so the tree font's style record holds the single
    // bold flag.
    EXPECT_EQ(style, QByteArray(1, char(fsBold)));
    EXPECT_FALSE(store->SectionExists(QStringLiteral("frmTest\\Tree\\Style"))); // plain look keeps no row styles
}

// The saved Left of 7 and Width of 333 must survive saving a maximised window. A maximised window
// keeps its last normal bounds instead of writing its maximised geometry.
TEST_F(BaseWindowTest, AMaximisedWindowKeepsItsLastNormalBounds)
{
    auto store = load();
    store->WriteInteger(QStringLiteral("frmTest"), QStringLiteral("Left"), 7);
    store->WriteInteger(QStringLiteral("frmTest"), QStringLiteral("Width"), 333);
    QMdiArea area;
    area.resize(900, 600);
    area.show();
    auto *w = CreateForm<TTestTable>(QStringLiteral("frmTest"), store.get());
    area.addSubWindow(w);
    w->showMaximized();
    w->SaveConfigFile(true);
    // showMaximized is stored as State 2.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("frmTest"), QStringLiteral("State"), -1), 2);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("frmTest"), QStringLiteral("Left"), -1), 7);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("frmTest"), QStringLiteral("Width"), -1), 333);
    EXPECT_TRUE(store->ReadBool(QStringLiteral("Windows"), QStringLiteral("frmTest"), false));

    // A second window with the same name reads State from the store and comes up maximised when
    // shown.
    std::unique_ptr<TTestTable> again(CreateForm<TTestTable>(QStringLiteral("frmTest"), store.get()));
    area.addSubWindow(again.get());
    again->show();
    EXPECT_TRUE(again->isMaximized());
}

TEST_F(BaseWindowTest, GroupRowsOpenAsSavedOrByTheFormsTag)
{
    for (int formTag : {0, 1}) {
        SCOPED_TRACE(formTag);
        auto store = load();
        // The stored value is always the opposite of what the Tag would give. With tag 0,
        // "Фондовый" is stored as open; with tag 1, it is stored as closed. A matching result
        // therefore proves the saved value wins over the Tag. Cyrillic group names go in through
        // EscapeKey.
        store->WriteBool(QStringLiteral("frmGrp\\Tree\\Items"), UserSettings::EscapeKey(QStringLiteral("Фондовый")),
                         formTag == 0);
        QMdiArea area;
        area.show();
        // The fourth argument sets the form's Tag, which decides how groups that were never saved
        // open.
        auto *w = CreateForm<TTestTable>(QStringLiteral("frmGrp"), store.get(), true, formTag);
        area.addSubWindow(w);
        w->show();
        w->RefreshData();
        ASSERT_EQ(topTexts(*w), (QStringList{"Валюта ЕТС", "Фондовый"}));
        // never saved: the form's Tag; saved: as saved
        EXPECT_EQ(w->ElTree->IsExpanded(w->Rows->Top(0)), formTag == 1);
        EXPECT_EQ(w->ElTree->IsExpanded(w->Rows->Top(1)), formTag == 0);
        // a collapse by the user is remembered under the window's name
        w->ElTree->SetExpanded(w->Rows->Top(1), false);
        w->ElTree->SetExpanded(w->Rows->Top(0), true);
        EXPECT_TRUE(store->ReadBool(QStringLiteral("frmGrp\\Tree\\Items"),
                                    UserSettings::EscapeKey(QStringLiteral("Валюта ЕТС")), false));
        w->RefreshData(); // a refill keeps what the user opened
        EXPECT_TRUE(w->ElTree->IsExpanded(w->Rows->Top(0)));
        EXPECT_FALSE(w->ElTree->IsExpanded(w->Rows->Top(1)));
        // Saving keeps only the names of open groups. The collapsed "Фондовый" is dropped rather
        // than stored as false.
        w->SaveConfigFile(false);
        EXPECT_EQ(store->ValueNames(QStringLiteral("frmGrp\\Tree\\Items")),
                  QStringList{UserSettings::EscapeKey(QStringLiteral("Валюта ЕТС"))});
        // grouping off: no expanded groups on file
        w->ElTree->SetShowRootButtons(false);
        w->RefreshData();
        w->SaveConfigFile(false);
        EXPECT_TRUE(store->ValueNames(QStringLiteral("frmGrp\\Tree\\Items")).isEmpty());
    }
}

// UsualStyle is read from the full record. TopStyle, cut to 80 bytes, is ignored and stays the
// style the form created.
TEST_F(BaseWindowTest, RowStylesComeFromTheFileOnlyWhenTheRecordIsWhole)
{
    auto store = load();
    CellStyle stored;
    stored.FontName = QStringLiteral("Arial");
    stored.FontSize = 14;
    stored.RowHeight = 25;
    stored.TextColor = 0x000000FF;
    store->WriteBinary(QStringLiteral("frmGrp\\Tree\\Style"), QStringLiteral("UsualStyle"), EncodeCellStyle(stored));
    store->WriteBinary(QStringLiteral("frmGrp\\Tree\\Style"), QStringLiteral("TopStyle"),
                       EncodeCellStyle(stored).left(80));
    std::unique_ptr<TTestTable> w(CreateForm<TTestTable>(QStringLiteral("frmGrp"), store.get(), true));
    // This is the style the form builds for itself from the tree font and line height. It is the
    // expected value for a rejected record.
    const CellStyle created = DefaultCellStyle(w->ElTree->font(), w->ElTree->LineHeight);
    EXPECT_EQ(*w->UsualStyle, stored);
    EXPECT_EQ(*w->TopStyle, created); // 80 bytes: left as created
    EXPECT_GT(w->TopStyle->RowHeight, 0);
    w->RefreshData();
    // This is row 0, column 1 under the first top row. Its colour and right alignment come from
    // the stored UsualStyle.
    const QModelIndex usd = w->Rows->index(0, 1, w->Rows->index(0, 0));
    EXPECT_EQ(usd.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(usd.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    // both are saved whole in row-style mode
    w->SaveConfigFile(false);
    QByteArray top;
    ASSERT_TRUE(store->ReadBinary(QStringLiteral("frmGrp\\Tree\\Style"), QStringLiteral("TopStyle"), top));
    // The rejected record is replaced on save by the full encoding of the created style.
    EXPECT_EQ(top, EncodeCellStyle(created));
}

namespace {

// Overriding TemplateKey makes "Model" the section a window loads from when it has no section of
// its own.
class TQuoteLike : public TTestTable {
public:
    using TTestTable::TTestTable;
    QString TemplateKey() const override { return QStringLiteral("Model"); }
};

} // namespace

TEST_F(BaseWindowTest, ANeverSavedQuoteWindowOpensWithTheTemplate)
{
    auto store = load();
    store->WriteInteger(QStringLiteral("Model"), QStringLiteral("Left"), 40);
    store->WriteInteger(QStringLiteral("Model"), QStringLiteral("Top"), 50);
    store->WriteInteger(QStringLiteral("Model"), QStringLiteral("Width"), 210);
    store->WriteInteger(QStringLiteral("Model"), QStringLiteral("Height"), 120);
    store->WriteBool(QStringLiteral("Model"), QStringLiteral("PriceTriadFormat"), true);
    // "frmWn_Ch_7" has no section yet, so LoadKey falls back to "Model", while ConfigKey stays the
    // window's own name.
    std::unique_ptr<TQuoteLike> w(CreateForm<TQuoteLike>(QStringLiteral("frmWn_Ch_7"), store.get()));
    EXPECT_EQ(w->LoadKey(), QStringLiteral("Model"));
    EXPECT_EQ(w->ConfigKey, QStringLiteral("frmWn_Ch_7"));
    EXPECT_EQ(w->geometry(), QRect(40, 50, 210, 120));
    EXPECT_TRUE(w->PriceTriadFormat);
    // The save goes into the window's own section and marks it open. From here on, "frmWn_Ch_7"
    // exists in the store.
    w->SaveConfigFile(true);
    EXPECT_TRUE(store->ReadBool(QStringLiteral("Windows"), QStringLiteral("frmWn_Ch_7"), false));
    EXPECT_EQ(store->ReadInteger(QStringLiteral("frmWn_Ch_7"), QStringLiteral("Left"), -1), 40);
    // "Шаблон" saves into the template section
    w->setGeometry(1, 2, 203, 104);
    // The second argument sends this save to "Model" instead of the window's own section.
    w->SaveConfigFile(false, QStringLiteral("Model"));
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Model"), QStringLiteral("Width"), -1), 203);
    // a window with a section of its own reads it
    std::unique_ptr<TQuoteLike> own(CreateForm<TQuoteLike>(QStringLiteral("frmWn_Ch_7"), store.get()));
    EXPECT_EQ(own->LoadKey(), QStringLiteral("frmWn_Ch_7"));
}

namespace {

// Each column's field name is kept as Qt::UserRole header data. The stored keys are named after
// it, as ColPos.acc or ColWidths.rest.
class TDbTest : public TkwDbCustomForm {
public:
    TDbTest(UserSettings *store) : TkwDbCustomForm(QStringLiteral("frmDb"), store)
    {
        model.setHorizontalHeaderLabels({"Счет", "Сумма", "Остаток"});
        const char *fields[] = {"acc", "summa", "rest"};
        for (int c = 0; c < 3; ++c)
            model.setHeaderData(c, Qt::Horizontal, QString::fromLatin1(fields[c]), Qt::UserRole);
        // Every column gets a width of 50 after the model is set. A column whose stored value is
        // rejected keeps this width.
        DBGrid->setModel(&model);
        for (int c = 0; c < 3; ++c)
            DBGrid->setColumnWidth(c, 50);
    }
    // Members are built before the constructor body runs, so the body can already fill this model.
    QStandardItemModel model{2, 3};
};

} // namespace

// Stored negative values are skipped. The "rest" column is moved to position 0 with width 77,
// while "acc" and "summa" keep position and width from the constructor.
TEST_F(BaseWindowTest, TheDataGridWindowRestoresOnlyPlausibleColumnValues)
{
    auto store = load();
    const QString db = QStringLiteral("frmDb\\DBGrid\\");
    store->WriteInteger(db, QStringLiteral("ColPos.rest"), 0);
    store->WriteInteger(db, QStringLiteral("ColWidths.rest"), 77);
    store->WriteInteger(db, QStringLiteral("ColPos.acc"), -100);
    store->WriteInteger(db, QStringLiteral("ColWidths.acc"), -100);
    store->WriteInteger(db, QStringLiteral("ColWidths.summa"), -99);
    // The form's name "frmDb" comes from the TDbTest constructor, so only the store is passed
    // here.
    std::unique_ptr<TDbTest> w(CreateForm<TDbTest>(store.get()));
    QHeaderView *h = w->DBGrid->horizontalHeader();
    EXPECT_EQ(h->visualIndex(2), 0);
    EXPECT_EQ(w->DBGrid->columnWidth(2), 77);
    EXPECT_EQ(w->DBGrid->columnWidth(0), 50);
    EXPECT_EQ(w->DBGrid->columnWidth(1), 50);
    EXPECT_TRUE(w->DBGrid->showGrid()); // "HorizontalLines" defaults to on
    EXPECT_TRUE(w->ActSetHorLine->isChecked());
    // The action switches both the grid lines and its own check mark. The new state is saved as
    // HorizontalLines false.
    w->ActSetHorLine->trigger();
    EXPECT_FALSE(w->DBGrid->showGrid());
    EXPECT_FALSE(w->ActSetHorLine->isChecked());
    w->DBGrid->setColumnWidth(0, 66);
    w->SaveConfigFile(false);
    EXPECT_FALSE(store->ReadBool(db, QStringLiteral("HorizontalLines"), true));
    EXPECT_EQ(store->ReadInteger(db, QStringLiteral("ColWidths.acc"), 0), 66);
    EXPECT_EQ(store->ReadInteger(db, QStringLiteral("ColPos.rest"), -1), 0);
    // Positions are saved as the current visual order. With "rest" moved to 0, "acc" is now at 1.
    EXPECT_EQ(store->ReadInteger(db, QStringLiteral("ColPos.acc"), -1), 1);
    EXPECT_TRUE(store->SectionExists(QStringLiteral("frmDb\\DBGrid\\Font\\")));
}
