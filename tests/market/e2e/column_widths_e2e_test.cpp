// The market windows as the main window opens them for a trader with the
// demo's data: no cell of their default columns is cut short. Before, group
// names read "Фондовы…", prices "162.…", own-deal amounts "-325…", and the
// index names and the dates of "Инструменты" were cut. With
// TARVO_SCREENSHOT_DIR set, the windows are also saved as pictures there.
#include "market/market_windows.h"
#include "support/main_window_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTest>

using namespace workstation;

namespace {

class ColumnWidthsE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { market::Install(main); }
};

// The cells whose text is wider than the room the grid gives it (the cell
// less the item view's text margins): "<window> / <column>: <text>".
void collectElided(const TreeGrid *g, const QModelIndex &parent, const QString &window, QStringList &out)
{
    const QAbstractItemModel *m = g->model();
    const int margins = 2 * (g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, g) + 1);
    for (int r = 0; r < m->rowCount(parent); ++r) {
        for (int c = 0; c < m->columnCount(parent); ++c) {
            if (g->header()->isSectionHidden(c))
                continue;
            const QModelIndex i = m->index(r, c, parent);
            const QString text = i.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const QVariant font = i.data(Qt::FontRole);
            const QFontMetrics fm(font.isValid() ? font.value<QFont>() : g->font());
            const QRect cell = g->visualRect(i);
            const int room = cell.width() - margins;
            // a grid that wraps its texts shows the whole text when its lines fit the row
            const bool fits = g->wordWrap() ? fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text)
                                                      .height() <= cell.height()
                                            : fm.horizontalAdvance(text) <= room;
            if (!fits)
                out << QStringLiteral("%1 / %2: \"%3\" needs %4, has %5")
                           .arg(window, m->headerData(c, Qt::Horizontal).toString(), text)
                           .arg(fm.horizontalAdvance(text))
                           .arg(room);
        }
        collectElided(g, m->index(r, 0, parent), window, out);
    }
}

} // namespace

TEST_F(ColumnWidthsE2E, TheMarketWindowsShowTheirDataUncut)
{
    ASSERT_TRUE(startAs(QStringLiteral("trader1"), QStringLiteral("trader")));
    w->resize(1600, 1000);
    w->show();
    ASSERT_TRUE(waitForLoad());
    // every instrument in the instrument table, as its filter dialog sets it
    const TIssueBuf &issues = w->Stream()->Issues();
    for (int i = 0; i < issues.Count(); ++i)
        WsSession.IssFilter.SetBit(issues[i].IssueId, fbInstrumentTable, true);
    // the tables, the deals, the references and the indices of a trader
    const char *items[] = {"N2", "N33", "N10", "N4", "N25", "N19", "N59", "N36"};
    QStringList opened;
    for (const char *name : items) {
        QAction *a = w->Item(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        if (!a->isVisible() || !a->isEnabled())
            continue;
        a->trigger();
        opened << QString::fromLatin1(name);
    }
    // the windows fill from the stream and the exchange's queries
    const auto rowsOf = [this](const char *name) {
        for (TkwCustomForm *form : w->findChildren<TkwCustomForm *>())
            if (form->objectName() == QLatin1String(name))
                return form->ElTree->model()->rowCount();
        return 0;
    };
    for (const char *name : {"frmRalTotal", "frmOwn_dl", "frmSh_dl", "frmIssue", "frmFIndex"})
        EXPECT_TRUE(QTest::qWaitFor([&] { return rowsOf(name) > 0; }, 20000)) << name;
    QTest::qWait(1000);
    QStringList elided;
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    int windows = 0;
    for (TkwCustomForm *form : w->findChildren<TkwCustomForm *>()) {
        ++windows;
        form->ElTree->expandAll();
        QWidget *frame = form->parentWidget() ? form->parentWidget() : form;
        frame->resize(1200, 420);
        collectElided(form->ElTree, {}, form->objectName(), elided);
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            form->grab().save(QDir(shots).filePath(QStringLiteral("columns_%1.png").arg(form->objectName())));
        }
    }
    EXPECT_GE(windows, 6) << opened.join(' ').toStdString();
    EXPECT_TRUE(elided.isEmpty()) << elided.join('\n').toStdString();
}
