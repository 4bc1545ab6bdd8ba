/*
 * Turns template bytes or a template file into a ReportTemplate. readTemplate refuses empty or
 * oversized input, inflates gzip data through gunzip, and passes the XML to a one-shot Reader. The
 * Reader walks the children of the root "report" element and sends each one to a handler; the
 * handler checks its attributes against template_limits and appends the result to the template
 * being built. Once every child is read, read() checks the names that elements refer to and that
 * the bands fit a page. ReadTemplate and LoadTemplateFile prefix the reason for a refusal;
 * ReadTemplateHeader parses only the root element, taken from the first 64 KiB.
 */
#include "documents/report_template.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <cmath>

#include <zlib.h>

namespace documents {

namespace {

// The single error code every refusal in this file carries, whatever its reason.
constexpr int ErrTemplate = -7301;

// Why a template is refused; the callers say which template.
platform::Error bad(const QString &what)
{
    return platform::Error{ErrTemplate, what};
}

// Checks the two gzip magic bytes; input shorter than two bytes is read as plain XML.
bool isGzip(const QByteArray &b)
{
    return b.size() >= 2 && quint8(b[0]) == 0x1f && quint8(b[1]) == 0x8b;
}

platform::Result<QByteArray> gunzip(const QByteArray &in)
{
    z_stream zs{};
    // 16 + MAX_WBITS makes zlib expect a gzip wrapper rather than a bare zlib stream.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return bad(QStringLiteral("zlib"));
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    char buf[16384];
    int rc = Z_OK;
    // Inflates in 16 KiB chunks and appends what each call produced, until the stream ends, an
    // error occurs or the input runs out.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buf, int(sizeof buf - zs.avail_out));
        // Checked after every chunk, so a small compressed file is refused once its inflated size
        // passes kTemplateMaxBytes; at most one extra chunk is held before the refusal.
        if (out.size() > kTemplateMaxBytes) {
            inflateEnd(&zs);
            return bad(QStringLiteral("слишком большой файл"));
        }
        // All input is used but the output buffer has room, so inflate is waiting for bytes that
        // do not exist; the loop leaves with rc still Z_OK, which the check below reports as
        // damaged compression.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            break;
    }
    // Recorded before inflateEnd: input left over after Z_STREAM_END means bytes follow the first
    // gzip member.
    const bool trailing = rc == Z_STREAM_END && zs.avail_in != 0;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return bad(QStringLiteral("повреждено сжатие"));
    // one gzip member and nothing after it
    if (trailing)
        return bad(QStringLiteral("данные после сжатого потока"));
    return out;
}

bool versionText(const QString &v)
{
    const QStringList parts = v.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        p.toUInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

platform::Result<VarType> varType(const QString &t)
{
    if (t == QLatin1String("integer"))
        return VarType::Integer;
    if (t == QLatin1String("float"))
        return VarType::Float;
    if (t == QLatin1String("date"))
        return VarType::Date;
    // A missing type attribute reads as an empty string and so gives Text.
    if (t == QLatin1String("text") || t.isEmpty())
        return VarType::Text;
    return bad(QStringLiteral("неизвестный тип переменной %1").arg(t));
}

platform::Result<reportengine::BandKind> bandKind(const QString &k)
{
    using reportengine::BandKind;
    // Matching is exact and case-sensitive, so "Detail" is refused as an unknown band.
    static const std::pair<const char *, BandKind> kinds[] = {
        {"title", BandKind::Title}, {"pageheader", BandKind::PageHeader}, {"columnheader", BandKind::ColumnHeader}, {"groupheader", BandKind::GroupHeader}, {"detail", BandKind::Detail}, {"groupfooter", BandKind::GroupFooter}, {"summary", BandKind::Summary}, {"pagefooter", BandKind::PageFooter}};
    for (const auto &[name, kind] : kinds)
        if (k == QLatin1String(name))
            return kind;
    return bad(QStringLiteral("неизвестная полоса %1").arg(k));
}

// An absent attribute gives an empty string.
QString str(const QXmlStreamAttributes &a, const char *name)
{
    return a.value(QLatin1String(name)).toString();
}

// Any other value, an absent one included, aligns left; every choice is centred vertically.
Qt::Alignment align(const QString &a)
{
    if (a == QLatin1String("right"))
        return Qt::AlignRight | Qt::AlignVCenter;
    if (a == QLatin1String("center"))
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// A number attribute within [lo, hi]; def when it is absent. An attribute
// that is not a number, or lies outside the range, is refused.
platform::Result<double> number(const QXmlStreamAttributes &a, const char *name, double def, double lo, double hi)
{
    // An absent attribute returns def without a range check.
    if (!a.hasAttribute(QLatin1String(name)))
        return def;
    bool ok = false;
    const double v = a.value(QLatin1String(name)).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        return bad(QStringLiteral("значение %1=\"%2\" вне допустимого")
                       .arg(QLatin1String(name), a.value(QLatin1String(name)).left(32).toString()));
    return v;
}

// Builds one template from one document. It holds the stream reader, the template so far, the
// lower-cased variable names used for duplicate and reference checks, and an item count over all
// bands; read() is meant to be called once.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : x(bytes) {}

    platform::Result<ReportTemplate> read()
    {
        if (!x.readNextStartElement() || x.name() != QLatin1String("report"))
            return bad(QStringLiteral("нет элемента report"));
        const auto a = x.attributes();
        t.Version = str(a, "version");
        if (!versionText(t.Version))
            return bad(QStringLiteral("неверная версия '%1'").arg(t.Version.left(32)));
        // A missing or non-ISO "changed" attribute is refused; milliseconds are allowed.
        t.Changed = QDateTime::fromString(str(a, "changed"), Qt::ISODateWithMs);
        if (!t.Changed.isValid())
            return bad(QStringLiteral("неверное время изменения"));
        t.Title = str(a, "title");
        if (t.Title.size() > template_limits::TextChars)
            return bad(QStringLiteral("слишком длинный заголовок"));
        // Read from the root before any band, because band() and item() size against
        // PaintAreaMm(t.Landscape); only "landscape" selects it.
        t.Landscape = str(a, "orientation") == QLatin1String("landscape");
        // Without the attribute the default dataset name in ReportTemplate stays.
        if (a.hasAttribute(QLatin1String("dataset")))
            t.DataSet = str(a, "dataset");
        // Each handler must leave the reader on its element's end tag, so that this call moves on
        // to the next sibling; it returns false at the end of report or on a parse error.
        while (x.readNextStartElement()) {
            const auto name = x.name();
            platform::Status st;
            if (name == QLatin1String("variable"))
                st = variable();
            else if (name == QLatin1String("dialog"))
                st = dialog();
            else if (name == QLatin1String("database"))
                st = database();
            else if (name == QLatin1String("query"))
                st = query();
            else if (name == QLatin1String("exec"))
                st = exec();
            else if (name == QLatin1String("band"))
                st = band();
            else
                return bad(QStringLiteral("неизвестный элемент %1").arg(name.left(32).toString()));
            if (!st)
                return st.error();
        }
        // A parse error ends the loop just like the normal end, so it is told apart here.
        if (x.hasError())
            return bad(x.errorString());
        // These checks run after all elements, so an exec may come before its query in the file;
        // names are matched ignoring case.
        for (const QString &q : t.ExecAfterDialog)
            if (!t.Query(q))
                return bad(QStringLiteral("нет запроса %1").arg(q));
        for (const TemplateQuery &q : t.Queries)
            if (!q.Database.isEmpty() && !t.Database(q.Database))
                return bad(QStringLiteral("нет базы %1").arg(q.Database));
        if (!bandsFitAPage())
            return bad(QStringLiteral("полосы не помещаются на страницу"));
        return t;
    }

private:
    static platform::Error tooMany(const QString &what, int limit)
    {
        return bad(QStringLiteral("больше %1: %2").arg(limit).arg(what));
    }

    // The text of an element that may hold no elements of its own.
    platform::Result<QString> leafText(int maxChars)
    {
        QString text;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isEndElement())
                return text;
            if (x.isStartElement())
                return bad(QStringLiteral("вложенный элемент %1").arg(x.name().left(32).toString()));
            if (x.isCharacters() || x.isCDATA() || x.isEntityReference()) {
                text += x.text();
                // Checked after each chunk of text, so a long text is refused as soon as it passes
                // maxChars.
                if (text.size() > maxChars)
                    return bad(QStringLiteral("слишком длинный текст"));
            }
        }
        return bad(x.hasError() ? x.errorString() : QStringLiteral("обрыв"));
    }

    platform::Status variable()
    {
        // The count is checked before parsing, so at most Variables entries are kept.
        if (t.Variables.size() >= template_limits::Variables)
            return tooMany(QStringLiteral("переменных"), template_limits::Variables);
        const auto a = x.attributes();
        auto type = varType(str(a, "type"));
        if (!type)
            return type.error();
        auto text = leafText(template_limits::TextChars);
        if (!text)
            return text.error();
        TemplateVariable v{str(a, "name"), type.value(), {}};
        // The element text becomes a typed value; only Text keeps the surrounding whitespace.
        v.Value = VariableValue(v.Type, text.value());
        // Names are unique ignoring case; an empty name, or one longer than NameChars, is refused.
        if (v.Name.isEmpty() || v.Name.size() > template_limits::NameChars || m_varNames.contains(v.Name.toLower()))
            return bad(QStringLiteral("переменная без имени или повторная"));
        m_varNames.insert(v.Name.toLower());
        t.Variables << v;
        return {};
    }

    platform::Status dialog()
    {
        if (t.Pages.size() >= template_limits::Pages)
            return tooMany(QStringLiteral("страниц диалога"), template_limits::Pages);
        const auto a = x.attributes();
        // Width defaults to 400 within [1, 1600], height to 100 within [1, 800].
        const auto width = number(a, "width", 400, 1, template_limits::PageWidthPx);
        const auto height = number(a, "height", 100, 1, template_limits::PageHeightPx);
        if (!width)
            return width.error();
        if (!height)
            return height.error();
        DialogPage p{str(a, "name"), int(width.value()), int(height.value()), {}};
        while (x.readNextStartElement()) {
            if (p.Controls.size() >= template_limits::Controls)
                return tooMany(QStringLiteral("элементов диалога"), template_limits::Controls);
            auto d = control(p);
            if (!d)
                return d.error();
            p.Controls << d.value();
        }
        if (x.hasError())
            return bad(x.errorString());
        t.Pages << p;
        return {};
    }

    platform::Result<DialogControl> control(const DialogPage &p)
    {
        const auto c = x.attributes();
        static const QStringList kinds{"label", "edit", "date", "combo", "check"};
        const QString kind = x.name().toString();
        if (!kinds.contains(kind))
            return bad(QStringLiteral("неизвестный элемент диалога %1").arg(kind.left(32)));
        // the control lies within its page
        const auto cx = number(c, "x", 0, 0, p.Width - 1);
        const auto cy = number(c, "y", 0, 0, p.Height - 1);
        if (!cx)
            return cx.error();
        if (!cy)
            return cy.error();
        const auto cw = number(c, "width", 100, 1, p.Width - int(cx.value()));
        const auto ch = number(c, "height", 21, 1, p.Height - int(cy.value()));
        if (!cw)
            return cw.error();
        if (!ch)
            return ch.error();
        // Items are split on ';' and empty pieces are dropped: "a;;b;" gives ["a", "b"].
        DialogControl d{kind, str(c, "name"), str(c, "caption"), str(c, "variable"),
                        str(c, "items").split(QLatin1Char(';'), Qt::SkipEmptyParts),
                        QRect(int(cx.value()), int(cy.value()), int(cw.value()), int(ch.value()))};
        if (d.Caption.size() > template_limits::TextChars || d.Name.size() > template_limits::NameChars)
            return bad(QStringLiteral("слишком длинный текст элемента диалога"));
        if (d.Items.size() > template_limits::ComboItems)
            return tooMany(QStringLiteral("строк списка"), template_limits::ComboItems);
        // The variable must be declared earlier in the file, because m_varNames fills as variables
        // are read; the name is matched ignoring case.
        if (!d.Variable.isEmpty() && !m_varNames.contains(d.Variable.toLower()))
            return bad(QStringLiteral("нет переменной %1").arg(d.Variable.left(template_limits::NameChars)));
        // The text is thrown away; reading it moves past the end tag and refuses nested elements.
        if (auto rest = leafText(template_limits::TextChars); !rest)
            return rest.error();
        return d;
    }

    platform::Status database()
    {
        if (t.Databases.size() >= template_limits::Databases)
            return tooMany(QStringLiteral("баз"), template_limits::Databases);
        const auto a = x.attributes();
        // Port defaults to 0 within [0, 65535]; timeout defaults to 60000 within [0, 3600000].
        const auto port = number(a, "port", 0, 0, 65535);
        const auto timeout = number(a, "timeout", 60000, 0, 3600000);
        if (!port)
            return port.error();
        if (!timeout)
            return timeout.error();
        t.Databases << TemplateDatabase{str(a, "name"), str(a, "address"), int(port.value()), int(timeout.value())};
        if (auto rest = leafText(template_limits::TextChars); !rest)
            return rest.error();
        return {};
    }

    platform::Status query()
    {
        if (t.Queries.size() >= template_limits::Queries)
            return tooMany(QStringLiteral("запросов"), template_limits::Queries);
        const auto a = x.attributes();
        TemplateQuery q{str(a, "name"), str(a, "database"), {}};
        // SQL may run to SqlChars, far beyond the TextChars that other texts are allowed.
        auto sql = leafText(template_limits::SqlChars);
        if (!sql)
            return sql.error();
        q.Sql = sql.value();
        // The name must be non-empty and not match an earlier query ignoring case; its database is
        // checked in read().
        if (q.Name.isEmpty() || t.Query(q.Name))
            return bad(QStringLiteral("запрос без имени или повторный"));
        t.Queries << q;
        return {};
    }

    platform::Status exec()
    {
        if (t.ExecAfterDialog.size() >= template_limits::Queries)
            return tooMany(QStringLiteral("запросов"), template_limits::Queries);
        // Whether the named query exists is checked in read(), once every query is known.
        t.ExecAfterDialog << str(x.attributes(), "query");
        if (auto rest = leafText(template_limits::TextChars); !rest)
            return rest.error();
        return {};
    }

    platform::Status band()
    {
        if (t.Bands.size() >= template_limits::Bands)
            return tooMany(QStringLiteral("полос"), template_limits::Bands);
        const auto a = x.attributes();
        auto kind = bandKind(str(a, "kind"));
        if (!kind)
            return kind.error();
        // a band fits on one page
        const QSizeF paper = template_limits::PaintAreaMm(t.Landscape);
        // A band is at most the printable height: 277 mm portrait or 190 mm landscape.
        const auto height = number(a, "height", 5, 0, paper.height());
        if (!height)
            return height.error();
        TemplateBand b{kind.value(), str(a, "name"), height.value(), str(a, "group"), {}};
        while (x.readNextStartElement()) {
            // m_items runs across every band, so Items bounds the template's total number of
            // items.
            if (m_items >= template_limits::Items)
                return tooMany(QStringLiteral("объектов"), template_limits::Items);
            auto i = item(b, paper);
            if (!i)
                return i.error();
            b.Items << i.value();
            ++m_items;
        }
        if (x.hasError())
            return bad(x.errorString());
        t.Bands << b;
        return {};
    }

    platform::Result<TemplateItem> item(const TemplateBand &b, const QSizeF &paper)
    {
        const auto c = x.attributes();
        TemplateItem i;
        i.Kind = x.name().toString();
        if (i.Kind != QLatin1String("text") && i.Kind != QLatin1String("field") && i.Kind != QLatin1String("sum"))
            return bad(QStringLiteral("неизвестный объект %1").arg(i.Kind.left(32)));
        // the item lies within its band and the page's width
        const auto ix = number(c, "x", 0, 0, paper.width());
        const auto iy = number(c, "y", 0, 0, b.Height);
        if (!ix)
            return ix.error();
        if (!iy)
            return iy.error();
        const auto iw = number(c, "width", 20, 0, paper.width() - ix.value() + kGeometrySlackMm);
        const auto ih = number(c, "height", b.Height - iy.value(), 0, b.Height - iy.value() + kGeometrySlackMm);
        // Font size defaults to 8 within [1, 72].
        const auto size = number(c, "size", 8, 1, 72);
        if (!iw)
            return iw.error();
        if (!ih)
            return ih.error();
        if (!size)
            return size.error();
        i.Name = str(c, "name");
        i.Rect = QRectF(ix.value(), iy.value(), iw.value(), ih.value());
        i.Column = str(c, "column");
        i.Format = str(c, "format");
        if (i.Format.size() > template_limits::NameChars)
            return bad(QStringLiteral("слишком длинный формат"));
        // Only the exact text "true" makes an item bold.
        i.Bold = str(c, "bold") == QLatin1String("true");
        i.FontSize = size.value();
        i.Align = align(str(c, "align"));
        auto text = leafText(template_limits::TextChars);
        if (!text)
            return text.error();
        i.Text = text.value();
        return i;
    }

    // The bands every page repeats, with the tallest other band, fit on one page.
    bool bandsFitAPage() const
    {
        using reportengine::BandKind;
        // Page header, column header and page footer are summed; every other kind counts only
        // through the tallest one. Example, portrait: 20 + 10 + a 250 detail band is 280 > 277.01,
        // so the template is refused.
        double fixed = 0, tallest = 0;
        for (const TemplateBand &b : t.Bands) {
            if (b.Kind == BandKind::PageHeader || b.Kind == BandKind::ColumnHeader || b.Kind == BandKind::PageFooter)
                fixed += b.Height;
            else
                tallest = std::max(tallest, b.Height);
        }
        return fixed + tallest <= template_limits::PaintAreaMm(t.Landscape).height() + kGeometrySlackMm;
    }

    // Added to the upper bounds so that sizes which add up exactly to a limit are not refused
    // through floating-point rounding.
    static constexpr double kGeometrySlackMm = 0.01;
    QXmlStreamReader x;
    ReportTemplate t;
    QSet<QString> m_varNames;
    int m_items = 0;
};

} // namespace

// A linear, case-insensitive search that returns the first match; the pointer stays valid only
// while Variables is unchanged.
const TemplateVariable *ReportTemplate::Variable(const QString &name) const
{
    for (const TemplateVariable &v : Variables)
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

const TemplateQuery *ReportTemplate::Query(const QString &name) const
{
    for (const TemplateQuery &q : Queries)
        if (q.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &q;
    return nullptr;
}

const TemplateDatabase *ReportTemplate::Database(const QString &name) const
{
    for (const TemplateDatabase &d : Databases)
        if (d.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

QVariant VariableValue(VarType type, const QString &text)
{
    const QString s = text.trimmed();
    switch (type) {
    // Text that does not parse as a number gives 0.
    case VarType::Integer: return s.toInt();
    case VarType::Float: return s.toDouble();
    // Empty text gives an invalid date, and text that is not an ISO date gives one too.
    case VarType::Date: return s.isEmpty() ? QDate() : QDate::fromString(s, Qt::ISODate);
    // The text is returned untrimmed.
    case VarType::Text: return text;
    }
    return {};
}

namespace {

platform::Result<ReportTemplate> readTemplate(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return bad(QStringLiteral("пустой файл"));
    // This checks the compressed size only; gunzip caps the inflated size on its own.
    if (bytes.size() > kTemplateMaxBytes)
        return bad(QStringLiteral("слишком большой файл"));
    if (isGzip(bytes)) {
        auto plain = gunzip(bytes);
        if (!plain)
            return plain.error();
        return Reader(plain.value()).read();
    }
    return Reader(bytes).read();
}

} // namespace

platform::Result<ReportTemplate> ReadTemplate(const QByteArray &bytes)
{
    auto t = readTemplate(bytes);
    if (!t)
        return platform::Error{ErrTemplate, QStringLiteral("Шаблон отчета: %1").arg(t.error().text)};
    return t;
}

platform::Result<ReportTemplate> LoadTemplateFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // A refusal names the file by its name only, not by its full path.
    const auto refused = [&](const QString &why) {
        return platform::Error{ErrTemplate, QStringLiteral("Шаблон отчета %1 не принят: %2").arg(name, why)};
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refused(f.errorString());
    if (f.size() > kTemplateMaxBytes)
        return refused(QStringLiteral("слишком большой файл"));
    // what the file holds, which is within the cap (reading by the cap would
    // set aside the whole cap for every template read)
    auto t = readTemplate(f.read(f.size()));
    if (!t)
        return refused(t.error().text);
    return t;
}

// Errors here carry the bare reason, without a prefix or the file name.
platform::Result<TemplateHeader> ReadTemplateHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return bad(f.errorString());
    // the first element stands in the first few kilobytes
    constexpr qint64 kHead = 64 * 1024;
    // At most 64 KiB is read; a shorter file gives all it holds.
    QByteArray head = f.read(kHead);
    if (isGzip(head)) {
        z_stream zs{};
        if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
            return bad(QStringLiteral("zlib"));
        // A single inflate call fills at most 64 KiB. The head is usually a cut-off piece of the
        // stream, so an unfinished stream (Z_OK) and Z_BUF_ERROR are both accepted.
        QByteArray out(int(kHead), Qt::Uninitialized);
        zs.next_in = reinterpret_cast<Bytef *>(head.data());
        zs.avail_in = uInt(head.size());
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_SYNC_FLUSH);
        // Keeps only the bytes inflate produced.
        out.resize(int(zs.total_out));
        inflateEnd(&zs);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return bad(QStringLiteral("повреждено сжатие"));
        head = out;
    }
    // Only the root start element is parsed, so the cut-off end of the head is never reached and
    // causes no error.
    QXmlStreamReader x(head);
    if (!x.readNextStartElement() || x.name() != QLatin1String("report"))
        return bad(QStringLiteral("нет элемента report"));
    TemplateHeader h{str(x.attributes(), "version"),
                     QDateTime::fromString(str(x.attributes(), "changed"), Qt::ISODateWithMs)};
    // The same version and time rules that read() applies.
    if (!versionText(h.Version) || !h.Changed.isValid())
        return bad(QStringLiteral("неверная версия или время изменения"));
    return h;
}

} // namespace documents
