/*
 * Uploads a client XML file to the exchange from a window registered once in RptForms.
 * Button1Click asks for a file and runs upload under RunGuarded, keeping the outcome in m_last.
 * upload checks that the file starts as XML and reads the user's code, report id and flag from
 * pr_ussED. It then registers the report and hands off to StoreFileLines, which sends the file as
 * uuencoded lines between a delete call and two closing calls. A TWaitShown covers the server
 * calls, and each warning box hides it first.
 */
#include "reports/TARVOFil_main.h"

#include "link/common/ConfigDef.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/message_box.h"
#include "reports/Ral_Main.h"
#include "reports/RepFrame.h"
#include "reports/RptSession.h"
#include "platform/files/RepUtils.h"
#include "platform/files/uue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

namespace reports {

namespace {

// Every query in this file gets both query and data compression.
void compressed(xlink::TZAQQuery &q)
{
    q.CompressionOptions = xlink::coCompressQueries | xlink::coCompressData;
}

// Runs one statement that returns no rows on a fresh compressed query. params fills the parameters
// after the SQL is set, and the query is closed before it returns.
void execute(const QString &sql, const std::function<void(xlink::TZAQQuery &)> &params)
{
    xlink::TZAQQuery q;
    compressed(q);
    q.SetSQL(sql);
    params(q);
    q.ExecSQL();
    q.Close();
}

} // namespace

TTARVOFil_mn::TTARVOFil_mn(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TARVOFil_mn"));
    setWindowTitle(QStringLiteral("Передача файла XML на ДОРН"));
    // Closing frees the window, and the destructor then clears its RptForms slot.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QHBoxLayout(this);
    Button1 = new QPushButton(QStringLiteral("Передать файлы ДОРН"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Выход"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    layout->addWidget(Button1);
    layout->addWidget(Button2);
    connect(Button1, &QPushButton::clicked, this, &TTARVOFil_mn::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TTARVOFil_mn::Button2Click);
    // The default open dialog starts in the current directory and filters on the insiders name. It
    // returns an empty string on Cancel or when nothing is selected.
    OpenDialog1 = [this] {
        QFileDialog dlg(this, QString(), QDir::currentPath(),
                        QStringLiteral("XML для ДОРН (*doc_insiders*.xml);;любой (*.xml)"));
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(QStringLiteral("xml"));
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
    // Registering here lets OpenTARVOFil_mn bring this window back instead of making a second one.
    RptForms.TARVOFil_mn = this;
}

TTARVOFil_mn::~TTARVOFil_mn()
{
    // The slot is cleared only while it still points here, so a window registered later keeps its
    // entry.
    if (RptForms.TARVOFil_mn == this)
        RptForms.TARVOFil_mn = nullptr;
}

void TTARVOFil_mn::Button2Click()
{
    // A wait box still up from an upload is hidden along with the window.
    if (TWtBox *box = WtBox())
        box->hide();
    // Inside the main area the MDI frame is closed so the frame goes too; otherwise the window
    // closes itself.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void TTARVOFil_mn::Button1Click()
{
    // No dialog set counts the same as Cancel.
    const QString name = OpenDialog1 ? OpenDialog1() : QString();
    if (name.isEmpty()) {
        m_last = TUpload::Cancelled;
        return;
    }
    // Preset to Failed: if upload raises, the lambda's assignment never happens, so LastUpload
    // reports Failed.
    m_last = TUpload::Failed;
    RunGuarded([&] { m_last = upload(name); }, this);
}

TTARVOFil_mn::TUpload TTARVOFil_mn::upload(const QString &name)
{
    // A file that cannot be opened leaves size 0 and an empty head, so it ends at the NotXml
    // check.
    qint64 size = 0;
    QByteArray head;
    {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly)) {
            size = f.size();
            head = f.read(5);
        }
    }
    // Only the first five bytes are compared, so a shorter file or one with a leading byte-order
    // mark counts as not XML.
    if (head != "<?xml") {
        platform::showWarning(QStringLiteral("Файл ") + name + QStringLiteral(" не формата XML !!!"), this);
        return TUpload::NotXml;
    }
    // up while the exchange is asked, gone before the box that tells the end
    TWaitShown wait;
    const auto tell = [this, &wait](const QString &text) {
        wait.Hide();
        platform::showWarning(text, this);
    };
    xlink::TZAQQuery DODRep;
    compressed(DODRep);
    DODRep.SetSQL(QStringLiteral("execute procedure pr_ussED (:u_cod)"));
    DODRep.ParamByName(QStringLiteral("u_cod")).SetAsString(xlink::LoginUserName);
    // Open blocks until the server answers, and the wait box is up during the call.
    DODRep.Open();
    // the first value is both the size limit and the user's upload code
    const int code = DODRep.Field(0)->AsInteger();
    const int reportId = DODRep.Field(1)->AsInteger();
    const QString flag = DODRep.Field(2)->AsString().trimmed();
    DODRep.Close();
    // Example: a 12000-byte file with code 10000 fails because 10000 < 12000. A code of 0 or less,
    // or a flag other than "+", gets the same size message.
    if (code < size || code <= 0 || flag != QLatin1String("+")) {
        tell(QStringLiteral(" Превышен размер файла !!!"));
        return TUpload::TooLarge;
    }
    // a report id that is not positive is the exchange's refusal
    if (reportId <= 0) {
        tell(QStringLiteral("Отправка файла ") + name + QStringLiteral(" не выполнена !!!"));
        return TUpload::Refused;
    }
    // The report is registered under the user's code as proxy_id and the session's part id. It
    // carries the bare file name, the file's CRC-32 and the size read above.
    DODRep.SetSQL(QStringLiteral(" execute procedure ins_repxmlussED (:proxy_id, :part_id, :market_id, :report_type, "
                                 ":report_name, :file_name, :crc32, :size, :status, :tt) "));
    DODRep.ParamByName(QStringLiteral("proxy_id")).SetAsInteger(code);
    DODRep.ParamByName(QStringLiteral("part_id")).SetAsInteger(RptSession.PartId);
    DODRep.ParamByName(QStringLiteral("market_id")).SetAsInteger(1);
    DODRep.ParamByName(QStringLiteral("report_type")).SetAsString(QStringLiteral("XML"));
    DODRep.ParamByName(QStringLiteral("report_name")).SetAsString(QStringLiteral("Отчет Клиента для ДОРН"));
    DODRep.ParamByName(QStringLiteral("file_name")).SetAsString(QFileInfo(name).fileName());
    DODRep.ParamByName(QStringLiteral("crc32")).SetAsInteger(int(reportfiles::GetFileCRC32(name)));
    DODRep.ParamByName(QStringLiteral("size")).SetAsInteger(int(size));
    DODRep.ParamByName(QStringLiteral("status")).SetAsString(QStringLiteral("0"));
    DODRep.ParamByName(QStringLiteral("tt")).SetAsInteger(0);
    DODRep.Open();
    // Only an answer of 1 goes on; any other value is reported as a report already loaded.
    const int answer = DODRep.Field(0)->AsInteger();
    DODRep.Close();
    if (answer != 1) {
        tell(QStringLiteral(" Внимание!!! Такой отчет уже был загружен !!!"));
        return TUpload::Duplicate;
    }
    // The wait box is hidden through the callback before StoreFileLines shows its final box. true
    // gives Sent, false gives Refused.
    return StoreFileLines(code, name.trimmed(), reportId, [&wait] { wait.Hide(); }) ? TUpload::Sent
                                                                                    : TUpload::Refused;
}

bool TTARVOFil_mn::StoreFileLines(int uploadCode, const QString &fileName, int reportId,
                                  const std::function<void()> &waitEnds)
{
    const auto tell = [this, &waitEnds](const QString &text) {
        if (waitEnds)
            waitEnds();
        platform::showWarning(text, this);
    };
    // StoreFileLines is public and can be called directly, so the report id is checked here as
    // well.
    if (reportId <= 0) {
        tell(QStringLiteral("Отправка файла ") + fileName + QStringLiteral(" не выполнена !!!"));
        return false;
    }
    QStringList lines;
    {
        QFile f(fileName);
        // An unreadable file raises instead of returning false, so the error reaches the caller's
        // handler.
        if (!f.open(QIODevice::ReadOnly))
            throw xlink::EZAQException(nullptr, 1, QStringLiteral("Не удалось прочитать файл %1").arg(fileName));
        lines = reportfiles::UUEncodeStream(f);
    }
    // The delete call runs before any line is inserted, and the two closing calls run only after
    // every line.
    execute(QStringLiteral(" execute procedure del_repxmldataED (:report_id, :tt) "), [&](xlink::TZAQQuery &q) {
        q.ParamByName(QStringLiteral("report_id")).SetAsInteger(reportId);
        q.ParamByName(QStringLiteral("tt")).SetAsInteger(0);
    });
    // One call per line, with cnt as the line's index from 0: three lines go as cnt 0, 1 and 2.
    for (int i = 0; i < lines.size(); ++i)
        execute(QStringLiteral(" execute procedure ins_repxmldataDE (:report_id, :cnt, :data, :tt) "),
                [&](xlink::TZAQQuery &q) {
                    q.ParamByName(QStringLiteral("report_id")).SetAsInteger(reportId);
                    q.ParamByName(QStringLiteral("cnt")).SetAsInteger(i);
                    q.ParamByName(QStringLiteral("data")).SetAsString(lines[i]);
                    q.ParamByName(QStringLiteral("tt")).SetAsInteger(0);
                });
    execute(QStringLiteral(" execute procedure ins_repxmltblED (:u_cod, :report_id) "), [&](xlink::TZAQQuery &q) {
        q.ParamByName(QStringLiteral("u_cod")).SetAsInteger(uploadCode);
        q.ParamByName(QStringLiteral("report_id")).SetAsInteger(reportId);
    });
    execute(QStringLiteral(" execute procedure del_repxmldatusrED (:u_cod, :report_id) "), [&](xlink::TZAQQuery &q) {
        q.ParamByName(QStringLiteral("u_cod")).SetAsInteger(uploadCode);
        q.ParamByName(QStringLiteral("report_id")).SetAsInteger(reportId);
    });
    // The success box comes after waitEnds has run, so it stands alone.
    tell(QStringLiteral("Отправка файла ") + fileName + QStringLiteral(" успешно завершена !!!"));
    return true;
}

// The open upload window, or null when none exists.
TTARVOFil_mn *TARVOFil_mn()
{
    return RptForms.TARVOFil_mn.data();
}

TTARVOFil_mn *OpenTARVOFil_mn(QWidget *mdiParent)
{
    // An open window is brought to the front rather than duplicated.
    if (TTARVOFil_mn *w = RptForms.TARVOFil_mn.data()) {
        BringBackInMainArea(w);
        return w;
    }
    auto *w = new TTARVOFil_mn;
    ShowInMainArea(mdiParent, w);
    return w;
}

} // namespace reports
