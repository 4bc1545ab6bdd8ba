// TfrmMain's documents: the treasury's and the pension fund's XML documents
// and the workbook of a report.
#include "documents/Main.h"

#include "documents/DStr_Utils.h"
#include "documents/TrDispCall.h"
#include "documents/kwReportThread.h"
#include "documents/report_outputs.h"
#include "documents/xls_workbook.h"
#include "documents/xml_documents.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/whole_file.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <stdexcept>

namespace documents {

namespace {

// The three procedures all run on the report-server connection. The first gives an XML document's
// number. The second gives the workbook's column header. The third finds a report's id by its code
// when the list row's id is negative.
const char *const kDocIdSql = "execute procedure ins_docid_tokazna(:doctype_id, :docdat, :trader_id) ";
const char *const kXlsHeader = "execute procedure r_get_xls_header(:ReportID)";
const char *const kReportIdSql = "execute procedure r_get_reportid(:ReportCode)";

// Every export error leaves as std::runtime_error with the text. Nothing in this file catches it,
// so an export stops at the failing step. The cursor and locale guards below still undo their
// changes as the stack unwinds.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// An output folder exists, or is made with every missing level, before the
// save dialog opens in it.
void ensureFolder(const QString &folder)
{
    if (auto st = MakeReportFolder(folder); !st)
        fail(st.error().text);
}

// The hourglass for the span of one export.
struct BusyCursor {
    // Qt stacks override cursors, so each set is matched by exactly one restore in the destructor,
    // including when fail throws in the middle of an export.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

QString TfrmMain::textVariable(const QString &name) const
{
    // A missing variable aborts the whole export rather than writing an empty field. Every XML
    // header field and the workbook's titles are read through here.
    if (!frxReport.HasVariable(name))
        fail(QStringLiteral("Variable '%1' not found").arg(name));
    return frxReport.VariableText(name);
}

void TfrmMain::ExportExec_KaznaXML()
{
    exportXml(int(XmlReceiver::Treasury));
}

void TfrmMain::ExportExec_PfrXML()
{
    exportXml(int(XmlReceiver::PensionFund));
}

int TfrmMain::Ins_KaznaDocXML(const QString &list, int traderId, const QDateTime &moment)
{
    int number = -1;
    bool given = false;
    {
        // The query has its own block, so it is closed and destroyed before the error box opens.
        xlink::TZAQQuery q;
        q.SetDODConnection(DODConnectionRPT);
        q.SetSQL(QString::fromLatin1(kDocIdSql));
        q.ParamByName(QStringLiteral("doctype_id")).SetAsString(list);
        q.ParamByName(QStringLiteral("docdat")).SetAsDateTime(moment);
        q.ParamByName(QStringLiteral("trader_id")).SetAsInteger(traderId);
        q.Open();
        // The number counts only when the answer has a row, at least two fields, and field 1
        // trimmed equal to "+". For example, a row (1234, " + ") gives 1234, while (1234, "-") or
        // an empty answer gives -1 and an error box naming the list.
        given = !q.IsEmpty() && q.FieldCount() > 1 && q.Field(1)->AsString().trimmed() == QLatin1String("+");
        if (given)
            number = q.Field(0)->AsInteger();
        q.Close();
    }
    if (given)
        return number;
    platform::showError(QStringLiteral("Не возможно создать Номер Документа XML !") + list, this);
    return -1;
}

void TfrmMain::exportXml(int receiverValue)
{
    const auto receiver = XmlReceiver(receiverValue);
    LastOutputFile.clear();
    // The row is that of the report the thread ran, not the tree's current selection, so the
    // documents follow the prepared report.
    const ReportListRow *row = ReportRow(ReportThread ? ReportThread->ReportID() : 0);
    if (!row)
        return;
    const QDate tradeDate = frxReport.Variable(QStringLiteral("TradeDate")).toDate();
    const QVector<XmlDocumentPlan> plans = XmlDocumentsFor(receiver, row->File, tradeDate);
    if (plans.isEmpty())
        return;
    // With no prepared pages, the documents are still offered after a Yes to the question, and
    // XmlDocumentBytes gets a null data set instead of the report's data.
    const bool empty = frxReport.PreparedPageCount() == 0;
    if (empty) {
        const QString question = XmlEmptyRegisterQuestion(plans.front().List, textVariable(QStringLiteral("ISIN_NUM")));
        if (platform::messageBox(question, platform::captionConfirm(), platform::BoxButtons::YesNo,
                                 platform::BoxIcon::Question, platform::BoxButton::None,
                                 this) != platform::BoxButton::Yes)
            return;
    }
    // each kind in its own folder: every document of it is proposed there,
    // so the two kinds' documents of a day, which bear the same names, never
    // meet in one folder
    const QString folder =
        receiver == XmlReceiver::Treasury ? Paths.ReportsPathKaznaXML : Paths.ReportsPathPfrXML;
    ensureFolder(folder);
    for (int i = 0; i < plans.size(); ++i) {
        const XmlDocumentPlan &plan = plans[i];
        // Each plan gets its own save dialog, so one cancelled document does not stop the rest.
        QString path = AskSaveFile(QStringLiteral("Выбор файла для сохранения отчета в виде XML"), folder,
                                   plan.FileName, QStringLiteral("Текстовые файлы (*.xml)"));
        if (path.isEmpty())
            continue; // cancelled: this document is not written and takes no number
        // A name typed without an extension gets .xml: "reg" becomes "reg.xml", while "reg.txt" is
        // kept as it is.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".xml");
        XmlDocumentHeader h;
        h.Receiver = receiver;
        h.List = plan.List;
        h.Now = now();
        h.FileName = QFileInfo(path).fileName();
        h.TradeDate = tradeDate;
        h.SenderId = textVariable(QStringLiteral("DORNINFOID"));
        h.SenderName = textVariable(QStringLiteral("DORNID"));
        h.ReceiverId = textVariable(QStringLiteral("FKRFINFOID"));
        h.ReceiverName = textVariable(QStringLiteral("FKRFNAMEID"));
        h.ExecutorPhone = textVariable(QStringLiteral("EXECUTORPHONE"));
        h.ExecutorName = textVariable(QStringLiteral("EXECUTORNAME"));
        h.Isin = textVariable(QStringLiteral("ISIN_NUM"));
        if (receiver == XmlReceiver::Treasury)
            h.Currency = textVariable(QStringLiteral("CUR_CODE"));
        // A number is requested only after a file was chosen, so a cancelled document takes none.
        // A refused number is stored as -1 and the loop goes on.
        h.Number = Ins_KaznaDocXML(plan.List, UserID, h.Now);
        const auto bytes = XmlDocumentBytes(h, empty ? nullptr : &frxReport.DataSet());
        if (!bytes)
            fail(bytes.error().text);
        if (auto st = platform::writeFileWhole(path, bytes.value()); !st)
            fail(st.error().text);
        // OutputFiles is not cleared here, so it gathers each written document on top of what the
        // caller left in it.
        StatusPanel[2]->setText(QStringLiteral("Выгружен XML файл ") + h.FileName);
        LastOutputFile = path;
        OutputFiles << path;
    }
}

// ---- workbook -----------------------------------------------------------------------------

void TfrmMain::ExportExec_XLS()
{
    // OutputFiles is cleared and the dialog's controls are stored before the workbook is built.
    // outputDone is emitted whatever CreateXLSFromDescription returns; when no file was written,
    // it carries an empty name, since LastOutputFile is cleared first.
    OutputType = output_type::Excel;
    const ReportListRow *row = CurrentRow();
    if (!row)
        return;
    OutputFiles.clear();
    frxReport.StoreDialogControls();
    CreateXLSFromDescription(row->File.trimmed());
    emit outputDone(OutputType, LastOutputFile);
}

bool TfrmMain::CreateXLSFromDescription(const QString &reportCode)
{
    LastOutputFile.clear();
    const ReportListRow *row = CurrentRow();
    int reportId = row ? row->Id : 0;
    // A negative id in the list row means the report is looked up by its code. A missing row gives
    // 0, which skips the lookup and ends in the warning below.
    if (reportId < 0) {
        xlink::TZAQQuery q;
        q.SetDODConnection(DODConnectionRPT);
        q.SetSQL(QString::fromLatin1(kReportIdSql));
        q.ParamByName(QStringLiteral("ReportCode")).SetAsString(reportCode);
        q.Open();
        reportId = q.IsEmpty() ? 0 : q.Field(0)->AsInteger();
        q.Close();
    }
    if (reportId <= 0) {
        platform::messageBox(QStringLiteral("Отсутствует Отчет с таким названием !!!"), QStringLiteral("Внимание !!!"),
                             platform::BoxButtons::Ok, platform::BoxIcon::Warning, platform::BoxButton::None, this);
        return false;
    }
    BusyCursor busy;
    // SetDispLocale(0) runs on every exit after this point, throws included.
    struct LocaleReset {
        ~LocaleReset() { SetDispLocale(0); }
    } localeReset;
    auto data = frxReport.OpenQuery(frxReport.Template().DataSet);
    if (!data)
        fail(data.error().text);
    const reportengine::TableSource &rows = data.value();
    // No rows: the function returns true with no file and no message.
    if (rows.RowCount() == 0)
        return true;
    bool numeric = false;
    const int code = rows.Value(0, 0).toInt(&numeric);
    // A first cell holding a negative integer is the procedure's error answer. The codes -746 and
    // -747 show column 3's text; any other negative code returns silently. Both cases return true
    // without writing a file.
    if (numeric && code < 0) {
        // an error answer of the report's procedure
        if (code == -746 || code == -747)
            platform::messageBox(rows.Value(0, 3).toString().trimmed(), QStringLiteral("Внимание!!!"),
                                 platform::BoxButtons::Ok, platform::BoxIcon::Warning, platform::BoxButton::None, this);
        return true;
    }
    XlsSheet sheet;
    sheet.Name = XlsSheetName(textVariable(QStringLiteral("MarketName")),
                              frxReport.Variable(QStringLiteral("Date1")).toDate(),
                              frxReport.Variable(QStringLiteral("Date2")).toDate());
    sheet.FirstRow = textVariable(QStringLiteral("FRow_Lab"));
    sheet.SecondRow = QStringLiteral(" Дата построения отчета : ") + textVariable(QStringLiteral("SRow_Lab"));
    {
        xlink::TZAQQuery q;
        q.SetDODConnection(DODConnectionRPT);
        q.SetSQL(QString::fromLatin1(kXlsHeader));
        q.ParamByName(QStringLiteral("ReportID")).SetAsInteger(reportId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const QString type = q.Field(1)->AsString().trimmed();
            // Each header row gives one column: its name, the first character of its type (a null
            // QChar when blank), and field 2's integer.
            sheet.Columns << XlsColumn{q.Field(0)->AsString().trimmed(), type.isEmpty() ? QChar() : type[0],
                                       q.Field(2)->AsInteger()};
        }
        q.Close();
    }
    const QString folder = Paths.ReportsPath;
    ensureFolder(folder);
    const QString path = XlsFileName(folder, reportCode, now(), [](const QString &f) { return QFile::exists(f); });
    if (auto st = WriteXlsWorkbook(path, sheet, rows); !st)
        fail(st.error().text);
    LastOutputFile = path;
    OutputFiles << path;
    StatusPanel[2]->setText(QStringLiteral("Выгружен XLS файл ") + QFileInfo(path).fileName());
    platform::IniFile ini(QDir(ProgramDir).filePath(QStringLiteral("Report.ini")));
    // OpenAfterExport defaults to 1, so unless Report.ini sets it to 0 the workbook is opened.
    // When OpenDocument is unset or returns false, a message names the saved file.
    if (ini.readInteger(QStringLiteral("Excel"), QStringLiteral("OpenAfterExport"), 1) != 0 &&
        !(OpenDocument && OpenDocument(path)))
        platform::showMessage(QStringLiteral("Не могу запустить Excel! Нет его?\nКнига сохранена в файле %1")
                                  .arg(QDir::toNativeSeparators(path)),
                              this);
    return true;
}

} // namespace documents
