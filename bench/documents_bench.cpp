// A 100,000-row report of Report through the banded engine to its band dump
// (the long demo template: page header, groups of 50, sums), against the raw
// read of the same rows through the SQL relay dataset.
#include "documents/template_report.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/codepage.h"
#include "sim/documents/document_statements.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

constexpr int kRows = 100000;

// Builds a reply of NUL-terminated tokens: the field descriptors between the fields tags, then
// four tokens per row between the data tags. For example, row 51 gives "51", "Группа 2", "Строка
// 51" and "76.5", because (51 − 1) / 50 + 1 = 2.
QByteArray makeReply()
{
    QByteArray out;
    auto tok = [&](const QByteArray &t) {
        out += t;
        out += '\0';
    };
    tok("<fields>");
    for (const char *f : {"n|2|4", "grp|0|20", "label|0|20", "amount|3|8"})
        tok(f);
    tok("</fields>");
    tok("<data>");
    for (int r = 1; r <= kRows; ++r) {
        tok(QByteArray::number(r));
        tok(platform::toCp866(QStringLiteral("Группа %1").arg((r - 1) / 50 + 1)));
        tok(platform::toCp866(QStringLiteral("Строка %1").arg(r)));
        tok(QByteArray::number(r * 1.5, 'g', 15));
    }
    tok("</data>");
    return out;
}

const QByteArray &reply()
{
    // Built once and shared by every dataset and iteration, so building it is never timed.
    static const QByteArray r = makeReply();
    return r;
}

// The relay dataset over a reply held in memory.
class ReplyDataSet : public xlink::TZAQDataSet {
protected:
    // Parses the reply held in memory instead of sending a query. It is fed in 2048-byte chunks,
    // and the last chunk takes the remainder, so a 5,000-byte reply goes in as 2048, 2048 and 904.
    void Execute(bool, bool) override
    {
        xlink::TZAQReplyParser parser(Storage(), xlink::zaq_wire::DescribeAndFetch, false, true);
        const QByteArray &r = reply();
        for (qsizetype at = 0; at < r.size(); at += 2048)
            parser.Feed(r.constData() + at, std::size_t(std::min<qsizetype>(2048, r.size() - at)));
    }
};

// Opens a fresh dataset on each iteration and walks every row, summing the string lengths of all
// fields. A wrong row count ends the case with an error.
void BM_Baseline_ReadRowsThroughTheDataset(benchmark::State &state)
{
    for (auto _ : state) {
        ReplyDataSet ds;
        ds.Open();
        qsizetype chars = 0;
        for (ds.First(); !ds.Eof(); ds.Next())
            for (int c = 0; c < ds.FieldCount(); ++c)
                chars += ds.Field(c)->Value().toString().size();
        if (ds.RecordCount() != kRows)
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_Baseline_ReadRowsThroughTheDataset)->Unit(benchmark::kMillisecond);

void BM_ReportToBandDump(benchmark::State &state)
{
    QTemporaryDir dir;
    // The template is written to a file because LoadFromFile takes a path.
    const QString file = dir.filePath(QStringLiteral("long_list.fr3"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("no temporary file");
        f.write(sim::demoTemplateBytes(QStringLiteral("long_list.fr3")));
    }
    documents::TemplateReport report;
    if (!report.LoadFromFile(file))
        state.SkipWithError("template does not load");
    // The form is built once outside the loop. Only the parse, the row copy, Prepare and BandDump
    // are timed.
    const reportengine::ReportForm form = report.BuildForm();
    for (auto _ : state) {
        ReplyDataSet ds;
        ds.Open();
        // the rows as the report's dataset takes them, then the layout and the dump
        reportengine::TableSource table;
        // The table takes the dataset's field names as its column names, in the same order as the
        // row values.
        for (int c = 0; c < ds.FieldCount(); ++c)
            table.Columns << ds.Field(c)->FieldName;
        table.Rows.reserve(ds.RecordCount());
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QVector<QVariant> row(ds.FieldCount());
            for (int c = 0; c < ds.FieldCount(); ++c)
                row[c] = ds.Field(c)->Value();
            table.Rows << std::move(row);
        }
        // Prepare runs the form over the copied rows, and BandDump turns the result into bytes. An
        // empty dump ends the case with an error.
        const QByteArray dump = reportengine::BandDump(reportengine::Prepare(form, table));
        if (dump.isEmpty())
            state.SkipWithError("empty dump");
        benchmark::DoNotOptimize(dump.size());
    }
}
BENCHMARK(BM_ReportToBandDump)->Unit(benchmark::kMillisecond);

} // namespace
