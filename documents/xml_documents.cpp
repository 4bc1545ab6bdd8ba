#include "documents/xml_documents.h"

#include "documents/DStr_Utils.h"
#include "platform/codepage.h"
#include "platform/format.h"

#include <QStringList>

namespace documents {

namespace {

// How an item attribute takes its value from a column of the record.
enum class Val { Text,         // the value's text
                 NumberOrZero, // a number, 0 when null
                 Number,       // a number; null is an error
                 Date,         // "yyyy-mm-dd"; null is an error
                 Time,         // "hh:nn:ss"; null is an error
                 Integer,      // an integer, 0 when null
                 Fixed };      // the attribute's fixed text

struct ItemAttr {
    const char *name; // with the blank some attributes carry before "="
    int column;
    Val kind;
    const char *fixed = "";
};

const ItemAttr kDemand[] = {
    {"participant_code", 6, Val::Text},
    {"participant_name", 5, Val::Text},
    {"price", 10, Val::NumberOrZero},
    {"quant", 12, Val::NumberOrZero},
    {"exec_date", 14, Val::Date},
    {"repaym_date", 21, Val::Date},
    {"selection_date", 2, Val::Date},
    {"selection_time", 8, Val::Time},
    {"tarvo_record_id ", 22, Val::Integer},
};

const ItemAttr kPremonitory[] = {
    {"offerer", 19, Val::Text},
    {"acceptor", 17, Val::Text},
    {"ord_sel_date", 2, Val::Date},
    {"ord_sel_time ", 8, Val::Time},
    {"offer_date", 0, Val::Fixed, "EMPTY"},
    {"offer_time", 0, Val::Fixed, "EMPTY"},
    {"deal_date", 2, Val::Date},
    {"deal_type", 23, Val::Text},
    {"deal_num", 9, Val::Text},
    {"agreement", 0, Val::Fixed, "EMPTY"},
    {"offerer_name ", 18, Val::Text},
    {"acceptor_name", 16, Val::Text},
    {"acceptor_bic ", 0, Val::Fixed, "EMPTY"},
    {"acceptor_acc ", 0, Val::Fixed, "EMPTY"},
    {"amount", 12, Val::Number},
    {"rate", 10, Val::NumberOrZero},
    {"interest", 24, Val::Number},
    {"pay_curr", 25, Val::Text},
    {"pay_date1", 14, Val::Date},
    {"pay_date2", 21, Val::Date},
    {"valid_date", 0, Val::Fixed, "EMPTY"},
    {"valid_time", 0, Val::Fixed, "EMPTY"},
    {"comment", 0, Val::Fixed, ""},
    {"tarvo_record_id ", 22, Val::Integer},
};

const ItemAttr kPreliminary[] = {
    {"participant_code", 6, Val::Text},
    {"participant_name", 5, Val::Text},
    {"price", 9, Val::NumberOrZero},
    {"quant", 11, Val::NumberOrZero},
    {"exec_date", 18, Val::Date},
    {"repaym_date", 19, Val::Date},
    {"last_date", 2, Val::Date},
    {"last_time", 7, Val::Time},
};

const QString kNullDouble = QStringLiteral("Could not convert variant of type (Null) into type (Double)");
const QString kNullDate = QStringLiteral("Could not convert variant of type (Null) into type (Date)");

// Numbers always with a decimal point, whatever the program's separator.
QString numberText(double v)
{
    static const platform::FormatSettings fs = [] {
        platform::FormatSettings s;
        s.decimalSeparator = QLatin1Char('.');
        return s;
    }();
    return platform::floatToStr(v, fs);
}

QString isoDate(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString valueText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return {};
    case QMetaType::Double:
    case QMetaType::Float: return numberText(v.toDouble());
    case QMetaType::QDate: return isoDate(v.toDate());
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? isoDate(dt.date())
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    default: return v.toString();
    }
}

platform::Result<double> numberOf(const QVariant &v)
{
    if (v.isNull())
        return platform::Error{1, kNullDouble};
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return platform::Error{1, platform::invalidFloatText(v.toString())};
        return d;
    }
    return v.toDouble();
}

platform::Result<QString> dateOf(const QVariant &v)
{
    if (v.isNull())
        return platform::Error{1, kNullDate};
    QDate d;
    if (v.typeId() == QMetaType::QDateTime)
        d = v.toDateTime().date();
    else if (v.typeId() == QMetaType::QString)
        d = QDate::fromString(v.toString().trimmed().left(10), Qt::ISODate);
    else
        d = v.toDate();
    if (!d.isValid())
        return platform::Error{1, platform::invalidDateText(v.toString())};
    return isoDate(d);
}

platform::Result<QString> timeOf(const QVariant &v)
{
    if (v.isNull())
        return platform::Error{1, kNullDate};
    QTime t;
    if (v.typeId() == QMetaType::QDateTime)
        t = v.toDateTime().time();
    else if (v.typeId() == QMetaType::QString)
        t = QTime::fromString(v.toString().trimmed(), Qt::ISODate);
    else
        t = v.toTime();
    if (!t.isValid())
        return platform::Error{1, platform::invalidTimeText(v.toString())};
    return t.toString(QStringLiteral("HH:mm:ss"));
}

platform::Result<QString> attrValue(const ItemAttr &a, const QVariant &v)
{
    switch (a.kind) {
    case Val::Text: return prepQuta2xml(valueText(v));
    case Val::NumberOrZero:
        if (v.isNull())
            return QStringLiteral("0");
        [[fallthrough]];
    case Val::Number: {
        auto n = numberOf(v);
        if (!n)
            return n.error();
        return numberText(n.value());
    }
    case Val::Date: return dateOf(v);
    case Val::Time: return timeOf(v);
    case Val::Integer: {
        if (v.isNull())
            return QStringLiteral("0");
        auto n = numberOf(v);
        if (!n)
            return n.error();
        return QString::number(qint64(std::llround(n.value())));
    }
    case Val::Fixed: return QString::fromLatin1(a.fixed);
    }
    return QString();
}

template <std::size_t N>
platform::Result<QString> itemLine(const QString &item, const ItemAttr (&attrs)[N],
                                   const reportengine::DataSource &data, int row)
{
    QStringList parts{QLatin1Char('<') + item};
    for (const ItemAttr &a : attrs) {
        auto v = attrValue(a, a.kind == Val::Fixed ? QVariant() : data.Value(row, a.column));
        if (!v)
            return v.error();
        parts << QString::fromLatin1(a.name) + QStringLiteral("=\"") + v.value() + QLatin1Char('"');
    }
    return QStringLiteral("          ") + parts.join(QLatin1Char(' ')) + QStringLiteral("/>");
}

platform::Result<QString> itemOf(const QString &list, const reportengine::DataSource &data, int row)
{
    if (list == xml_list::Demand)
        return itemLine(QStringLiteral("demand"), kDemand, data, row);
    if (list == xml_list::Premonitory)
        return itemLine(QStringLiteral("premonitory"), kPremonitory, data, row);
    return itemLine(QStringLiteral("preliminary"), kPreliminary, data, row);
}

QString attr(const QString &name, const QString &value)
{
    return name + QStringLiteral("=\"") + prepQuta2xml(value) + QLatin1Char('"');
}

} // namespace

QVector<XmlDocumentPlan> XmlDocumentsFor(XmlReceiver receiver, const QString &templateName, const QDate &tradeDate)
{
    const QString prefix = receiver == XmlReceiver::Treasury ? QStringLiteral("kazna") : QStringLiteral("pfr");
    const QString name = templateName.trimmed();
    const QString date = tradeDate.toString(QStringLiteral("ddMMyy"));
    if (name == prefix + QStringLiteral("_trd.fr3"))
        return {{xml_list::Demand, QStringLiteral("Отобранные_заявки_") + date + QStringLiteral(".xml")},
                {xml_list::Premonitory, QStringLiteral("Предоферты_") + date + QStringLiteral(".xml")}};
    if (name == prefix + QStringLiteral("_ord.fr3"))
        return {{xml_list::Preliminary, QStringLiteral("Заявки_") + date + QStringLiteral(".xml")}};
    return {};
}

QString XmlEmptyRegisterQuestion(const QString &list, const QString &isin)
{
    const QString none = list == xml_list::Preliminary ? QStringLiteral("- заявок нет.")
                                                       : QStringLiteral("- отобранных заявок нет.");
    return QStringLiteral("По выбранному Вами инструменту-") + isin + none + QStringLiteral("\n\r") +
           QStringLiteral("Производить вывод нулевого файла?");
}

QString prepQuta2xml(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

platform::Result<QByteArray> XmlDocumentBytes(const XmlDocumentHeader &h, const reportengine::DataSource *data)
{
    const bool treasury = h.Receiver == XmlReceiver::Treasury;
    const int records = data ? data->RowCount() : 0;
    const QString today = isoDate(h.Now.date());
    QString isin = h.Isin, currency = h.Currency;
    if (records > 0) {
        isin = valueText(data->Value(0, 0));
        currency = valueText(data->Value(0, h.List == xml_list::Preliminary ? 21 : 25));
    }
    const QString selectDate = isoDate(h.List == xml_list::Preliminary ? h.Now.date() : h.TradeDate);

    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")
          << QStringLiteral("<?xml-stylesheet type=\"text/xsl\" href=\"%1\"?>")
                 .arg(treasury ? QStringLiteral("tarvo_doc_30.xsl") : QStringLiteral("tarvo_doc_40.xsl"))
          << QStringLiteral("<TARVO_DOC doc_date=\"%1\">").arg(today)
          << QStringLiteral("  <doc_props doc_ver=\"%1\" delivery_mode=\"P\" delivery_confirmation=\"N\" ")
                     .arg(treasury ? QStringLiteral("3.0") : QStringLiteral("4.1")) +
                 QStringList{attr(QStringLiteral("doc_type"), h.List), attr(QStringLiteral("doc_date"), today),
                             attr(QStringLiteral("doc_time"), h.Now.time().toString(QStringLiteral("HH:mm:ss"))),
                             attr(QStringLiteral("doc_name"), h.FileName),
                             attr(QStringLiteral("sender_doc_id "), QString::number(h.Number))}
                     .join(QLatin1Char(' ')) +
                 QStringLiteral("/>")
          << QStringLiteral("    <sender>")
          << QStringLiteral("        <addressee_info %1 %2/>")
                 .arg(attr(QStringLiteral("id"), h.SenderId), attr(QStringLiteral("name"), SqueezeSpaces(h.SenderName)))
          << QStringLiteral("      </sender>") << QStringLiteral("      <receiver>")
          << QStringLiteral("        <addressee_info %1 %2/>")
                 .arg(attr(QStringLiteral("id"), h.ReceiverId),
                      attr(QStringLiteral("name"), SqueezeSpaces(h.ReceiverName)))
          << QStringLiteral("      </receiver>") << QStringLiteral("      <document>");
    QStringList listAttrs{attr(QStringLiteral("finstr"), isin)};
    if (treasury)
        listAttrs << attr(QStringLiteral("currency"), currency);
    listAttrs << attr(QStringLiteral("records"), QString::number(records))
              << attr(QStringLiteral("select_date"), selectDate)
              << attr(QStringLiteral("executor_phone"), h.ExecutorPhone)
              << attr(QStringLiteral("executor_name"), h.ExecutorName);
    lines << QStringLiteral("        <") + h.List + QLatin1Char(' ') + listAttrs.join(QLatin1Char(' ')) +
                 QStringLiteral(" >");
    for (int r = 0; r < records; ++r) {
        auto item = itemOf(h.List, *data, r);
        if (!item)
            return item.error();
        lines << item.value();
    }
    lines << QStringLiteral("        </") + h.List + QLatin1Char('>') << QStringLiteral("      </document>")
          << QStringLiteral("</TARVO_DOC>");
    QByteArray out;
    for (const QString &l : lines)
        out += platform::toCp1251(l) + "\r\n";
    return out;
}

} // namespace documents
