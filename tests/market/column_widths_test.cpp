// The default column widths of a window fit what its columns usually hold;
// the widths the user saved stay as saved.
#include "market/NFIndex.h"
#include "platform/format.h"
#include "workstation/shell/kwForm.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>

#include <memory>

using namespace workstation;

TEST(ColumnWidths, DefaultsFitTheTypicalTextAndASavedWidthStays)
{
    UserSettings store;
    {
        std::unique_ptr<market::TfrmFIndex> w(CreateForm<market::TfrmFIndex>(&store));
        const QFontMetrics fm(w->ElTree->font());
        // an index name and a value with four decimals are not cut
        EXPECT_GT(w->ElTree->header()->sectionSize(0), fm.horizontalAdvance(QStringLiteral("Индекс голубых фишек")));
        EXPECT_GT(w->ElTree->header()->sectionSize(1), fm.horizontalAdvance(QStringLiteral("99999,9999")));
        // a column wide enough keeps its width
        EXPECT_EQ(w->ElTree->header()->sectionSize(6), 120);
    }
    store.WriteString(QStringLiteral("frmFIndex\\Tree\\ELHeader"), QStringLiteral("SectionOrder"),
                      QStringLiteral("0:60:1;1:50:1;2:78:1;3:98:1;4:98:1;5:81:1;6:120:1"));
    std::unique_ptr<market::TfrmFIndex> w(CreateForm<market::TfrmFIndex>(&store));
    EXPECT_EQ(w->ElTree->header()->sectionSize(0), 60);
    EXPECT_EQ(w->ElTree->header()->sectionSize(1), 50);
}
