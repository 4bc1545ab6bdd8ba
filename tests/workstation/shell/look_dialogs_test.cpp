// The column and look dialogs, alone and as the "Вид" actions of a window.
#include "platform/format.h"
#include "support/modal_answer.h"
#include "workstation/shell/ElSetColumns.h"
#include "workstation/shell/NSetFormState.h"
#include "workstation/shell/font_chooser.h"
#include "workstation/shell/test_windows.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace workstation;
using shelltest::TTestTable;

namespace {

// Collects the column dialog's list texts from top to bottom, so a test can check the whole order
// in one expectation.
QStringList entries(const TfrmSetColumns &d)
{
    QStringList r;
    for (int i = 0; i < d.ColumnsList->count(); ++i)
        r << d.ColumnsList->item(i)->text();
    return r;
}

// Font choices answered by the test.
class ChosenFont {
public:
    // Installs a chooser in place of the font dialog and keeps the one it replaced. Each call adds
    // one to calls. With ok false, it leaves the font and the colour untouched and returns false,
    // as a refused dialog would. An invalid colour, the default QColor(), leaves the caller's
    // colour as it was.
    explicit ChosenFont(QFont font, QColor color = QColor(), bool ok = true)
    {
        m_old = SetFontChooser([=, this](QFont &f, QColor &c, QWidget *) {
            ++calls;
            if (ok) {
                f = font;
                if (color.isValid())
                    c = color;
            }
            return ok;
        });
    }
    // Puts back the chooser that was there before, so two ChosenFont objects must end in reverse
    // order of creation. In AChosenFontSetsTheStylesRowHeight, refused ends first and brings back
    // chosen's chooser, then chosen brings back the original.
    ~ChosenFont() { SetFontChooser(m_old); }
    int calls = 0;

private:
    FontChooser m_old;
};

// The decimal point of the session formats, for the preview texts.
class PointDecimals {
public:
    // Saves all the session format settings and forces '.' as the decimal separator, so expected
    // texts such as 32.89 do not depend on the machine's locale. The destructor writes the saved
    // settings back whole.
    PointDecimals() : m_old(platform::formatSettings()) { platform::formatSettings().decimalSeparator = '.'; }
    ~PointDecimals() { platform::formatSettings() = m_old; }

private:
    platform::FormatSettings m_old;
};

// Visits the preview rows in ForEachRow order, group rows included, and joins the first three
// cells of each with '|'. A group row with only a first cell gives "name||", as in the grouped
// expectation below.
QStringList previewTexts(const TfrmSetFormState &d)
{
    QStringList r;
    d.PreviewModel->ForEachRow([&](GridRow *row) {
        QStringList cells;
        for (int c = 0; c < 3; ++c)
            cells << d.PreviewModel->Text(row, c);
        r << cells.join(QLatin1Char('|'));
    });
    return r;
}

} // namespace

TEST(ColumnDialogTest, MovesEntriesUpDownAndByDropOntoAnEntryOnly)
{
    TfrmSetColumns d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Настройка колонок"));
    EXPECT_EQ(d.size(), QSize(250, 274));
    // Adds c0 to c3 with sections 0 to 3, and only c2 hidden, because i != 2 is false just for i
    // == 2.
    for (int i = 0; i < 4; ++i)
        d.AddColumn(QStringLiteral("c%1").arg(i), i != 2, i);
    d.show();
    EXPECT_EQ(d.ColumnsList->currentRow(), 0);
    d.BBUp->click(); // first: nothing
    EXPECT_EQ(entries(d), (QStringList{"c0", "c1", "c2", "c3"}));
    // Down swaps the current entry with the one below and the selection follows it: c0 moves to
    // row 1 and currentRow becomes 1.
    d.BBDown->click();
    EXPECT_EQ(entries(d), (QStringList{"c1", "c0", "c2", "c3"}));
    EXPECT_EQ(d.ColumnsList->currentRow(), 1);
    d.ColumnsList->setCurrentRow(3);
    d.BBDown->click(); // last: nothing
    EXPECT_EQ(entries(d), (QStringList{"c1", "c0", "c2", "c3"}));
    // From row 3, Up swaps c3 with c2. Row 3 now holds c2, which keeps its hidden flag and section
    // 2, as the next two checks show.
    d.BBUp->click();
    EXPECT_EQ(entries(d), (QStringList{"c1", "c0", "c3", "c2"}));
    EXPECT_FALSE(d.EntryShown(3));
    EXPECT_EQ(d.EntrySection(3), 2);

    // drag c3 (row 2) onto c1 (row 0)
    d.ColumnsList->setCurrentRow(2);
    // Marks the current row, c3, as the dragged entry. A drag over the empty area below the items
    // is refused and leaves the selection at row 2. Over item 0 it is accepted, and the drop
    // inserts c3 at row 0, shifts the others down and selects the moved entry.
    d.ColumnsListMouseDown();
    const QPoint onFirst = d.ColumnsList->visualItemRect(d.ColumnsList->item(0)).center();
    const QPoint belowAll = QPoint(5, d.ColumnsList->viewport()->height() - 2);
    EXPECT_FALSE(d.ColumnsListDragOver(belowAll));
    EXPECT_EQ(d.ColumnsList->currentRow(), 2);
    EXPECT_TRUE(d.ColumnsListDragOver(onFirst));
    d.ColumnsListDragDrop(onFirst);
    EXPECT_EQ(entries(d), (QStringList{"c3", "c1", "c0", "c2"}));
    EXPECT_EQ(d.ColumnsList->currentRow(), 0);
}

TEST(ColumnDialogTest, OkHidesAndReordersTheWindowsColumnsCancelChangesNothing)
{
    // Runs the same steps in both looks. The third constructor argument is true only for look 0,
    // the row-style mode, where the first entry has no check box.
    for (int look : {1, 0}) {
        SCOPED_TRACE(look);
        UserSettings store;
        TTestTable w(QStringLiteral("frmCols"), &store, look == 0);
        w.FormCreate();
        // Snapshot of the header order, to prove that Cancel discards the unchecked entry.
        const QString before = w.ElTree->SectionOrder();
        // The handler must be registered before trigger opens the modal dialog; it then answers
        // that dialog by pressing a button.
        testsupport::answerNextModal([](QWidget *m) {
            auto *d = qobject_cast<TfrmSetColumns *>(m);
            ASSERT_NE(d, nullptr);
            d->ColumnsList->item(1)->setCheckState(Qt::Unchecked);
            d->findChild<QPushButton *>(QStringLiteral("BBCancel"))->click();
        });
        w.ActColumn->trigger();
        EXPECT_EQ(w.ElTree->SectionOrder(), before);

        bool mainFixed = false;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *d = qobject_cast<TfrmSetColumns *>(m);
            ASSERT_NE(d, nullptr);
            // A first entry without the user-checkable flag means the tree column cannot be
            // hidden.
            mainFixed = !(d->ColumnsList->item(0)->flags() & Qt::ItemIsUserCheckable);
            d->ColumnsList->item(1)->setCheckState(Qt::Unchecked); // "Цена"
            // Moves row 3 up to row 2. After OK, section 1 is hidden and sections 2 and 3 have
            // swapped visual places.
            d->ColumnsList->setCurrentRow(3);
            d->BBUp->click(); // "Дата" before "Объем"
            d->findChild<QPushButton *>(QStringLiteral("BBOk"))->click();
        });
        w.ActColumn->trigger();
        EXPECT_EQ(mainFixed, look == 0); // in row-style mode the tree column stays
        QHeaderView *h = w.ElTree->header();
        EXPECT_TRUE(h->isSectionHidden(1));
        EXPECT_EQ(h->visualIndex(3), 2);
        EXPECT_EQ(h->visualIndex(2), 3);
    }
}

TEST(LookDialogTest, PreviewFollowsTheNumberBoxesAndGrouping)
{
    PointDecimals point;
    TfrmSetFormState d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Настройка вида окна"));
    // the form's client area, or what its controls need where that is more
    EXPECT_GE(d.width(), 401);
    EXPECT_GE(d.height(), 297);
    EXPECT_EQ(d.PBHeaderFont->text(), QStringLiteral("Шрифт заголовка"));
    EXPECT_EQ(d.PBGroupFont->text(), QStringLiteral("Шрифт заголовка группы"));
    EXPECT_EQ(d.PBDataFont->text(), QStringLiteral("Шрифт данных"));
    EXPECT_EQ(d.CBPriceFixed->text(), QStringLiteral("Фиксирован. формат"));
    EXPECT_EQ(d.CBVolumeTriad->text(), QStringLiteral("Разбить по триадам"));
    EXPECT_EQ(d.CBHorLine->text(), QStringLiteral("Разметка"));
    EXPECT_EQ(d.CBSectors->text(), QStringLiteral("Группировка по сектору"));
    // Look 1 has no group row. The preview holds two data rows, with prices 32.89 and 34.233 as
    // given and volumes not split.
    d.SetLookMode(1);
    d.show();
    EXPECT_EQ(previewTexts(d), (QStringList{"USD|32.89|1006700", "EUR|34.233|1000030"}));
    // Fixed format pads the price to four decimals (32.89 becomes 32.8900, 34.233 becomes
    // 34.2330). Triads put a space every three digits (1006700 becomes 1 006 700). Clicking fixed
    // again undoes only the price format.
    d.CBPriceFixed->click();
    d.CBVolumeTriad->click();
    EXPECT_EQ(previewTexts(d), (QStringList{"USD|32.8900|1 006 700", "EUR|34.2330|1 000 030"}));
    d.CBPriceFixed->click();
    EXPECT_EQ(previewTexts(d)[0], QStringLiteral("USD|32.89|1 006 700"));
    // Unchecking first makes the click end checked whatever the default was.
    d.CBHorLine->setChecked(false);
    d.CBHorLine->click();
    EXPECT_TRUE(d.ElTree->HorizontalLines());

    // row styles with grouping: the group row comes first
    TfrmSetFormState g;
    // Look 0 with sector grouping turns on the root buttons and puts one group row first, with the
    // two data rows as its children.
    g.SetLookMode(0);
    g.show();
    g.CBSectors->click();
    EXPECT_TRUE(g.ElTree->ShowRootButtons());
    EXPECT_EQ(previewTexts(g), (QStringList{"Валюта ЕТС||", "USD|32.89|1006700", "EUR|34.233|1000030"}));
    EXPECT_EQ(g.PreviewModel->Top(0)->Children.size(), 2u);
}

TEST(LookDialogTest, AChosenFontSetsTheStylesRowHeight)
{
    // The chooser stub hands back 11-pixel bold Arial in green. The group style records the name,
    // the bold style and the colour as 0x00008000, and it expects a row height of 15. The data
    // font button gives the same height.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    f.setBold(true);
    ChosenFont chosen(f, QColor(0, 128, 0));
    TfrmSetFormState d;
    d.SetLookMode(0);
    d.PBGroupFont->click();
    EXPECT_EQ(d.GroupStyle.RowHeight, 15);
    EXPECT_EQ(d.GroupStyle.FontName, QStringLiteral("Arial"));
    EXPECT_EQ(d.GroupStyle.FontStyles, fsBold);
    EXPECT_EQ(d.GroupStyle.TextColor, 0x00008000);
    d.PBDataFont->click();
    EXPECT_EQ(d.DataStyle.RowHeight, 15);

    // A refused choice returns false and leaves the style equal to its copy taken beforehand.
    ChosenFont refused(f, QColor(), false);
    CellStyle before = d.GroupStyle;
    EXPECT_FALSE(d.ChooseStyleFont(d.GroupStyle));
    EXPECT_EQ(d.GroupStyle, before);
}

TEST(LookDialogTest, OkAppliesTheLookToTheWindowCancelLeavesIt)
{
    PointDecimals point;
    UserSettings store;
    // A row-style window with grouping. RefreshData sets refreshes to 1. Cancel adds no refresh,
    // while OK adds one, which makes 2.
    TTestTable w(QStringLiteral("frmLook"), &store, true);
    w.FormCreate();
    w.RefreshData();
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    ChosenFont chosen(f, QColor(255, 0, 0));

    testsupport::answerNextModal([](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        ASSERT_NE(d, nullptr);
        d->CBPriceFixed->click();
        d->findChild<QPushButton *>(QStringLiteral("BPCancel"))->click();
    });
    w.ActSetFormState->trigger();
    EXPECT_FALSE(w.PriceFixedFormat);
    EXPECT_EQ(w.refreshes, 1);

    bool groupingOn = false;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        ASSERT_NE(d, nullptr);
        // Grouping is offered checked and enabled because this window groups its rows.
        groupingOn = d->CBSectors->isChecked() && d->CBSectors->isEnabled();
        d->CBPriceFixed->click();
        d->CBVolumeTriad->click();
        d->CBHorLine->click();
        d->PBDataFont->click();
        d->findChild<QPushButton *>(QStringLiteral("PBOk"))->click();
    });
    w.ActSetFormState->trigger();
    EXPECT_TRUE(groupingOn);
    EXPECT_TRUE(w.PriceFixedFormat);
    EXPECT_TRUE(w.VolumeTriadFormat);
    EXPECT_FALSE(w.ElTree->HorizontalLines());
    EXPECT_EQ(w.UsualStyle->RowHeight, 15);
    EXPECT_EQ(w.refreshes, 2);
    // Column 1 of the first child of top-level row 0 is the USD price. It shows the fixed format
    // and the red set through the stubbed data font.
    const QModelIndex usd = w.Rows->index(0, 1, w.Rows->index(0, 0));
    EXPECT_EQ(usd.data().toString(), QStringLiteral("32.8900"));
    EXPECT_EQ(usd.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(w.Rows->index(0, 2, w.Rows->index(0, 0)).data().toString(), QStringLiteral("1 006 700"));
    // a grouped window put its layout on file first
    EXPECT_TRUE(store.ReadBool(QStringLiteral("Windows"), QStringLiteral("frmLook"), false));

    // plain look: grouping and the group font are not offered
    TTestTable plain(QStringLiteral("frmPlain"), &store, false);
    // In the plain look the group controls are disabled, and the data font goes to the grid
    // itself: an 11-pixel font and red text.
    plain.FormCreate();
    testsupport::answerNextModal([](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->CBSectors->isEnabled());
        EXPECT_FALSE(d->PBGroupFont->isEnabled());
        d->PBDataFont->click();
        d->findChild<QPushButton *>(QStringLiteral("PBOk"))->click();
    });
    plain.ActSetFormState->trigger();
    EXPECT_EQ(plain.ElTree->font().pixelSize(), 11);
    EXPECT_EQ(plain.ElTree->TextColor(), QColor(255, 0, 0));
}

// The font buttons open the font dialog with its colour box: the colour
// chosen there becomes the rows' text colour (row styles) or the grid's (plain).
TEST(LookDialogTest, TheFontDialogSetsTheTextColour)
{
    PointDecimals point;
    UserSettings store;
    // Builds a handler for the look dialog. Before clicking the data font button, it registers a
    // second handler for the nested font dialog. That handler picks the colour by its item text in
    // ColorBox and presses buttonOk or buttonCancel. The look dialog's OK is pressed in both
    // cases.
    const auto chooseColour = [](const QString &colour, bool ok) {
        return [colour, ok](QWidget *m) {
            auto *d = qobject_cast<TfrmSetFormState *>(m);
            ASSERT_NE(d, nullptr);
            testsupport::answerNextModal([colour, ok](QWidget *f) {
                auto *box = f->findChild<QComboBox *>(QStringLiteral("ColorBox"));
                ASSERT_NE(box, nullptr) << "the font dialog has no colour box";
                box->setCurrentIndex(box->findText(colour));
                f->findChild<QPushButton *>(ok ? QStringLiteral("buttonOk") : QStringLiteral("buttonCancel"))->click();
            });
            d->PBDataFont->click();
            d->findChild<QPushButton *>(QStringLiteral("PBOk"))->click();
        };
    };
    TTestTable styled(QStringLiteral("frmStyled"), &store, true);
    styled.FormCreate();
    styled.RefreshData();
    // In row-style mode the colour reaches the data rows through ForegroundRole.
    testsupport::answerNextModal(chooseColour(QStringLiteral("Красный"), true));
    styled.ActSetFormState->trigger();
    const QModelIndex usd = styled.Rows->index(0, 1, styled.Rows->index(0, 0));
    EXPECT_EQ(usd.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));

    TTestTable plain(QStringLiteral("frmPlainColour"), &store, false);
    plain.FormCreate();
    testsupport::answerNextModal(chooseColour(QStringLiteral("Синий"), true));
    plain.ActSetFormState->trigger();
    EXPECT_EQ(plain.ElTree->TextColor(), QColor(0, 0, 255));
    // the font dialog's Cancel keeps the colour
    testsupport::answerNextModal(chooseColour(QStringLiteral("Зеленый"), false));
    // Cancel in the font dialog keeps blue, even though the look dialog's OK is still pressed
    // afterwards.
    plain.ActSetFormState->trigger();
    EXPECT_EQ(plain.ElTree->TextColor(), QColor(0, 0, 255));
}

namespace {

// The controls of a dialog that are cut (smaller than they need, or reaching
// out of their parent) or that overlap a sibling.
QStringList cutOrOverlapping(QWidget *dialog)
{
    // Checks only visible buttons and group boxes. A control is "cut" when it is narrower or lower
    // than its minimumSizeHint, and "outside" when its geometry leaves its parent's rect. Overlaps
    // count only between controls with the same parent where one does not contain the other. Names
    // fall back to the class name.
    QStringList bad;
    QList<QWidget *> controls;
    for (QWidget *c : dialog->findChildren<QWidget *>())
        if ((qobject_cast<QAbstractButton *>(c) || qobject_cast<QGroupBox *>(c)) && c->isVisibleTo(dialog))
            controls << c;
    for (QWidget *c : std::as_const(controls)) {
        const QString name = c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
        const QSize need = c->minimumSizeHint();
        if (c->width() < need.width() || c->height() < need.height())
            bad << name + QStringLiteral(" cut");
        if (!c->parentWidget()->rect().contains(c->geometry()))
            bad << name + QStringLiteral(" outside");
        for (QWidget *o : std::as_const(controls))
            if (o != c && o->parentWidget() == c->parentWidget() && o->geometry().intersects(c->geometry()) &&
                !c->isAncestorOf(o) && c < o)
                bad << name + QStringLiteral(" over ") + o->objectName();
    }
    return bad;
}

} // namespace

// The look dialog as a window's "Настройка вида окна" opens it: every control
// whole and apart, the preview header in the header's colour.
TEST(LookDialogTest, ControlsShowWholeAndThePreviewHeaderTakesItsColour)
{
    PointDecimals point;
    UserSettings store;
    TTestTable w(QStringLiteral("frmHeader"), &store, false);
    w.FormCreate();
    w.RefreshData();
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    ChosenFont chosen(f, QColor(0, 0, 255));
    for (int look : {1, 0}) {
        SCOPED_TRACE(look);
        TfrmSetFormState d;
        d.SetLookMode(look);
        d.show();
        // Waits until the dialog is exposed, so the layout has set the final geometries before
        // they are checked; an empty joined string means no fault.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_EQ(cutOrOverlapping(&d).join(QStringLiteral(", ")).toStdString(), "");
    }

    // The header font stub returns blue. The preview header takes it at once, the window's header
    // takes it after OK, and the next opening starts its preview from the window's header colour.
    QColor previewHeader;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        ASSERT_NE(d, nullptr);
        d->PBHeaderFont->click();
        previewHeader = d->ElTree->HeaderTextColor();
        d->PBOk->click();
    });
    w.ActSetFormState->trigger();
    EXPECT_EQ(previewHeader, QColor(0, 0, 255));
    EXPECT_EQ(w.ElTree->HeaderTextColor(), QColor(0, 0, 255));
    // the next opening shows the window's header colour at once
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        ASSERT_NE(d, nullptr);
        previewHeader = d->ElTree->HeaderTextColor();
        // The screenshot is taken only when the directory variable is set, and its extra clicks
        // are undone by pressing Cancel.
        if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            d->CBPriceFixed->click();
            d->CBVolumeTriad->click();
            EXPECT_TRUE(d->grab().save(dir + QStringLiteral("/look_dialog.png")));
        }
        d->BPCancel->click();
    });
    w.ActSetFormState->trigger();
    EXPECT_EQ(previewHeader, QColor(0, 0, 255));
}

// The font dialog's sample line is written in the colour chosen below it.
TEST(LookDialogTest, TheFontSampleShowsTheChosenColour)
{
    UserSettings store;
    TTestTable w(QStringLiteral("frmSample"), &store, false);
    w.FormCreate();
    // Green is set on the grid first, so the font dialog opened by the data font button must start
    // its sample line in that colour. Picking the colour named Красный recolours the sample to
    // red. If either control is missing, both colours stay invalid and the expectations below
    // fail.
    w.ElTree->SetTextColor(QColor(0, 128, 0));
    QColor first, chosen;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        ASSERT_NE(d, nullptr);
        testsupport::answerNextModal([&](QWidget *f) {
            auto *sample = f->findChild<QLineEdit *>(QStringLiteral("FontSample"));
            auto *box = f->findChild<QComboBox *>(QStringLiteral("ColorBox"));
            if (sample && box) {
                first = sample->palette().color(QPalette::Text);
                box->setCurrentIndex(box->findText(QStringLiteral("Красный")));
                chosen = sample->palette().color(QPalette::Text);
            }
            if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty()) {
                EXPECT_TRUE(f->grab().save(dir + QStringLiteral("/font_dialog_sample.png")));
            }
            f->findChild<QPushButton *>(QStringLiteral("buttonCancel"))->click();
        });
        d->PBDataFont->click();
        d->BPCancel->click();
    });
    w.ActSetFormState->trigger();
    EXPECT_EQ(first, QColor(0, 128, 0));
    EXPECT_EQ(chosen, QColor(255, 0, 0));
}
