#pragma once

// The baselines the report benchmarks measure the outputs against: rows
// written raw, and a PDF writer with a painter ready to paint on directly.
#include "platform/report/report_engine.h"

#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <span>

namespace benchsupport {

// The first `rows` rows of the table, the given columns of each as text
// joined by '|', one line a row, written into one file.
inline void writeRawRows(const reportengine::TableSource &table, int rows, std::span<const int> columns, const QString &path)
{
    QByteArray out;
    for (int r = 0; r < rows; ++r) {
        QStringList l;
        for (int c : columns)
            l << table.Value(r, c).toString();
        out += l.join(QLatin1Char('|')).toUtf8() + '\n';
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(out);
}

// A 300 dpi PDF writer in the page layout and a painter on it that paints in
// millimetres with the engine's font at 8 points.
struct DirectPdf {
    QPdfWriter pdf;
    QPainter p;

    DirectPdf(const QString &path, const QPageLayout &layout) : pdf(path)
    {
        pdf.setResolution(300);
        pdf.setPageLayout(layout);
        p.begin(&pdf);
        const double dpmm = pdf.logicalDpiX() / 25.4;
        QFont font(reportengine::FontFamily());
        font.setPointSizeF(8 * 25.4 / pdf.logicalDpiY());
        p.scale(dpmm, dpmm);
        p.setFont(font);
    }
};

} // namespace benchsupport
