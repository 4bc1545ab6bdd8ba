// Report templates from the exchange (plain or gzip): must refuse or read, and
// what reads must build its form and dialog page, lay its bands out on pages
// and paint the page without a fault.
#include "fuzz_file.h"

#include "documents/report_template.h"
#include "documents/template_report.h"

#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "report_template_fuzz";
    static char *argv[] = {name, nullptr};
    // Kept until the process ends: destroyed after main, the application would
    // outlive the per-thread font caches and leave them to the leak check.
    static QApplication *app = new QApplication(argc, argv);
    (void)app;

    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    auto t = documents::ReadTemplate(in);
    if (!t)
        return 0;
    if (t.value().Version.count(QLatin1Char('.')) != 3 || !t.value().Changed.isValid())
        std::abort();

    // The form as Report builds it from the file.
    documents::TemplateReport report;
    if (!report.LoadFromFile(fuzzfile::write(QStringLiteral("t.fr3"), data, size)))
        std::abort(); // the same bytes read above
    const reportengine::ReportForm form = report.BuildForm();
    // A few rows with every column a band names.
    QStringList columns;
    for (const documents::TemplateBand &b : report.Template().Bands)
        for (const documents::TemplateItem &i : b.Items)
            if (!i.Column.isEmpty() && !columns.contains(i.Column))
                columns << i.Column;
    reportengine::TableSource rows(columns);
    for (int r = 0; r < 3; ++r) {
        QVector<QVariant> row;
        for (int c = 0; c < columns.size(); ++c)
            row << (c % 2 ? QVariant(r * 10.5) : QVariant(QStringLiteral("text %1").arg(r)));
        rows.Rows << row;
    }
    const reportengine::Document doc = reportengine::Prepare(form, rows);
    (void)reportengine::BandDump(doc);

    std::unique_ptr<QWidget> page(report.BuildDialogPage(nullptr));
    if (page) {
        report.LoadDialogControls();
        (void)page->grab();
        report.StoreDialogControls();
    }
    return 0;
}
