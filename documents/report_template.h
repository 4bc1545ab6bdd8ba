#pragma once

// Report templates (".fr3" files): UTF-8 XML of our own, gzip-compressed or
// plain (docs/report-templates.md). A template is data only: typed variables,
// dialog pages of declared controls, databases, named queries with ":name"
// parameters, the statements run after the dialog, and bands for the banded
// engine. Nothing in it is evaluated as code.

#include "platform/report/report_engine.h"
#include "platform/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace documents {

enum class VarType { Integer,
                     Float,
                     Date,
                     Text };

struct TemplateVariable {
    QString Name;
    VarType Type = VarType::Text;
    QVariant Value; // int, double, QDate or QString (a text may carry its single quotes)
};

struct DialogControl {
    QString Kind; // "label", "edit", "date", "combo", "check"
    QString Name;
    QString Caption;
    QString Variable; // the variable it shows and sets
    QStringList Items;
    QRect Geometry;
};

struct DialogPage {
    QString Name;
    int Width = 400;
    int Height = 100;
    QVector<DialogControl> Controls;
};

struct TemplateDatabase {
    QString Name;
    QString Address;
    int Port = 0;
    int TimeOut = 60000;
};

struct TemplateQuery {
    QString Name;
    QString Database; // empty: the default connection
    QString Sql;
};

struct TemplateItem {
    QString Kind; // "text" (variables in [Name]), "field" (a column), "sum" (a column's total)
    QString Name;
    QRectF Rect;
    QString Text;
    QString Column;
    QString Format; // "field" and "sum": a number mask ("#,##0.00"); a sum without one prints two decimals
    bool Bold = false;
    double FontSize = 8;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
};

struct TemplateBand {
    reportengine::BandKind Kind = reportengine::BandKind::Detail;
    QString Name;
    double Height = 5;
    QString GroupColumn;
    QVector<TemplateItem> Items;
};

struct ReportTemplate {
    QString Version; // "a.b.c.d"
    QDateTime Changed;
    QString Title;
    bool Landscape = false;
    QString DataSet = QStringLiteral("Query"); // the query whose rows the bands print
    QVector<TemplateVariable> Variables;
    QVector<DialogPage> Pages;
    QVector<TemplateDatabase> Databases;
    QVector<TemplateQuery> Queries;
    QStringList ExecAfterDialog; // queries run by ExecSQL once the dialog is answered
    QVector<TemplateBand> Bands;

    const TemplateVariable *Variable(const QString &name) const;
    const TemplateQuery *Query(const QString &name) const;
    const TemplateDatabase *Database(const QString &name) const;
};

// The largest template file read (and the largest inflated one).
inline constexpr qint64 kTemplateMaxBytes = 8 * 1024 * 1024;

// What a template may declare. The size cap alone does not bound the work a
// small compressed file can ask for, so every list and every size has its
// own bound; a template beyond one is refused whole.
namespace template_limits {
inline constexpr int Variables = 1000;
inline constexpr int Pages = 10;     // dialog pages
inline constexpr int Controls = 200; // per dialog page
inline constexpr int ComboItems = 1000;
inline constexpr int Databases = 16;
inline constexpr int Queries = 100; // queries, and statements run after the dialog
inline constexpr int Bands = 100;
inline constexpr int Items = 2000;     // over all bands
inline constexpr int TextChars = 4000; // a text, caption or variable value
inline constexpr int NameChars = 64;
inline constexpr int SqlChars = 65536;
inline constexpr int PageWidthPx = 1600; // a dialog page, pixels
inline constexpr int PageHeightPx = 800;
// The printable area of the engine's A4 page with its 10 mm margins.
inline QSizeF PaintAreaMm(bool landscape)
{
    return landscape ? QSizeF(277, 190) : QSizeF(190, 277);
}
} // namespace template_limits

// Reads a template; gzip data is inflated first (one member, nothing after it).
platform::Result<ReportTemplate> ReadTemplate(const QByteArray &bytes);
// The same for a file; a refusal names the file.
platform::Result<ReportTemplate> LoadTemplateFile(const QString &path);

// The version and last change of a template file, read from its first
// element only: what the cache compares, without reading the whole template.
struct TemplateHeader {
    QString Version;
    QDateTime Changed;
};
platform::Result<TemplateHeader> ReadTemplateHeader(const QString &path);

// Typed value of a variable's text in a template ("2026-12-13" for dates).
QVariant VariableValue(VarType type, const QString &text);

} // namespace documents
