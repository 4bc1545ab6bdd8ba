// The treasury's and the pension fund's documents against golden files written
// by hand from the documents' format: a fixed clock, a fake register with
// quotes, ampersands and angle brackets in names.
#include "documents/xml_documents.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "support/python.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

using namespace documents;

namespace {

// The path rests on TARVO_SOURCE_DIR, just as the helper scripts' paths do in the other tests.
QString sourceFile(const QString &rel)
{
    return QString::fromLocal8Bit(qgetenv("TARVO_SOURCE_DIR")) + "/tests/documents/" + rel;
}

// The register of selected orders and offers: 26 columns a row.
reportengine::TableSource tradeRegister()
{
    QStringList cols;
    for (int i = 0; i < 26; ++i)
        cols << QString("c%1").arg(i);
    reportengine::TableSource t(cols);
    // A null QVariant marks an absent value. The tests below show which columns may be null and
    // which make the document fail.
    const QVariant null;
    // The two rows mix value types on purpose. Column 8 is a QTime in one row and a QDateTime in
    // the other, and column 22 is an int in one and a double in the other. 0.1 + 0.2 is not
    // exactly 0.3 in binary, so the golden file fixes how such a value is printed.
    t.Rows = {
        {"RU000A0JX0J2", 1, QDate(2026, 12, 11), "", "", "ООО \"Ромашка & Ко\" <опт>", "MC0001", null, QTime(11, 5, 7),
         1001, 99.5, null, 1000.0, null, QDate(2026, 12, 14), null, "АО \"Акцепт\"", "MC0002", "Минфин  России",
         "MF0001", "", QDate(2027, 6, 14), 501, "S", 0.125, "RUB"},
        {"RU000A0JX0J2", 2, QDate(2026, 12, 11), "", "", "ПАО Банк", "MC0002", null,
         QDateTime(QDate(2026, 12, 11), QTime(15, 0)), 1002, null, null, 250.75, null, QDate(2026, 12, 15), null,
         "ПАО Банк", "MC0002", "Минфин России", "MF0001", "", QDate(2027, 12, 15), 502.0, "B", 0.1 + 0.2, "RUB"},
    };
    return t;
}

// The register of orders: 22 columns a row.
reportengine::TableSource orderRegister()
{
    QStringList cols;
    for (int i = 0; i < 22; ++i)
        cols << QString("c%1").arg(i);
    reportengine::TableSource t(cols);
    const QVariant null;
    t.Rows = {
        {"SU26218RMFS6", 1, QDate(2026, 12, 12), "", "", "ЗАО \"Альфа\" & <Бета>", "MC0001", QTime(9, 30), null, 101.25,
         null, 5000, null, null, null, null, null, null, QDate(2026, 12, 16), QDate(2031, 9, 17), null, "RUB"},
        {"SU26218RMFS6", 2, QDate(2026, 12, 12), "", "", "ПАО Банк", "MC0002", QTime(17, 45, 59), null,
         100.123456789012345, null, null, null, null, null, null, null, null, QDate(2026, 12, 16), QDate(2031, 9, 17),
         null, "RUB"},
    };
    return t;
}

// Fixes the clock and every header field, so the output is the same on every run. Only the
// receiver's id and name depend on r. The names hold repeated spaces, quotes and an ampersand.
XmlDocumentHeader header(XmlReceiver r, const QString &list, const QString &file, int number)
{
    XmlDocumentHeader h;
    h.Receiver = r;
    h.List = list;
    h.Now = QDateTime(QDate(2026, 12, 13), QTime(20, 32, 10));
    h.FileName = file;
    h.Number = number;
    h.TradeDate = QDate(2026, 12, 11);
    h.SenderId = "TARVO01";
    h.SenderName = "Биржа  \"ТАРВО\"  & Co";
    const bool t = r == XmlReceiver::Treasury;
    h.ReceiverId = t ? "01100" : "01200";
    h.ReceiverName = t ? "Федеральное   казначейство" : "Пенсионный  фонд";
    h.ExecutorPhone = "(495) 000-00-00";
    h.ExecutorName = "Петров П. П.";
    h.Isin = "RU000A0JX0J2";
    h.Currency = "RUB";
    return h;
}

} // namespace

TEST(XmlDocuments, EveryListOfBothReceiversMatchesItsGoldenFileAndParses)
{
    const reportengine::TableSource trd = tradeRegister(), ord = orderRegister();
    struct Case {
        const char *golden;
        XmlReceiver receiver;
        QString list, file;
        int number;
        // A null data pointer with number -1 stands for an empty register, which gives the
        // "_empty" golden files.
        const reportengine::DataSource *data;
    } cases[] = {
        {"kazna_demand.xml", XmlReceiver::Treasury, xml_list::Demand, "Отобранные_заявки_111226.xml", 7, &trd},
        {"kazna_premonitory.xml", XmlReceiver::Treasury, xml_list::Premonitory, "Предоферты_111226.xml", 8, &trd},
        {"kazna_preliminary.xml", XmlReceiver::Treasury, xml_list::Preliminary, "Заявки_111226.xml", 3, &ord},
        {"kazna_empty.xml", XmlReceiver::Treasury, xml_list::Demand, "Отобранные_заявки_111226.xml", -1, nullptr},
        {"pfr_demand.xml", XmlReceiver::PensionFund, xml_list::Demand, "Отобранные_заявки_111226.xml", 7, &trd},
        {"pfr_premonitory.xml", XmlReceiver::PensionFund, xml_list::Premonitory, "Предоферты_111226.xml", 8, &trd},
        {"pfr_preliminary.xml", XmlReceiver::PensionFund, xml_list::Preliminary, "Заявки_111226.xml", 3, &ord},
        {"pfr_empty.xml", XmlReceiver::PensionFund, xml_list::Demand, "Отобранные_заявки_111226.xml", -1, nullptr},
    };
    // the program's own decimal comma does not reach the documents
    const platform::FormatSettings saved = platform::formatSettings();
    // The program's separator is set to a comma so that the golden comparison catches any number
    // printed with it. The setting is restored after the loop.
    platform::formatSettings().decimalSeparator = ',';
    testsupport::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        const auto bytes = XmlDocumentBytes(header(c.receiver, c.list, c.file, c.number), c.data);
        ASSERT_TRUE(bytes.ok()) << bytes.error().text.toStdString();
        // Compares the bytes with the hand-written file under the "documents" golden folder.
        EXPECT_GOLDEN(bytes.value(), "documents", c.golden);
        // an XML reader takes it, and reads the names back as they were
        const QString path = dir.write(c.golden, bytes.value());
        QProcess py;
        py.start(testsupport::python3(), {sourceFile("read_xml.py"), path});
        // no wait of its own: a busy machine slows the reader, the test's timeout bounds it
        ASSERT_TRUE(py.waitForFinished(-1));
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(py.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith("TARVO_DOC " + c.list)) << out.toStdString();
        // The header's doubled spaces read back as single ones, and the quotes and ampersand come
        // back unescaped.
        EXPECT_TRUE(out.contains("sender name=Биржа \"ТАРВО\" & Co")) << out.toStdString();
        // Premonitory documents are not checked for a participant name. Empty registers have none
        // to check.
        if (c.data && c.list != xml_list::Premonitory) {
            EXPECT_TRUE(out.contains(c.list == xml_list::Demand ? "participant_name=ООО \"Ромашка & Ко\" <опт>"
                                                                : "participant_name=ЗАО \"Альфа\" & <Бета>"))
                << out.toStdString();
        }
    }
    platform::formatSettings() = saved;
}

TEST(XmlDocuments, ANullAmountInterestDateOrTimeGivesNoDocument)
{
    struct Case {
        QString list;
        int column;
    } cases[] = {{xml_list::Premonitory, 12}, {xml_list::Premonitory, 24}, {xml_list::Demand, 14}, {xml_list::Demand, 8}, {xml_list::Preliminary, 18}, {xml_list::Preliminary, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list.toStdString() + " " + std::to_string(c.column));
        reportengine::TableSource data = c.list == xml_list::Preliminary ? orderRegister() : tradeRegister();
        data.Rows[1][c.column] = QVariant();
        EXPECT_FALSE(XmlDocumentBytes(header(XmlReceiver::Treasury, c.list, "x.xml", 1), &data).ok());
    }
    // a null price or quantity is 0, a null record id too
    reportengine::TableSource data = tradeRegister();
    // Nulling column 12 of the first Demand row does not fail, unlike in Premonitory; it gives
    // quant="0". A null column 22 gives a record id of 0.
    data.Rows[0][12] = data.Rows[0][22] = QVariant();
    const auto bytes = XmlDocumentBytes(header(XmlReceiver::Treasury, xml_list::Demand, "x.xml", 1), &data);
    ASSERT_TRUE(bytes.ok());
    EXPECT_TRUE(bytes.value().contains("quant=\"0\" exec_date=\"2026-12-14\""));
    // The expected text includes the space before "=", the CRLF line end and the indentation of
    // the next element.
    EXPECT_TRUE(bytes.value().contains("tarvo_record_id =\"0\"/>\r\n          <demand"));
}

// XmlDocumentsFor matches template names after trimming surrounding spaces, but case matters. A
// template of the other receiver gives no plans. The file names carry the trade date as day, month
// and two-digit year.
TEST(XmlDocuments, TemplatesChooseTheirListsAndNames)
{
    const QDate d(2026, 12, 11);
    struct Case {
        XmlReceiver receiver;
        QString tpl;
        QStringList want; // list:file
    } cases[] = {
        {XmlReceiver::Treasury, "kazna_trd.fr3", {"list_of_demand:Отобранные_заявки_111226.xml", "list_of_premonitory:Предоферты_111226.xml"}},
        {XmlReceiver::Treasury, " kazna_ord.fr3 ", {"list_of_preliminary:Заявки_111226.xml"}},
        {XmlReceiver::PensionFund, "pfr_trd.fr3", {"list_of_demand:Отобранные_заявки_111226.xml", "list_of_premonitory:Предоферты_111226.xml"}},
        {XmlReceiver::PensionFund, "pfr_ord.fr3", {"list_of_preliminary:Заявки_111226.xml"}},
        // another receiver's template, another template, another case: nothing
        {XmlReceiver::Treasury, "pfr_trd.fr3", {}},
        {XmlReceiver::PensionFund, "kazna_ord.fr3", {}},
        {XmlReceiver::Treasury, "KAZNA_TRD.FR3", {}},
        {XmlReceiver::Treasury, "deals_day.fr3", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tpl.toStdString());
        QStringList got;
        for (const XmlDocumentPlan &p : XmlDocumentsFor(c.receiver, c.tpl, d))
            got << p.List + ":" + p.FileName;
        EXPECT_EQ(got, c.want);
    }
    // The question joins its two lines with "\n\r" in that order.
    EXPECT_EQ(XmlEmptyRegisterQuestion(xml_list::Demand, "RU0001"),
              "По выбранному Вами инструменту-RU0001- отобранных заявок нет.\n\rПроизводить вывод нулевого файла?");
    EXPECT_EQ(XmlEmptyRegisterQuestion(xml_list::Preliminary, "RU0001"),
              "По выбранному Вами инструменту-RU0001- заявок нет.\n\rПроизводить вывод нулевого файла?");
    // prepQuta2xml escapes the double quote, ampersand and angle brackets, but leaves the
    // apostrophe as it is.
    EXPECT_EQ(prepQuta2xml("a\"b&c<d>e'"), "a&quot;b&amp;c&lt;d&gt;e'");
}
