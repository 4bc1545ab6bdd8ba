#include "documents/report_template.h"

#include <QFile>
#include <QXmlStreamReader>

#include <zlib.h>

namespace documents {

namespace {

constexpr int ErrTemplate = -7301;

platform::Error bad(const QString &what)
{
    return platform::Error{ErrTemplate, QStringLiteral("Шаблон отчета: %1").arg(what)};
}

bool isGzip(const QByteArray &b)
{
    return b.size() >= 2 && quint8(b[0]) == 0x1f && quint8(b[1]) == 0x8b;
}

platform::Result<QByteArray> gunzip(const QByteArray &in)
{
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return bad(QStringLiteral("zlib"));
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buf, int(sizeof buf - zs.avail_out));
        if (out.size() > kTemplateMaxBytes) {
            inflateEnd(&zs);
            return bad(QStringLiteral("слишком большой файл"));
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            break;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return bad(QStringLiteral("повреждено сжатие"));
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
    if (t == QLatin1String("text") || t.isEmpty())
        return VarType::Text;
    return bad(QStringLiteral("неизвестный тип переменной %1").arg(t));
}

platform::Result<reportengine::BandKind> bandKind(const QString &k)
{
    using reportengine::BandKind;
    static const std::pair<const char *, BandKind> kinds[] = {
        {"title", BandKind::Title}, {"pageheader", BandKind::PageHeader}, {"columnheader", BandKind::ColumnHeader}, {"groupheader", BandKind::GroupHeader}, {"detail", BandKind::Detail}, {"groupfooter", BandKind::GroupFooter}, {"summary", BandKind::Summary}, {"pagefooter", BandKind::PageFooter}};
    for (const auto &[name, kind] : kinds)
        if (k == QLatin1String(name))
            return kind;
    return bad(QStringLiteral("неизвестная полоса %1").arg(k));
}

double num(const QXmlStreamAttributes &a, const char *name, double def = 0)
{
    bool ok = false;
    const double v = a.value(QLatin1String(name)).toDouble(&ok);
    return ok ? v : def;
}

QString str(const QXmlStreamAttributes &a, const char *name)
{
    return a.value(QLatin1String(name)).toString();
}

Qt::Alignment align(const QString &a)
{
    if (a == QLatin1String("right"))
        return Qt::AlignRight | Qt::AlignVCenter;
    if (a == QLatin1String("center"))
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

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
            return bad(QStringLiteral("неверная версия '%1'").arg(t.Version));
        t.Changed = QDateTime::fromString(str(a, "changed"), Qt::ISODateWithMs);
        if (!t.Changed.isValid())
            return bad(QStringLiteral("неверное время изменения"));
        t.Title = str(a, "title");
        t.Landscape = str(a, "orientation") == QLatin1String("landscape");
        if (a.hasAttribute(QLatin1String("dataset")))
            t.DataSet = str(a, "dataset");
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
            else if (name == QLatin1String("exec")) {
                t.ExecAfterDialog << str(x.attributes(), "query");
                x.skipCurrentElement();
            } else if (name == QLatin1String("band"))
                st = band();
            else
                return bad(QStringLiteral("неизвестный элемент %1").arg(name.toString()));
            if (!st)
                return st.error();
        }
        if (x.hasError())
            return bad(x.errorString());
        for (const QString &q : t.ExecAfterDialog)
            if (!t.Query(q))
                return bad(QStringLiteral("нет запроса %1").arg(q));
        for (const TemplateQuery &q : t.Queries)
            if (!q.Database.isEmpty() && !t.Database(q.Database))
                return bad(QStringLiteral("нет базы %1").arg(q.Database));
        return t;
    }

private:
    platform::Status variable()
    {
        const auto a = x.attributes();
        auto type = varType(str(a, "type"));
        if (!type)
            return type.error();
        TemplateVariable v{str(a, "name"), type.value(), {}};
        v.Value = VariableValue(v.Type, x.readElementText());
        if (v.Name.isEmpty() || t.Variable(v.Name))
            return bad(QStringLiteral("переменная без имени или повторная"));
        t.Variables << v;
        return {};
    }

    platform::Status dialog()
    {
        const auto a = x.attributes();
        DialogPage p{str(a, "name"), int(num(a, "width", 400)), int(num(a, "height", 100)), {}};
        while (x.readNextStartElement()) {
            const auto c = x.attributes();
            DialogControl d{x.name().toString(), str(c, "name"), str(c, "caption"), str(c, "variable"),
                            str(c, "items").split(QLatin1Char(';'), Qt::SkipEmptyParts),
                            QRect(int(num(c, "x")), int(num(c, "y")), int(num(c, "width", 100)),
                                  int(num(c, "height", 21)))};
            static const QStringList kinds{"label", "edit", "date", "combo", "check"};
            if (!kinds.contains(d.Kind))
                return bad(QStringLiteral("неизвестный элемент диалога %1").arg(d.Kind));
            if (!d.Variable.isEmpty() && !t.Variable(d.Variable))
                return bad(QStringLiteral("нет переменной %1").arg(d.Variable));
            x.skipCurrentElement();
            p.Controls << d;
        }
        t.Pages << p;
        return {};
    }

    platform::Status database()
    {
        const auto a = x.attributes();
        t.Databases << TemplateDatabase{str(a, "name"), str(a, "address"), int(num(a, "port")),
                                        int(num(a, "timeout", 60000))};
        x.skipCurrentElement();
        return {};
    }

    platform::Status query()
    {
        const auto a = x.attributes();
        TemplateQuery q{str(a, "name"), str(a, "database"), {}};
        q.Sql = x.readElementText();
        if (q.Name.isEmpty() || t.Query(q.Name))
            return bad(QStringLiteral("запрос без имени или повторный"));
        t.Queries << q;
        return {};
    }

    platform::Status band()
    {
        const auto a = x.attributes();
        auto kind = bandKind(str(a, "kind"));
        if (!kind)
            return kind.error();
        TemplateBand b{kind.value(), str(a, "name"), num(a, "height", 5), str(a, "group"), {}};
        while (x.readNextStartElement()) {
            const auto c = x.attributes();
            TemplateItem i;
            i.Kind = x.name().toString();
            if (i.Kind != QLatin1String("text") && i.Kind != QLatin1String("field") && i.Kind != QLatin1String("sum"))
                return bad(QStringLiteral("неизвестный объект %1").arg(i.Kind));
            i.Name = str(c, "name");
            i.Rect = QRectF(num(c, "x"), num(c, "y"), num(c, "width", 20), num(c, "height", b.Height));
            i.Column = str(c, "column");
            i.Bold = str(c, "bold") == QLatin1String("true");
            i.FontSize = num(c, "size", 8);
            i.Align = align(str(c, "align"));
            i.Text = x.readElementText();
            b.Items << i;
        }
        t.Bands << b;
        return {};
    }

    QXmlStreamReader x;
    ReportTemplate t;
};

} // namespace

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
    case VarType::Integer: return s.toInt();
    case VarType::Float: return s.toDouble();
    case VarType::Date: return s.isEmpty() ? QDate() : QDate::fromString(s, Qt::ISODate);
    case VarType::Text: return text;
    }
    return {};
}

platform::Result<ReportTemplate> ReadTemplate(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return bad(QStringLiteral("пустой файл"));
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

platform::Result<ReportTemplate> LoadTemplateFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return bad(QStringLiteral("не открывается %1").arg(path));
    if (f.size() > kTemplateMaxBytes)
        return bad(QStringLiteral("слишком большой файл"));
    return ReadTemplate(f.readAll());
}

} // namespace documents
