#pragma once

// The treasury's and the pension fund's XML documents: the registers of
// selected orders, offers and orders of a report of kind 9 or 10, written
// line by line (Windows-1251, CR LF) from the report's dataset "Query" and
// its variables. Building a document is a pure function; the window asks for
// the file, takes the document's number from the report server and writes it.

#include "platform/report/report_engine.h"
#include "platform/result.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace documents {

enum class XmlReceiver { Treasury,
                         PensionFund };

// The lists a document carries.
namespace xml_list {
inline const QString Demand = QStringLiteral("list_of_demand");
inline const QString Premonitory = QStringLiteral("list_of_premonitory");
inline const QString Preliminary = QStringLiteral("list_of_preliminary");
} // namespace xml_list

// One document of a template: its list and the file name proposed for it.
struct XmlDocumentPlan {
    QString List;
    QString FileName;
};

// The documents a receiver's writer makes of a template, in their order
// (none for a template of another receiver or kind); the file names carry the
// trading date as "ddmmyy".
QVector<XmlDocumentPlan> XmlDocumentsFor(XmlReceiver receiver, const QString &templateName, const QDate &tradeDate);
// The question asked when the register has no records.
QString XmlEmptyRegisterQuestion(const QString &list, const QString &isin);

// An attribute value: &, <, > and " as entities (" as "&quot;").
QString prepQuta2xml(const QString &text);

// Everything of a document but its items.
struct XmlDocumentHeader {
    XmlReceiver Receiver = XmlReceiver::Treasury;
    QString List;
    QDateTime Now;    // doc_date, doc_time (and select_date of the orders list)
    QString FileName; // without its folder
    int Number = -1;
    QDate TradeDate;
    QString SenderId, SenderName;     // DORNINFOID, DORNID
    QString ReceiverId, ReceiverName; // FKRFINFOID, FKRFNAMEID
    QString ExecutorPhone, ExecutorName;
    QString Isin, Currency; // ISIN_NUM, CUR_CODE: used when there are no records
};

// The document's bytes: one item per row of data (none when data is null).
// A null amount, interest, date or time gives an error and no document.
platform::Result<QByteArray> XmlDocumentBytes(const XmlDocumentHeader &header, const reportengine::DataSource *data);

} // namespace documents
