// The grids and windows of the workstation as the main window opens them
// against the simulated exchange: every grid's rows take the line height and
// show a code's underscore ("MKR_ON" in "Все сделки"); every table window and
// table dialog shows the demo's data and its captions uncut; "Мозаика" gives
// no window less than it can be read at and "Каскад" gives the windows their
// sizes back; without row lines the column lines run the grid's whole height,
// also in the grids that paint their cells their own way.
// With TARVO_SCREENSHOT_DIR set the windows leave pictures.
#include "market/quotes/quote_windows.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/main/tarvo_tw_modules.h"
#include "workstation/shell/NSetFormState.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTreeView>

using namespace workstation;

namespace {

// The items of the table windows the menu opens without a dialog first.
const char *const kTableItems[] = {"N4", "N2", "N9", "N70", "N64", "N74", "N33", "N10", "N35", "N40", "N11",
                                   "N29", "N19", "N59", "N15", "N66", "N67", "N36", "N25"};
// The items of the table dialogs.
const char *const kTableDialogs[] = {"N5", "N6", "N44", "N72", "N23"};

class GridLayoutE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { InstallModules(main); }

    bool start(const QString &user, const QString &password, QSize size)
    {
        if (!logIn(user, password))
            return false;
        w->resize(size);
        w->show();
        return QTest::qWaitForWindowExposed(w.get());
    }
    bool choose(const char *item)
    {
        QAction *a = w->Item(QString::fromLatin1(item));
        if (!a || !a->isVisible() || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    template <class T>
    T *window(const char *name) const
    {
        for (T *f : w->findChildren<T *>())
            if (f->objectName() == QLatin1String(name))
                return f;
        return nullptr;
    }
    QList<QMdiSubWindow *> shownWindows() const
    {
        QList<QMdiSubWindow *> r;
        for (QMdiSubWindow *s : w->MdiArea->subWindowList(QMdiArea::CreationOrder))
            if (!s->isHidden() && !s->isMinimized())
                r << s;
        return r;
    }
    static void shot(QWidget *widget, const QString &name)
    {
        const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }
};

// What a grid cuts short: "<where> / <column>: <text>" for every cell whose
// text is wider than its room, every caption wider than its section, and,
// with edge set, every column that runs past the grid's right edge.
void collectCut(const QAbstractItemView *view, const QModelIndex &parent, const QString &where, int reserve,
                QStringList &out)
{
    const QAbstractItemModel *m = view->model();
    const auto *tree = qobject_cast<const QTreeView *>(view);
    const auto *table = qobject_cast<const QTableView *>(view);
    const QHeaderView *h = tree ? tree->header() : table->horizontalHeader();
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int r = 0; r < m->rowCount(parent); ++r) {
        for (int c = 0; c < m->columnCount(parent); ++c) {
            if (h->isSectionHidden(c))
                continue;
            const QModelIndex i = m->index(r, c, parent);
            const QString text = i.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const QVariant font = i.data(Qt::FontRole);
            const QFontMetrics fm(font.isValid() ? font.value<QFont>() : view->font());
            const QRect cell = view->visualRect(i);
            const int room = cell.width() - margins - reserve;
            // a grid that wraps its texts shows the whole text when its lines fit the row
            const bool fits = (tree && tree->wordWrap()) || (table && table->wordWrap())
                                  ? fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text).height() <=
                                        cell.height()
                                  : fm.horizontalAdvance(text) <= room;
            if (!fits)
                out << QStringLiteral("%1 / %2: \"%3\" needs %4, has %5")
                           .arg(where, m->headerData(c, Qt::Horizontal).toString(), text)
                           .arg(fm.horizontalAdvance(text))
                           .arg(room);
        }
        if (tree)
            collectCut(view, m->index(r, 0, parent), where, reserve, out);
    }
}

QStringList cutIn(QWidget *window, bool edge)
{
    QStringList out;
    const QString where = window->windowTitle();
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        const auto *tree = qobject_cast<QTreeView *>(view);
        const auto *table = qobject_cast<QTableView *>(view);
        if ((!tree && !table) || !view->isVisibleTo(window) || !view->model())
            continue;
        if (auto *t = qobject_cast<QTreeView *>(view))
            t->expandAll();
        // the default accounts' cells keep their right edge for the drop-down arrow
        const int reserve = window->objectName() == QLatin1String("frmDepo") ? 10 : 0;
        collectCut(view, {}, where, reserve, out);
        const QHeaderView *h = tree ? tree->header() : table->horizontalHeader();
        const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i) || h->sectionSize(i) == 0)
                continue;
            const QString caption = view->model()->headerData(i, Qt::Horizontal).toString();
            if (h->fontMetrics().horizontalAdvance(caption) + margins > h->sectionSize(i))
                out << QStringLiteral("%1 / caption \"%2\"").arg(where, caption);
            if (edge && h->sectionViewportPosition(i) + h->sectionSize(i) > view->viewport()->width())
                out << QStringLiteral("%1 / column \"%2\" past the edge").arg(where, caption);
        }
    }
    return out;
}

} // namespace

TEST_F(GridLayoutE2E, EveryGridTakesTheLineHeightAndAllDealsShowAnUnderscore)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1600, 1000)))
        << script->boxes.join(" | ").toStdString();
    for (const char *item : kTableItems)
        choose(item);
    auto *deals = window<TkwCustomForm>("frmSh_dl");
    ASSERT_NE(deals, nullptr);
    QAbstractItemModel *m = deals->ElTree->model();
    const auto rowOf = [m](const QString &code) {
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 1).data().toString().trimmed() == code)
                return r;
        return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(QStringLiteral("MKR_ON")) >= 0; }, 20000));

    // every grid's rows take the line height, and its font fits the row
    int grids = 0;
    for (TkwCustomForm *f : w->findChildren<TkwCustomForm *>()) {
        SCOPED_TRACE(f->objectName().toStdString());
        TreeGrid *g = f->ElTree;
        if (g->model()->rowCount() == 0)
            continue;
        ++grids;
        const QModelIndex first = g->model()->index(0, 0);
        const int height = g->visualRect(first).height();
        // a grid that wraps its texts gives a row the lines it holds
        if (g->wordWrap()) {
            EXPECT_GE(height, g->LineHeight);
        } else {
            EXPECT_EQ(height, g->LineHeight);
        }
        // the text's whole line above the row's line; a caption between the header's borders
        EXPECT_LE(QFontMetrics(g->font()).height() + 1, height);
        EXPECT_LE(g->header()->fontMetrics().height() + 2, g->header()->height());
    }
    EXPECT_GE(grids, 8);

    // "MKR_ON" in "Все сделки": the underscore's pixels lie inside the cell,
    // above the row's line
    deals->showMaximized();
    deals->ElTree->clearSelection();
    deals->ElTree->setCurrentIndex({});
    const QModelIndex code = m->index(rowOf(QStringLiteral("MKR_ON")), 1);
    deals->ElTree->scrollTo(code);
    QApplication::processEvents();
    const QRect cell = deals->ElTree->visualRect(code);
    ASSERT_TRUE(cell.isValid());
    const QImage picture = deals->ElTree->viewport()->grab().toImage();
    const QFontMetrics fm(deals->ElTree->font());
    const int textLeft =
        cell.left() + deals->ElTree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, deals->ElTree) + 1;
    const int from = textLeft + fm.horizontalAdvance(QStringLiteral("MKR")) + 1;
    const int to = textLeft + fm.horizontalAdvance(QStringLiteral("MKR_")) - 2;
    // the underscore alone stands below the baseline between "R" and "O"
    int inked = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y)
        for (int x = from; x <= to; ++x)
            if (qGray(picture.pixel(x, y)) < 128)
                ++inked;
    EXPECT_GT(inked, 0) << "no underscore in " << cell.height() << " px";
    shot(deals, QStringLiteral("all_deals_underscores"));
}

TEST_F(GridLayoutE2E, EveryTableWindowShowsTheDemosDataAndCaptionsUncut)
{
    const struct {
        const char *user, *password;
    } users[] = {{"trader1", "secret"}, {"chief1", "chief"}};
    QSet<QString> seen;
    for (const auto &u : users) {
        SCOPED_TRACE(u.user);
        ASSERT_TRUE(start(QString::fromLatin1(u.user), QString::fromLatin1(u.password), QSize(1600, 1000)))
            << script->boxes.join(" | ").toStdString();
        // every instrument in the instrument table, as its filter dialog sets it
        const TIssueBuf &issues = w->Stream()->Issues();
        for (int i = 0; i < issues.Count(); ++i)
            WsSession.IssFilter.SetBit(issues[i].IssueId, fbInstrumentTable, true);
        for (const char *item : kTableItems)
            choose(item);
        const auto rows = [this](const char *name) {
            auto *f = window<TkwCustomForm>(name);
            return f ? f->ElTree->model()->rowCount() : -1;
        };
        for (const char *name : {"frmRalTotal", "frmSh_dl", "frmMone", "frmIssue"})
            EXPECT_TRUE(QTest::qWaitFor([&] { return rows(name) != 0; }, 20000)) << name;
        if (QLatin1String(u.user) == QLatin1String("trader1")) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return rows("frmZav") != 0; }, 20000));
        }
        // the order books of a share and of an off-system instrument, once
        // the instrument table knows their regimes
        for (const int id : {1001, 1021})
            market::OpenQuoteWindow(FindIssueIndex(id), w.get());
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows("frmWn_Ch_1001") > 0; }, 20000));
        QTest::qWait(1000); // the last replies land
        QStringList cut;
        for (TkwForm *f : w->findChildren<TkwForm *>()) {
            seen << f->windowTitle().section(QLatin1Char(':'), 0, 0).trimmed();
            f->showMaximized();
            QApplication::processEvents();
            cut << cutIn(f, false);
            shot(f, QStringLiteral("uncut_%1_%2").arg(QString::fromLatin1(u.user), f->objectName()));
        }
        for (const char *item : kTableDialogs) {
            QAction *a = w->Item(QString::fromLatin1(item));
            if (!a || !a->isVisible() || !a->isEnabled())
                continue;
            bool answered = false;
            testsupport::answerNextModal([&](QWidget *dialog) {
                answered = true;
                seen << dialog->windowTitle();
                QTest::qWait(500); // the dialog's own queries
                cut << cutIn(dialog, true);
                shot(dialog, QStringLiteral("uncut_%1_%2").arg(QString::fromLatin1(u.user), dialog->objectName()));
                dialog->close();
            });
            a->trigger();
            EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000)) << item;
            QTest::qWait(100);
        }
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        exitWith(1);
        endProgram();
    }
    for (const char *title : {"Заявки на торги и аукцион", "Обеспечение по деньгам", "Депоненты", "Значения по умолчанию",
                              "Контроль заявки", "Все сделки"})
        EXPECT_TRUE(seen.contains(QString::fromUtf8(title))) << title << ": " << QStringList(seen.values()).join(" | ").toStdString();
}

TEST_F(GridLayoutE2E, TilingKeepsEveryButtonReadableAndCascadeGivesTheSizesBack)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1000, 640)))
        << script->boxes.join(" | ").toStdString();
    for (const char *item : kTableItems)
        choose(item);
    ASSERT_TRUE(window<QMdiSubWindow>("frmOrde_T") && window<QMdiSubWindow>("frmOrde_A"));
    QHash<QMdiSubWindow *, QSize> before;
    for (QMdiSubWindow *s : shownWindows())
        before.insert(s, s->size());
    ASSERT_GE(before.size(), 12);

    w->Item(QStringLiteral("Tile1"))->trigger();
    QApplication::processEvents();
    shot(w.get(), QStringLiteral("tiled_at_1000x640"));
    const QRect room = w->MdiArea->viewport()->rect();
    for (QMdiSubWindow *s : shownWindows()) {
        SCOPED_TRACE(s->objectName().toStdString());
        EXPECT_TRUE(room.contains(s->geometry()));
        // every button whole inside its window, as wide as its caption needs
        for (QPushButton *b : s->findChildren<QPushButton *>()) {
            if (!b->isVisibleTo(s))
                continue;
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_TRUE(s->contentsRect().contains(QRect(b->mapTo(s, QPoint(0, 0)), b->size())));
            EXPECT_GE(b->width(), b->minimumSizeHint().width());
            EXPECT_GE(b->height(), b->minimumSizeHint().height());
        }
    }

    w->Item(QStringLiteral("Cascade1"))->trigger();
    QApplication::processEvents();
    shot(w.get(), QStringLiteral("cascaded_after_tiling"));
    const QList<QMdiSubWindow *> stacked = w->MdiArea->subWindowList(QMdiArea::StackingOrder);
    QPoint last(-1, -1);
    for (QMdiSubWindow *s : stacked) {
        if (s->isHidden() || s->isMinimized())
            continue;
        SCOPED_TRACE(s->objectName().toStdString());
        // its size from before the tiling, as far as the area holds it from its place
        const QSize expected =
            before.value(s).boundedTo(QSize(room.right() - s->x() + 1, room.bottom() - s->y() + 1));
        EXPECT_GE(s->width(), expected.width());
        EXPECT_GE(s->height(), expected.height());
        EXPECT_NE(s->pos(), last);
        last = s->pos();
    }
}

namespace {

// The column lines a grid shows below its last row: of the shown columns
// whose right edge lies inside the grid, how many have that pixel column
// drawn (apart from the background beside it) all the way down to the grid's
// bottom. columns is 0 when the rows leave no room below them.
struct LinesBelowRows {
    int columns = 0;
    int drawn = 0;
};

LinesBelowRows linesBelowRows(QTreeView *grid)
{
    QApplication::processEvents();
    const QImage picture = grid->viewport()->grab().toImage();
    int bottom = -1;
    for (QModelIndex i = grid->model()->index(0, 0); i.isValid(); i = grid->indexBelow(i))
        bottom = std::max(bottom, grid->visualRect(i).bottom());
    const int top = bottom + 3;
    const int end = picture.height() - 2;
    LinesBelowRows r;
    if (end - top < 10)
        return r;
    const QHeaderView *h = grid->header();
    for (int v = 0; v < h->count(); ++v) {
        const int s = h->logicalIndex(v);
        const int x = h->sectionViewportPosition(s) + h->sectionSize(s) - 1;
        if (h->isSectionHidden(s) || h->sectionSize(s) <= 0 || x < 4 || x >= picture.width())
            continue;
        ++r.columns;
        bool whole = true;
        for (int y = top; y <= end && whole; ++y)
            whole = picture.pixelColor(x, y) != picture.pixelColor(x - 3, y);
        if (whole)
            ++r.drawn;
    }
    return r;
}

// The shown rows whose bottom pixel row is a line: drawn (apart from the
// background just above it) at nine of every ten points across the columns.
// The current row is left out: its focus frame has an edge of its own.
struct RowLines {
    int rows = 0;
    int lined = 0;
};

RowLines rowLines(QTreeView *grid)
{
    QApplication::processEvents();
    const QImage picture = grid->viewport()->grab().toImage();
    const int right = std::min(picture.width(), grid->header()->length()) - 2;
    RowLines r;
    for (QModelIndex i = grid->model()->index(0, 0); i.isValid(); i = grid->indexBelow(i)) {
        const int y = grid->visualRect(i).bottom();
        if (y < 1 || y >= picture.height() || i.siblingAtColumn(0) == grid->currentIndex().siblingAtColumn(0))
            continue;
        ++r.rows;
        int points = 0, line = 0;
        for (int x = 2; x < right; ++x, ++points)
            if (picture.pixelColor(x, y) != picture.pixelColor(x, y - 1))
                ++line;
        if (points > 0 && line * 10 >= points * 9)
            ++r.lined;
    }
    return r;
}

} // namespace

// "Разметка" off draws the column lines the whole height of the grid, below
// the last row too; on, the rows carry the lines and nothing is drawn below
// them. So in the look dialog's preview as the box is clicked, in the window
// when the dialog's choice is applied, and in the window opened again with
// its saved layout.
TEST_F(GridLayoutE2E, WithoutRowLinesTheColumnLinesRunTheGridsWholeHeight)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1200, 900)))
        << script->boxes.join(" | ").toStdString();
    // the own orders: a few rows that stay while the tape grows
    const auto openOrders = [this] {
        EXPECT_TRUE(choose("N9"));
        auto *orders = window<TkwCustomForm>("frmZav");
        if (orders) {
            orders->showMaximized();
            EXPECT_TRUE(QTest::qWaitFor([orders] { return orders->ElTree->model()->rowCount() > 0; }, 20000));
        }
        return orders;
    };
    // the look dialog: its preview before and after a click on "Разметка", then OK
    const auto lookDialog = [this](TkwCustomForm *window, bool rowLinesBefore) {
        LinesBelowRows before, after;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *d = qobject_cast<TfrmSetFormState *>(m);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->CBHorLine->isChecked(), rowLinesBefore);
            before = linesBelowRows(d->ElTree);
            d->CBHorLine->click();
            after = linesBelowRows(d->ElTree);
            shot(d, rowLinesBefore ? QStringLiteral("look_dialog_row_lines_off") : QStringLiteral("look_dialog_row_lines_on"));
            d->PBOk->click();
        });
        window->ActSetFormState->trigger();
        return std::pair{before, after};
    };

    TkwCustomForm *orders = openOrders();
    ASSERT_NE(orders, nullptr);
    ASSERT_TRUE(orders->ElTree->HorizontalLines());
    LinesBelowRows lines = linesBelowRows(orders->ElTree);
    ASSERT_GE(lines.columns, 3) << "the orders leave no room below them";
    EXPECT_EQ(lines.drawn, 0);
    shot(orders, QStringLiteral("own_orders_row_lines_on"));

    // off in the dialog: the preview's lines reach its bottom, then the window's
    auto [previewOn, previewOff] = lookDialog(orders, true);
    EXPECT_GE(previewOn.columns, 2);
    EXPECT_EQ(previewOn.drawn, 0);
    EXPECT_EQ(previewOff.columns, previewOn.columns);
    EXPECT_EQ(previewOff.drawn, previewOff.columns);
    EXPECT_FALSE(orders->ElTree->HorizontalLines());
    lines = linesBelowRows(orders->ElTree);
    EXPECT_EQ(lines.drawn, lines.columns);
    EXPECT_GE(lines.columns, 3);
    shot(orders, QStringLiteral("own_orders_row_lines_off"));

    // the window closed and opened again reads its layout: still full length
    QPointer<TkwCustomForm> closing = orders;
    orders->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing || !window<TkwCustomForm>("frmZav"); }, 5000));
    orders = openOrders();
    ASSERT_NE(orders, nullptr);
    EXPECT_FALSE(orders->ElTree->HorizontalLines());
    lines = linesBelowRows(orders->ElTree);
    EXPECT_EQ(lines.drawn, lines.columns);
    EXPECT_GE(lines.columns, 3);

    // on again: the preview and the window draw nothing below the rows
    auto [previewOff2, previewOn2] = lookDialog(orders, false);
    EXPECT_EQ(previewOff2.drawn, previewOff2.columns);
    EXPECT_EQ(previewOn2.drawn, 0);
    EXPECT_TRUE(orders->ElTree->HorizontalLines());
    lines = linesBelowRows(orders->ElTree);
    EXPECT_EQ(lines.drawn, 0);
    EXPECT_GE(lines.columns, 3);
}

// The windows that paint their grid's cells their own way (the messages wrap
// their texts, the default accounts draw a drop-down arrow) follow the row
// lines setting like every grid: "Разметка" off in the messages window's look
// dialog takes the line from under every row and runs the column lines down
// to the grid's bottom; the default accounts' grid does the same with its row
// lines off.
TEST_F(GridLayoutE2E, GridsWithCellsOfTheirOwnFollowTheRowLinesSetting)
{
    ASSERT_TRUE(start(QStringLiteral("trader1"), QStringLiteral("secret"), QSize(1200, 900)))
        << script->boxes.join(" | ").toStdString();
    ASSERT_TRUE(choose("N36"));
    auto *messages = window<TkwCustomForm>("frmMess");
    ASSERT_NE(messages, nullptr);
    messages->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([messages] { return messages->ElTree->model()->rowCount() > 0; }, 20000));
    RowLines lines = rowLines(messages->ElTree);
    ASSERT_GT(lines.rows, 0);
    EXPECT_EQ(lines.lined, lines.rows);
    EXPECT_EQ(linesBelowRows(messages->ElTree).drawn, 0);
    testsupport::answerNextModal([](QWidget *m) {
        auto *d = qobject_cast<TfrmSetFormState *>(m);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->CBHorLine->isChecked());
        d->CBHorLine->click();
        d->PBOk->click();
    });
    messages->ActSetFormState->trigger();
    ASSERT_FALSE(messages->ElTree->HorizontalLines());
    lines = rowLines(messages->ElTree);
    EXPECT_EQ(lines.lined, 0) << "of " << lines.rows << " rows";
    const LinesBelowRows below = linesBelowRows(messages->ElTree);
    EXPECT_GE(below.columns, 2);
    EXPECT_EQ(below.drawn, below.columns);
    shot(messages, QStringLiteral("messages_row_lines_off"));

    RowLines depoOn, depoOff;
    LinesBelowRows depoBelow;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *grid = m->findChild<TreeGrid *>(QStringLiteral("ElTree"));
        ASSERT_NE(grid, nullptr);
        depoOn = rowLines(grid);
        grid->SetHorizontalLines(false);
        depoOff = rowLines(grid);
        depoBelow = linesBelowRows(grid);
        shot(m, QStringLiteral("default_accounts_row_lines_off"));
        m->close();
    });
    ASSERT_TRUE(choose("N72"));
    ASSERT_GT(depoOn.rows, 0);
    EXPECT_EQ(depoOn.lined, depoOn.rows);
    EXPECT_EQ(depoOff.lined, 0) << "of " << depoOff.rows << " rows";
    EXPECT_GE(depoBelow.columns, 2);
    EXPECT_EQ(depoBelow.drawn, depoBelow.columns);
}
