// A demo template laid out by the banded engine, as Report prepares it: the
// pages of "Длинный отчет" for groups of every size around a page's length.
#include "documents/template_report.h"
#include "platform/report/report_engine.h"
#include "sim/documents/document_statements.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace documents;

namespace {

// The rows of the long report's query: groups of perGroup rows.
reportengine::TableSource longRows(int groups, int perGroup)
{
    reportengine::TableSource data({"n", "grp", "label", "amount"});
    for (int n = 1; n <= groups * perGroup; ++n)
        data.Rows.push_back({n, QStringLiteral("Группа %1").arg((n - 1) / perGroup + 1),
                             QStringLiteral("Строка %1").arg(n), n * 1.5});
    return data;
}

} // namespace

// A group's header is printed on the page of the group's first row: when the
// header fits at the foot of a page but its first row does not, the header
// goes to the next page with its rows. Wherever a group starts, no row is
// lost and no page is left empty.
TEST(TemplateLayout, AGroupHeaderStaysOnThePageOfItsFirstRow)
{
    testsupport::TempDir dir;
    TemplateReport report;
    ASSERT_TRUE(report.LoadFromFile(dir.write("long_list.fr3", sim::demoTemplateBytes("long_list.fr3"))))
        << report.LastError().toStdString();
    const reportengine::ReportForm form = report.BuildForm();
    constexpr int groups = 5;
    for (int perGroup = 1; perGroup <= 60; ++perGroup) {
        SCOPED_TRACE(perGroup);
        const reportengine::Document doc = reportengine::Prepare(form, longRows(groups, perGroup));
        QHash<QString, int> pageOf; // a group header's or a row's text -> its page
        QStringList problems;
        int rows = 0;
        for (int p = 0; p < doc.Pages.size(); ++p) {
            bool printed = false; // more than the page's header
            for (const reportengine::PlacedItem &it : doc.Pages[p].Items) {
                printed = printed || it.Band != reportengine::BandKind::PageHeader;
                if (it.Band == reportengine::BandKind::GroupHeader)
                    pageOf.insert(it.Text, p + 1);
                if (it.Band == reportengine::BandKind::Detail && it.Name == "F2") {
                    pageOf.insert(it.Text, p + 1);
                    ++rows;
                }
            }
            if (!printed)
                problems << QStringLiteral("page %1 is empty").arg(p + 1);
        }
        EXPECT_EQ(rows, groups * perGroup);
        for (int g = 1; g <= groups; ++g) {
            const QString header = QStringLiteral("Группа %1").arg(g);
            const QString first = QStringLiteral("Строка %1").arg((g - 1) * perGroup + 1);
            if (pageOf.value(header) != pageOf.value(first))
                problems << QStringLiteral("%1 on page %2, its first row on page %3")
                                .arg(header)
                                .arg(pageOf.value(header))
                                .arg(pageOf.value(first));
        }
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString() << "\n"
                                        << reportengine::BandDump(doc).right(400).toStdString();
    }
}
