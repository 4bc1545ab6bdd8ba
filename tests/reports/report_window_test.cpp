// The report windows' common frame on a test window: the output choice, an
// empty result, the save dialog's folder memory and cancel, form A through
// the frame, the wait box around a failing query, and the report folders.
#include "reports/RepFrame.h"
#include "platform/radio_group.h"

#include "link/sqlrelay/ZAQDB.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/files/dbf_writer.h"
#include "platform/files/text_forms.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QGroupBox>

using namespace reports;
using reportengine::DataSource;
using reportengine::TableSource;

namespace {

// Tallies every callback the job and window fire, so each test can tell which outputs ran;
// proposals keeps each name the save dialog was offered, in order.
struct Counters {
    int opened = 0, printed = 0, previewed = 0, written = 0, asked = 0;
    QStringList proposals;
};

// Builds a job over an in-memory table of rows rows, where code is "C0", "C1" and so on and qty is
// the row index. Both writers add to written. The counters are captured by reference, so n must
// outlive the job.
TReportJob job(Counters &n, int rows)
{
    TReportJob j;
    j.Name = "deals";
    j.Open = [&n, rows]() -> std::unique_ptr<DataSource> {
        ++n.opened;
        auto t = std::make_unique<TableSource>(QStringList{"code", "qty"});
        for (int i = 0; i < rows; ++i)
            t->Rows.push_back({QStringLiteral("C%1").arg(i), i});
        return t;
    };
    j.Form = [](const DataSource &) {
        reportengine::ReportForm f;
        f.AddBand(reportengine::BandKind::Detail, "Detail", 5).Items = {
            reportengine::ReportForm::Field("Code", {0, 0, 20, 5}, "code")};
        return f;
    };
    j.TextNamePart = "rd050309";
    j.WriteText = [&n](const DataSource &d, const QString &chosen, const std::function<void(int)> &progress) {
        ++n.written;
        QStringList lines{"АО ДОРН"};
        for (int r = 0; r < d.RowCount(); ++r) {
            lines << reportfiles::PadLeft(d.Value(r, 0).toString(), 6);
            // Progress is reported as r+1, so after three rows the window's progress bar maximum
            // reads 3, as the form A test checks.
            progress(r + 1);
        }
        return reportfiles::WriteFormA(chosen, lines);
    };
    j.DbfNamePart = "rd050309.dbf";
    j.WriteDbf = [&n](const DataSource &d, const QString &chosen, const std::function<void(int)> &) {
        ++n.written;
        QList<QVector<QVariant>> rows;
        for (int r = 0; r < d.RowCount(); ++r)
            rows.push_back({d.Value(r, 0), d.Value(r, 1)});
        // CODE is a character field of width 6 and QTY a numeric field of width 5, in a dBase III
        // table.
        return reportfiles::WriteDbf(chosen, {"CODE;C;6;0", "QTY;N;5;0"}, rows, reportfiles::DbfVersion::DBase3);
    };
    return j;
}

// The window reads its proposals from *folder and writes the chosen folder back there, so windows
// that share one QString share that memory. The dialog stub returns answer, and an empty answer is
// taken as cancel. Turning WA_DeleteOnClose off leaves ownership with the unique_ptr.
std::unique_ptr<TReportWindow> window(Counters &n, QString *folder, const QString &answer)
{
    auto w = std::make_unique<TReportWindow>("Тест", folder);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->SaveDialog1 = [&n, answer](const QString &proposal) {
        ++n.asked;
        n.proposals << proposal;
        return answer;
    };
    w->PrintDocument = [&n](const reportengine::Document &) -> platform::Status {
        ++n.printed;
        return {};
    };
    w->PreviewDocument = [&n](const reportengine::Document &) { ++n.previewed; };
    return w;
}

} // namespace

// Each new window starts on preview even after the one before chose DBF, so the choice is not
// remembered. The radio group has buttons up to index 3 but none at 4, and the progress bar starts
// hidden.
TEST(ReportWindow, StartsOnPreviewEveryTime)
{
    Counters n;
    QString folder;
    for (int i = 0; i < 2; ++i) {
        auto w = window(n, &folder, QString());
        EXPECT_EQ(w->Output(), TOutput::PreView);
        ASSERT_NE(w->RG->Button(3), nullptr);
        EXPECT_EQ(w->RG->Button(4), nullptr);
        EXPECT_EQ(w->RG->title(), "Устройство вывода");
        EXPECT_FALSE(w->ProgressBar1->isVisibleTo(w.get()));
        w->SetOutput(TOutput::DBF);
    }
}

// With zero rows every output opens the query once and then returns Empty, before any print,
// preview, dialog or write, so the folder gets no file.
TEST(ReportWindow, EmptyResultMakesNothing)
{
    testsupport::TempDir dir;
    QString folder = dir.path() + "/";
    for (TOutput o : {TOutput::Printer, TOutput::File, TOutput::PreView, TOutput::DBF}) {
        SCOPED_TRACE(int(o));
        Counters n;
        auto w = window(n, &folder, dir.file("x"));
        w->SetOutput(o);
        EXPECT_EQ(w->RunReport(job(n, 0)), TRunResult::Empty);
        EXPECT_EQ(n.opened, 1);
        EXPECT_EQ(n.printed + n.previewed + n.written + n.asked, 0);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// One window runs three times with different outputs. For DBF the proposal is the folder plus
// DbfNamePart, and the file goes where the dialog answered. The progress bar is hidden again at
// the end.
TEST(ReportWindow, OutputsByTheChoice)
{
    testsupport::TempDir dir;
    QString folder = dir.path() + "/";
    Counters n;
    auto w = window(n, &folder, dir.file("d.dbf"));
    w->SetOutput(TOutput::Printer);
    EXPECT_EQ(w->RunReport(job(n, 3)), TRunResult::Printed);
    w->SetOutput(TOutput::PreView);
    EXPECT_EQ(w->RunReport(job(n, 3)), TRunResult::Previewed);
    w->SetOutput(TOutput::DBF);
    EXPECT_EQ(w->RunReport(job(n, 3)), TRunResult::Written);
    EXPECT_EQ(n.proposals.last(), folder + "rd050309.dbf");
    EXPECT_TRUE(QFile::exists(dir.file("d.dbf")));
    EXPECT_EQ(n.printed, 1);
    EXPECT_EQ(n.previewed, 1);
    EXPECT_FALSE(w->ProgressBar1->isVisibleTo(w.get()));
}

// An empty dialog answer gives Cancelled, and the folder memory and the writers stay untouched.
TEST(ReportWindow, CancelWritesNothingAndKeepsTheFolder)
{
    testsupport::TempDir dir;
    QString folder = dir.path() + "/reps/";
    Counters n;
    auto w = window(n, &folder, QString());
    w->SetOutput(TOutput::File);
    EXPECT_EQ(w->RunReport(job(n, 3)), TRunResult::Cancelled);
    EXPECT_EQ(folder, dir.path() + "/reps/");
    EXPECT_EQ(n.written, 0);
}

// The text proposal is the folder plus TextNamePart with no extension. The chosen "x.txt" gets
// ".doc" and ".txt" added, making two files. The folder memory moves to the chosen folder with a
// trailing slash, so the second run proposes out/rd050309.
TEST(ReportWindow, FormAKeepsTheChosenNameAndRemembersItsFolder)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("out")));
    QString folder = dir.path() + "/";
    Counters n;
    auto w = window(n, &folder, dir.file("out/x.txt"));
    w->SetOutput(TOutput::File);
    EXPECT_EQ(w->RunReport(job(n, 3)), TRunResult::Written);
    EXPECT_EQ(n.proposals.first(), dir.path() + "/rd050309");
    EXPECT_TRUE(QFile::exists(dir.file("out/x.txt.doc")));
    EXPECT_TRUE(QFile::exists(dir.file("out/x.txt.txt")));
    // the next proposal starts in the chosen folder
    EXPECT_EQ(folder, dir.path() + "/out/");
    EXPECT_EQ(w->RunReport(job(n, 3)), TRunResult::Written);
    EXPECT_EQ(n.proposals.last(), dir.path() + "/out/rd050309");
    EXPECT_EQ(w->ProgressBar1->maximum(), 3);
}

// The message boxes a window shows, by caption.
struct Boxes {
    // For its lifetime the hook records each box as "caption: text" and answers Ok; the destructor
    // puts the previous hook back.
    Boxes()
    {
        old = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            shown << r.caption + ": " + r.text;
            return platform::BoxButton::Ok;
        });
    }
    ~Boxes() { platform::setMessageBoxHook(old); }
    QStringList shown;
    platform::MessageBoxHook old;
};

// A chosen path under an existing file fails with one "Ошибка" box naming the folder that could
// not be made. A too-wide DBF value fails with one error box. A query that throws leaves RunReport
// by the same exception, yet the wait box it showed during Open is hidden afterwards with its
// label reset.
TEST(ReportWindow, AWriterErrorIsShownAndAFailedQueryHidesTheWaitBox)
{
    testsupport::TempDir dir;
    QString folder = dir.path() + "/";
    Counters n;
    dir.write("taken", "a file where a folder is asked for");
    auto w = window(n, &folder, dir.file("taken/x"));
    Boxes boxes;
    w->SetOutput(TOutput::File);
    EXPECT_EQ(w->RunReport(job(n, 2)), TRunResult::Failed);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith("Ошибка: Не удалось создать папку " + dir.file("taken"))) << boxes.shown[0].toStdString();

    // a value too wide for its DBF field stops the table with the error shown
    TReportJob wide = job(n, 2);
    // 12345 needs five digits but QTY is declared with width 2.
    wide.WriteDbf = [](const DataSource &, const QString &chosen, const std::function<void(int)> &) {
        return reportfiles::WriteDbf(chosen, {"QTY;N;2;0"}, {{QVariant(12345)}}, reportfiles::DbfVersion::DBase3);
    };
    auto w2 = window(n, &folder, dir.file("wide.dbf"));
    w2->SetOutput(TOutput::DBF);
    boxes.shown.clear();
    EXPECT_EQ(w2->RunReport(wide), TRunResult::Failed);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith("Ошибка: ")) << boxes.shown[0].toStdString();

    TWtBox box;
    SetWtBox(&box);
    TReportJob failing = job(n, 2);
    bool shownWhileOpening = false;
    failing.Open = [&]() -> std::unique_ptr<DataSource> {
        shownWhileOpening = box.isVisible();
        throw xlink::EZAQException(nullptr, 56, "Сервер закрыл соединение");
    };
    EXPECT_THROW(w->RunReport(failing), xlink::EZAQException);
    EXPECT_TRUE(shownWhileOpening);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Label1->text(), "Подождите, идет загрузка ");
    // box is a local, so the global wait box is cleared before it is destroyed.
    SetWtBox(nullptr);
}

// The remembered folder does not exist yet. For both text and DBF, chosen paths with several
// missing levels are made with no box shown, and the text file gets ".txt". The remembered folder
// itself ends up as a directory.
TEST(ReportWindow, MissingFoldersAreMadeAtEveryLevel)
{
    testsupport::TempDir dir;
    // a new user's folder does not exist yet: the dialog opens in it, made
    QString folder = dir.file("home/ral_rep") + "/";
    Counters n;
    for (const TOutput out : {TOutput::File, TOutput::DBF}) {
        const QString chosen = dir.file(out == TOutput::File ? "a/b/c/report" : "d/e/report.dbf");
        auto w = window(n, &folder, chosen);
        Boxes boxes;
        w->SetOutput(out);
        EXPECT_EQ(w->RunReport(job(n, 2)), TRunResult::Written) << boxes.shown.join("; ").toStdString();
        EXPECT_TRUE(boxes.shown.isEmpty());
        EXPECT_TRUE(QFile::exists(out == TOutput::File ? chosen + ".txt" : chosen));
    }
    EXPECT_TRUE(QFileInfo(dir.file("home/ral_rep")).isDir());
}

// Runs only with no printer and no TARVO_PRINT_PDF_DIR set. Printer output asks a single question.
// No gives Cancelled without a save dialog. Yes proposes the folder plus the title, with ':' and
// '/' turned into '_' and ".pdf" added: "Реестр сделок: 05/03" becomes "Реестр сделок_ 05_03.pdf".
// The stub accepts the proposal, so a real PDF is written.
TEST(ReportWindow, WithoutAPrinterTheUserIsAskedForAPdf)
{
    if (reportengine::HasPrinter() || !qEnvironmentVariableIsEmpty("TARVO_PRINT_PDF_DIR"))
        GTEST_SKIP() << "a printer is installed";
    testsupport::TempDir dir;
    QString folder = dir.file("new/ral_rep") + "/";
    Counters n;
    TReportJob j = job(n, 3);
    // The PDF's name comes from the form title, so the job's form is wrapped to set one.
    const auto form = j.Form;
    j.Form = [form](const DataSource &d) {
        auto f = form(d);
        f.Title = "Реестр сделок: 05/03";
        return f;
    };
    // the program's own printer
    TReportWindow w("Тест", &folder);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    QStringList proposals;
    w.SaveDialog1 = [&](const QString &proposal) {
        proposals << proposal;
        return proposal;
    };
    w.SetOutput(TOutput::Printer);
    platform::BoxButton answer = platform::BoxButton::No;
    QStringList asked;
    const auto old = platform::setMessageBoxHook([&](const platform::BoxRequest &r) {
        asked << r.text;
        return answer;
    });
    EXPECT_EQ(w.RunReport(j), TRunResult::Cancelled);
    EXPECT_EQ(asked, QStringList{"Принтер не установлен. Сохранить отчет в файл PDF?"});
    EXPECT_TRUE(proposals.isEmpty());

    answer = platform::BoxButton::Yes;
    asked.clear();
    EXPECT_EQ(w.RunReport(j), TRunResult::Printed);
    platform::setMessageBoxHook(old);
    EXPECT_EQ(asked.size(), 1);
    const QString pdf = dir.file("new/ral_rep/Реестр сделок_ 05_03.pdf");
    EXPECT_EQ(proposals, QStringList{pdf});
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
}

// With no ini file the defaults lie under the home folder's ral_rep, ending in a slash. With keys
// set, "/srv/rep" gains a slash, and FutReps follows RalRep while it is unset. The DBF clients
// file is derived from RalRep, while the text file is taken as written. FolderOf keeps the
// trailing slash and gives "" for a bare name.
TEST(ReportFolders, DefaultsFollowRalRepAndFoldersEndInASlash)
{
    testsupport::TempDir dir;
    const QString ini = ReportIniName(dir.path());
    TReportFolders f = ReadReportFolders(ini);
    EXPECT_EQ(f.CommonReps, QDir::homePath() + "/ral_rep/");
    EXPECT_EQ(f.PartClientsDbfFile, QDir::homePath() + "/ral_rep/clients.dbf");
    {
        platform::IniFile w(ini);
        ASSERT_TRUE(w.writeString("Pathes", "RalRep", "/srv/rep").ok());
        ASSERT_TRUE(w.writeString("Pathes", "ETSReps", "/srv/ets").ok());
        ASSERT_TRUE(w.writeString("Pathes", "PartClientsTxtFile", "/srv/c.txt").ok());
    }
    f = ReadReportFolders(ini);
    EXPECT_EQ(f.CommonReps, "/srv/rep/");
    EXPECT_EQ(f.ETSReps, "/srv/ets/");
    EXPECT_EQ(f.FutReps, "/srv/rep/");
    EXPECT_EQ(f.PartClientsTxtFile, "/srv/c.txt");
    EXPECT_EQ(f.PartClientsDbfFile, "/srv/rep/clients.dbf");
    f.FutReps = "/srv/fut/";
    ASSERT_TRUE(WriteReportFolders(ini, f).ok());
    EXPECT_EQ(ReadReportFolders(ini).FutReps, "/srv/fut/");
    EXPECT_EQ(FolderOf("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(FolderOf("c.txt"), "");
}
