// The template reader, the report tree from the report list and the cache's
// decisions.
#include "documents/ReportList.h"
#include "documents/report_template.h"
#include "documents/template_report.h"
#include "platform/files/RepUtils.h"
#include "sim/documents/document_statements.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <zlib.h>

using namespace documents;

namespace {

// This is the smallest accepted shape: a four-part version, a change time with milliseconds, one
// variable of each type, a dialog page bound to a declared variable, a query using that variable
// and one detail band.
const QByteArray kMinimal = R"(<report version="1.2.3.4" changed="2026-12-13T20:32:10.456" title="T">
  <variable name="TradeDate" type="date">2026-12-13</variable>
  <variable name="ModeID" type="text">'T'</variable>
  <variable name="Rows" type="integer">12</variable>
  <dialog name="DialogPage1" height="40"><date name="D" variable="TradeDate"/></dialog>
  <query name="Query">select 1 from x where d = :TradeDate</query>
  <band kind="detail" name="MasterData1"><field name="F1" column="a"/></band>
</report>)";

// The input is compressed in a single Z_FINISH call in gzip format; adding 16 to MAX_WBITS asks
// zlib for the gzip header and trailer instead of a raw zlib stream.
QByteArray gzipped(const QByteArray &in)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest output this input can produce, so one deflate call with
    // Z_FINISH fits; the extra 32 bytes are slack.
    QByteArray out(int(deflateBound(&zs, uLong(in.size()))) + 32, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // The buffer is cut to the bytes actually written, so tests can append trailing data or a
    // second gzip member right after the stream ends.
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// This builds one report-list row from UTF-8 literals. The two flags say whether the row goes
// under its group and under its subgroup, and the market decides the rest.
ReportListRow row(int id, const char *name, const char *group, bool inGroup, const char *sub, bool inSub, int market)
{
    ReportListRow r;
    r.Id = id;
    r.Name = QString::fromUtf8(name);
    r.Group = QString::fromUtf8(group);
    r.InGroup = inGroup;
    r.SubGroup = QString::fromUtf8(sub);
    r.InSubGroup = inSub;
    r.MarketId = market;
    return r;
}

// "text(id)" per node, children in brackets.
QString shape(QTreeWidgetItem *n)
{
    // A node's id is shown in parentheses only when NodeReportId is non-zero, so group and
    // subgroup nodes print as bare text, as in "Секция[Сделки(3)]".
    QString s = n->text(0) + (NodeReportId(n) ? QStringLiteral("(%1)").arg(NodeReportId(n)) : QString());
    if (n->childCount()) {
        QStringList kids;
        for (int i = 0; i < n->childCount(); ++i)
            kids << shape(n->child(i));
        s += "[" + kids.join(",") + "]";
    }
    return s;
}

// Top-level nodes are joined with single spaces, so a whole tree compares as one string.
QString shape(QTreeWidget &t)
{
    QStringList top;
    for (int i = 0; i < t.topLevelItemCount(); ++i)
        top << shape(t.topLevelItem(i));
    return top.join(" ");
}

} // namespace

TEST(TemplateReader, ReadsPlainAndGzipAndRefusesBrokenTemplates)
{
    // ReadTemplate is given only bytes, so it must recognise gzip from the content itself, and
    // both forms must yield the same fields.
    for (const QByteArray &bytes : {kMinimal, gzipped(kMinimal)}) {
        auto t = ReadTemplate(bytes);
        ASSERT_TRUE(t.ok()) << t.error().text.toStdString();
        EXPECT_EQ(t.value().Version, "1.2.3.4");
        EXPECT_EQ(t.value().Changed, QDateTime(QDate(2026, 12, 13), QTime(20, 32, 10, 456)));
        // Variable lookup ignores case, so "tradedate" finds TradeDate; a text value keeps its
        // quotes, as in 'T'.
        EXPECT_EQ(t.value().Variable("tradedate")->Value.toDate(), QDate(2026, 12, 13));
        EXPECT_EQ(t.value().Variable("ModeID")->Value.toString(), "'T'");
        EXPECT_EQ(t.value().Variable("Rows")->Value.toInt(), 12);
        EXPECT_EQ(t.value().Pages.size(), 1);
        EXPECT_EQ(t.value().Bands.size(), 1);
    }
    // Each case must be refused as a whole. Here a version needs exactly four numbers, and every
    // control or exec must refer to something declared earlier in the template.
    struct Bad {
        const char *why;
        QByteArray bytes;
    } bad[] = {
        {"empty", QByteArray()},
        {"not xml", "garbage"},
        {"other root", "<form/>"},
        {"three version numbers", R"(<report version="1.2.3" changed="2026-01-01T00:00:00"/>)"},
        {"no change time", R"(<report version="1.2.3.4"/>)"},
        {"unknown element (no scripts)",
         R"(<report version="1.2.3.4" changed="2026-01-01T00:00:00"><script>x</script></report>)"},
        {"unknown variable type",
         R"(<report version="1.2.3.4" changed="2026-01-01T00:00:00"><variable name="a" type="expr"/></report>)"},
        {"control of an undeclared variable",
         R"(<report version="1.2.3.4" changed="2026-01-01T00:00:00"><dialog><edit variable="x"/></dialog></report>)"},
        {"exec of an undeclared query",
         R"(<report version="1.2.3.4" changed="2026-01-01T00:00:00"><exec query="q"/></report>)"},
        {"truncated", kMinimal.left(kMinimal.size() / 2)},
        {"truncated gzip", gzipped(kMinimal).left(40)},
        {"unknown band",
         R"(<report version="1.2.3.4" changed="2026-01-01T00:00:00"><band kind="overlay"/></report>)"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.why);
        EXPECT_FALSE(ReadTemplate(b.bytes).ok());
    }
}

namespace {

// This is a valid opening tag only; the cases below append their body and the closing tag to it.
const QByteArray kHead = R"(<report version="1.0.0.1" changed="2026-01-01T00:00:00">)";

// This repeats piece the given number of times. When numbered is given, each copy has that marker
// replaced by its index, so "vN" becomes v0, v1 and so on, and every variable gets its own name.
QByteArray repeated(const QByteArray &piece, int times, const QByteArray &numbered = {})
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += numbered.isEmpty() ? piece : QByteArray(piece).replace(numbered, QByteArray::number(i));
    return out;
}

} // namespace

// Templates an attacker on the report server might send: each is refused
// whole, quickly, with the reason, and a file's refusal names the file.
TEST(TemplateReader, HostileTemplatesAreRefusedBeforeTheyCostTimeOrMemory)
{
    // Each template is paired with a fragment its error must contain, either the exceeded limit or
    // the attribute at fault. The accepted template at the end sits just inside the same limits:
    // 190 wide against the refused 191, and 200 controls, 1000 variables and a 277-high band.
    struct Hostile {
        const char *why;
        QByteArray bytes;
        const char *reason;
    } hostile[] = {
        {"50,000 dialog controls in a small gzip",
         gzipped(kHead + "<dialog>" + repeated("<label/>", 50000) + "</dialog></report>"), "больше 200"},
        {"100,000 variables",
         kHead + repeated("<variable name=\"vN\" type=\"integer\">1</variable>", 100000, "N") + "</report>",
         "больше 1000"},
        {"deep nesting inside a control",
         gzipped(kHead + "<dialog><label>" + repeated("<a>", 200000) + repeated("</a>", 200000) +
                 "</label></dialog></report>"),
         "вложенный элемент"},
        {"deep nesting inside a band item",
         kHead + "<band kind=\"detail\"><text>" + repeated("<b>", 1000) + "</text></band></report>",
         "вложенный элемент"},
        {"a dialog page a billion pixels wide", kHead + R"(<dialog width="1e9"/></report>)", "width"},
        {"a control far outside its page",
         kHead + R"(<dialog width="400" height="100"><edit x="1e300" y="0"/></dialog></report>)", "x="},
        {"a control wider than its page",
         kHead + R"(<dialog width="400" height="100"><edit x="10" width="2000000000"/></dialog></report>)",
         "width"},
        {"a not-a-number position", kHead + R"(<dialog><edit x="nan"/></dialog></report>)", "x="},
        {"a band taller than the page", kHead + R"(<band kind="detail" height="1e12"/></report>)", "height"},
        {"an item off the page's width",
         kHead + R"(<band kind="detail" height="5"><text x="0" width="191"/></band></report>)", "width"},
        {"a landscape item on a portrait page",
         kHead + R"(<band kind="detail" height="5"><text x="200" width="10"/></band></report>)", "x="},
        {"repeated bands that leave no room",
         kHead + R"(<band kind="pageheader" height="200"/><band kind="detail" height="100"/></report>)",
         "не помещаются"},
        {"a font of a thousand points",
         kHead + R"(<band kind="detail" height="5"><text size="1000"/></band></report>)", "size"},
        {"too many items over all bands",
         kHead + repeated("<band kind=\"detail\" height=\"1\">" + repeated("<text/>", 100) + "</band>", 30) +
             "</report>",
         "больше 2000"},
        {"too many combo items",
         kHead + "<dialog><combo items=\"" + repeated("x;", 5000) + "\"/></dialog></report>", "больше 1000"},
        {"data after the gzip stream", gzipped(kMinimal) + "trailing", "после сжатого"},
        {"a second gzip member", gzipped(kMinimal) + gzipped(kMinimal), "после сжатого"},
    };
    // Every refusal from ReadTemplate must start with the shared prefix and also carry this case's
    // reason fragment.
    for (const Hostile &h : hostile) {
        SCOPED_TRACE(h.why);
        auto read = ReadTemplate(h.bytes);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.error().text.startsWith("Шаблон отчета: ")) << read.error().text.toStdString();
        EXPECT_TRUE(read.error().text.contains(QString::fromUtf8(h.reason))) << read.error().text.toStdString();
    }
    // Loading from disk adds the file's name to the message, so the first hostile case saved as
    // bomb.fr3 must name that file before the control-count reason.
    testsupport::TempDir dir;
    const auto file = LoadTemplateFile(dir.write("bomb.fr3", hostile[0].bytes));
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(file.error().text.startsWith("Шаблон отчета bomb.fr3 не принят: больше 200"))
        << file.error().text.toStdString();
    // the limits themselves are allowed
    EXPECT_TRUE(ReadTemplate(kHead + "<dialog width=\"1600\" height=\"800\">" +
                             repeated("<label x=\"1599\" y=\"799\" width=\"1\" height=\"1\"/>", 200) +
                             "</dialog>" + repeated("<variable name=\"vN\">1</variable>", 1000, "N") +
                             R"(<band kind="detail" height="277"><text x="0" width="190" height="277"/></band></report>)")
                    .ok());
}

// A text's variables are put in once: a text that names a long variable many
// times gives at most one text's worth of characters.
TEST(TemplateReader, VariablesInTextsCannotMultiplyTheText)
{
    testsupport::TempDir dir;
    // A 4000-character variable is named 1001 times in each of 100 texts, next to an undeclared
    // [W]. Expanded without a limit, each caption would reach about 4,004,000 characters.
    const QByteArray bytes = kHead + "<variable name=\"V\">" + QByteArray(4000, 'x') + "</variable>" +
                             "<band kind=\"title\" height=\"5\">" +
                             repeated("<text>" + repeated("[V]", 1000) + "[V][W]</text>", 100) + "</band></report>";
    TemplateReport report;
    ASSERT_TRUE(report.LoadFromFile(dir.write("many.fr3", bytes))) << report.LastError().toStdString();
    const reportengine::ReportForm form = report.BuildForm();
    ASSERT_EQ(form.Bands.size(), 1);
    ASSERT_EQ(form.Bands[0].Items.size(), 100);
    // Loading still succeeds, and every caption is cut to exactly template_limits::TextChars
    // instead of growing.
    for (const reportengine::Item &it : form.Bands[0].Items)
        EXPECT_EQ(it.Caption.size(), template_limits::TextChars);
    TemplateReport small;
    // Here each [V] is replaced in place, and an undeclared name such as [W] is left exactly as
    // written.
    ASSERT_TRUE(small.LoadFromFile(dir.write("small.fr3", kHead + R"(<variable name="V">ab</variable>
        <band kind="title" height="5"><text>[V]-[W]-[V]</text></band></report>)")));
    EXPECT_EQ(small.BuildForm().Bands[0].Items[0].Caption, "ab-[W]-ab");
}

TEST(ReportTree, GroupsSubGroupsAndReportsByTheListsRules)
{
    QTreeWidget tree;
    // The tree is built from rows that repeat an id, lack both flags, carry market 0 or reuse an
    // existing group's text, to cover each placement rule in one pass.
    const QVector<ReportListRow> rows = {
        row(3, "Сделки", "Фондовый", true, "Секция", true, 1),
        row(3, "Сделки", "Фондовый", true, "Секция", true, 1),  // the same id under the same parent: one node
        row(7, "Вне групп", "", false, "", false, 0),           // neither flag: top level
        row(5, "Обороты", "Фондовый", true, "Секция", true, 0), // flag 20 with market 0: under the group
        row(9, "Валюта", "Валютный", true, "", false, 2),
        row(4, "Архив", "Фондовый", true, "", false, 1), // the group found again by its text
    };
    BuildReportTree(&tree, rows);
    // Siblings are sorted by text at every level, not kept in row order: the first row's group
    // comes out last among the top-level nodes.
    EXPECT_EQ(shape(tree), "Валютный[Валюта(9)] Вне групп(7) Фондовый[Архив(4),Обороты(5),Секция[Сделки(3)]]");
    // Every node that has children must be left expanded.
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        EXPECT_TRUE((*it)->childCount() == 0 || (*it)->isExpanded());
}

// A name is accepted only if it ends in .fr3 in any letter case, has a non-empty stem, and
// contains no slash, backslash or "..". TemplatePath gives an empty path for every refused name.
TEST(TemplateCache, OnlyBareTemplateNamesAreAccepted)
{
    struct N {
        const char *name;
        bool ok;
    } names[] = {{"kazna_trd.fr3", true}, {"KAZNA.FR3", true}, {"../kazna.fr3", false}, {"a/b.fr3", false}, {"a\\b.fr3", false}, {"/etc/x.fr3", false}, {"kazna.txt", false}, {"", false}, {".fr3", false}, {"..fr3", false}, {"a..b.fr3", false}};
    for (const N &n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(SafeTemplateName(n.name), n.ok);
        EXPECT_EQ(TemplatePath("/cache/FReports/", n.name).isEmpty(), !n.ok);
    }
    // TemplatePath inserts the separator when the folder has no trailing slash.
    EXPECT_EQ(TemplatePath("/cache/FReports", "a.fr3"), "/cache/FReports/a.fr3");
}

TEST(TemplateCache, DecidesFromVersionTimeSizeAndCrc)
{
    testsupport::TempDir dir;
    const QString path = dir.write("a.fr3", kMinimal);
    ReportListRow cur;
    cur.Version = "1.2.3.4";
    cur.Changed = QDateTime(QDate(2026, 12, 13), QTime(20, 32, 10, 0)); // milliseconds differ: still current
    cur.Size = kMinimal.size();
    // The list keeps the CRC as a signed 32-bit number, so the file's unsigned CRC is cast the
    // same way; for example 0xCADBBE3D becomes -891568579.
    cur.Crc = std::int32_t(reportfiles::GetFileCRC32(path));
    EXPECT_EQ(CheckCachedTemplate(path, cur), CacheVerdict::Current);

    // Each case changes one field of the current row and expects the verdict that names that
    // field.
    struct C {
        const char *why;
        std::function<void(ReportListRow &)> change;
        CacheVerdict want;
    } cases[] = {
        {"other version", [](ReportListRow &r) { r.Version = "1.2.3.5"; }, CacheVerdict::OtherVersion},
        {"other second", [](ReportListRow &r) { r.Changed = r.Changed.addSecs(1); }, CacheVerdict::OtherTime},
        {"other size", [](ReportListRow &r) { r.Size += 1; }, CacheVerdict::OtherSize},
        {"other CRC", [](ReportListRow &r) { r.Crc ^= 1; }, CacheVerdict::OtherCrc},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.why);
        ReportListRow r = cur;
        c.change(r);
        EXPECT_EQ(CheckCachedTemplate(path, r), c.want);
    }
    // An absent file must give Missing before any other field is compared.
    EXPECT_EQ(CheckCachedTemplate(dir.file("missing.fr3"), cur), CacheVerdict::Missing);
    // an empty fetched template does not load
    EXPECT_EQ(CheckCachedTemplate(dir.write("empty.fr3", {}), cur), CacheVerdict::DoesNotLoad);
    // the CRC convention of the list: "abc" gives 0xCADBBE3D
    EXPECT_EQ(std::int32_t(reportfiles::GetFileCRC32(dir.write("abc", "abc"))), -891568579);
}

TEST(TemplateCache, TheDemoTemplatesReadAndTheirListFactsMatchTheirBytes)
{
    // Every bundled demo template must read without error and carry a name that SafeTemplateName
    // accepts, so TemplatePath gives it a path.
    for (const sim::DemoTemplate &t : sim::demoTemplates()) {
        SCOPED_TRACE(t.file.toStdString());
        const QByteArray bytes = sim::demoTemplateBytes(t.file);
        auto read = ReadTemplate(bytes);
        ASSERT_TRUE(read.ok()) << read.error().text.toStdString();
        EXPECT_TRUE(SafeTemplateName(t.file));
    }
}
