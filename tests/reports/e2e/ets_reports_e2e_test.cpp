// The ETS reports window against the simulated report server: the currency
// list, every button on 13.04.2009 (current layouts) and 12.04.2009 (older
// layouts) to the preview, the text files and the DBF tables (golden files),
// the missing-currency messages, the silent stop for "TOM", the certificate
// that is not a number, and the server's refusals.
#include "reports/Ets_files.h"
#include "reports/Ets_main.h"

#include "reports/e2e/common_reports_fixture.h"
#include "support/modal_answer.h"
#include "support/scoped_state.h"

#include <QComboBox>
#include <QDateEdit>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace reports;
using namespace rptest;

namespace {

class EtsReportsE2E : public ReportSessionE2E {
protected:
    void SetUp() override
    {
        ReportSessionE2E::SetUp();
        // The window writes into the test's own "ets" folder; the trailing slash matters because
        // proposals are compared as out() + "/" + name, and the folder is created before the
        // window is built over it.
        folders.ETSReps = out() + "/";
        QDir().mkpath(out());
        // The window's clock is pinned to 14.04.2009 09:08:07, so nothing the window takes from it
        // varies between runs; TearDown puts the real clock back.
        EtsNow = [] { return QDateTime(QDate(2009, 4, 14), QTime(9, 8, 7)); };
        w = std::make_unique<TETC_MAin>(&folders);
        // Each proposed name is recorded, and the dialog answers with `answer` when it is set,
        // otherwise with the proposal itself; returning an empty string is how a cancelled dialog
        // is played, as at the end of MessagesSilentStopsAndEmptyResults.
        w->SaveDialog1 = [this](const QString &proposal) {
            proposals << proposal;
            return answer.isNull() ? proposal : answer;
        };
        // Preview never opens a window here: it keeps the band dump, page count and orientation of
        // the document for the test to read, then checks that every text fits its cell and page.
        w->PreviewDocument = [this](const reportengine::Document &doc) {
            dump = reportengine::BandDump(doc);
            pages = int(doc.Pages.size());
            orientation = doc.Layout.orientation();
            checkLayout(doc);
        };
        // Print records the same dump and orientation but not the page count, and answers with a
        // default Status, so a Printer run ends as Printed without any printer.
        w->PrintDocument = [this](const reportengine::Document &doc) {
            dump = reportengine::BandDump(doc);
            orientation = doc.Layout.orientation();
            checkLayout(doc);
            return platform::Status{};
        };
        // FormShow runs last, with every hook in place; CurrencyListAndParticipantCode checks the
        // list and button state it leaves.
        w->FormShow();
    }
    void TearDown() override
    {
        // The window is destroyed first, while the session and connection it was built over are
        // still set, and only then are the clock and the base fixture's state restored.
        w.reset();
        EtsNow = [] { return QDateTime::currentDateTime(); };
        ReportSessionE2E::TearDown();
    }
    QString out() { return dir().file("ets"); }
    // Picks a currency by its shown short name. A name not in the list fails the assertion, but
    // ASSERT only leaves choose itself, so the caller carries on with the previous selection.
    void choose(const QString &shortName)
    {
        const int i = w->DBLookupComboBox1->findText(shortName);
        ASSERT_GE(i, 0) << shortName.toStdString();
        w->DBLookupComboBox1->setCurrentIndex(i);
    }
    // The dump is cleared first, so an empty dump afterwards means this run reached neither
    // preview nor print; the date and output are set before the handler is called through the
    // member pointer.
    void runOn(const QDate &d, TOutput o, void (TETC_MAin::*click)())
    {
        dump.clear();
        w->DTP->setDate(d);
        w->SetOutput(o);
        (w.get()->*click)();
    }

    // Declared before w, so the folders the window points at are destroyed after it; a chosen
    // file's folder is written back here.
    TReportFolders folders;
    std::unique_ptr<TETC_MAin> w;
    // Every name offered to SaveDialog1 since the test last cleared it.
    QStringList proposals;
    // A null string means "accept the proposal"; a non-null one is the base name the window writes
    // to.
    QString answer;
    // Band dump of the last document previewed or printed, empty when runOn's run produced none.
    QByteArray dump;
    // Set by preview only, never by print.
    int pages = 0;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

const QDate kCurrent(2009, 4, 13), kOlder(2009, 4, 12);

TEST_F(EtsReportsE2E, CurrencyListAndParticipantCode)
{
    QStringList names;
    for (int i = 0; i < w->DBLookupComboBox1->count(); ++i)
        names << w->DBLookupComboBox1->itemText(i);
    // sector 26, collateral "t" or "m", status "IA", by short name
    EXPECT_EQ(names, (QStringList{"EUR_TOD", "USD_TOD", "USD_TOM"}));
    // Nothing is selected after FormShow, which is why the next line checks the fallback
    // instrument.
    EXPECT_EQ(w->DBLookupComboBox1->currentIndex(), -1);
    EXPECT_EQ(w->CurrentInstrument().SecCode, "EUR000000TOD"); // nothing chosen: the first
    EXPECT_EQ(w->windowTitle(), "Отчёты ЕТС");
    // All five listed buttons start disabled; the reports below are driven through the Button9,
    // 10, 13, 15 and 19 handlers instead.
    for (QPushButton *b : {w->Button3, w->Button1, w->Button2, w->Button4, w->Button5})
        EXPECT_FALSE(b->isEnabled());
}

// One File run: the day, the handler, the currency to pick, the name the window should propose,
// and the golden base of its .doc and .txt pair.
struct TextCase {
    const char *name;
    QDate date;
    void (TETC_MAin::*click)();
    const char *currency; // nullptr: none chosen
    QString proposal;     // without the folder
    const char *golden;
};

TEST_F(EtsReportsE2E, TextFilesOfEveryReportOnBothSidesOfTheSwitch)
{
    // The additional-session proposal embeds the real current date as ddMMyy from
    // QDate::currentDate, not the pinned EtsNow, so that expectation is built when the test runs.
    const TextCase cases[] = {
        {"main session", kCurrent, &TETC_MAin::Button13Click, "USD_TOD", "Vp130409_1", "ets/vp_current"},
        {"session", kCurrent, &TETC_MAin::Button15Click, "USD_TOD", "Vps130409_1", "ets/vps_current"},
        {"concluded", kOlder, &TETC_MAin::Button13Click, "USD_TOD", "Vp120409_1", "ets/vp_older"},
        {"settled", kOlder, &TETC_MAin::Button15Click, "USD_TOD", "Vps120409_1", "ets/vps_older"},
        {"certificate", kCurrent, &TETC_MAin::Button10Click, "USD_TOD", "Bs130409_1", "ets/bs_current"},
        {"older certificate", kOlder, &TETC_MAin::Button10Click, "USD_TOD", "Bs120409_1", "ets/bs_older"},
        {"blocked funds", kCurrent, &TETC_MAin::Button9Click, "USD_TOD", "Bl130409_1", "ets/bl_current"},
        {"older blocked funds", kOlder, &TETC_MAin::Button9Click, "USD_TOD", "Bl120409_1", "ets/bl_older"},
        {"additional session", kCurrent, &TETC_MAin::Button19Click, "USD_TOD",
         "13.04.2009_" + QDate::currentDate().toString("ddMMyy") + "SVID_NKCUKOFD1", "ets/svid_dop"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        proposals.clear();
        // Every case here names a currency, so the else branch is not taken by this table.
        if (c.currency)
            choose(QString::fromUtf8(c.currency));
        else
            w->DBLookupComboBox1->setCurrentIndex(-1);
        // Each case writes to its own base name; the window is expected to add .doc and .txt,
        // which is what the reads below open.
        answer = out() + "/" + c.name;
        runOn(c.date, TOutput::File, c.click);
        EXPECT_EQ(w->LastResult(), TRunResult::Written) << errors.join("; ").toStdString();
        // Exactly one save dialog per run, whatever the report.
        ASSERT_EQ(proposals.size(), 1);
        EXPECT_EQ(proposals[0], out() + "/" + c.proposal);
        const QByteArray doc = readFile(answer + ".doc"), txt = readFile(answer + ".txt");
        EXPECT_GOLDEN(doc, "reports", QString::fromLatin1(c.golden) + ".doc");
        EXPECT_GOLDEN(txt, "reports", QString::fromLatin1(c.golden) + ".txt");
    }
    // Checked once after the loop, so a box from any case fails the test.
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    // the folder of the chosen name is remembered
    EXPECT_EQ(folders.ETSReps, out() + "/");
}

TEST_F(EtsReportsE2E, LatinLetterOfTheCommissionTitlesStaysInTheDosCopy)
{
    answer = out() + "/vps";
    choose("USD_TOD");
    runOn(kCurrent, TOutput::File, &TETC_MAin::Button15Click);
    // The search is on the raw bytes written to the .txt copy, so it tests the encoding in the
    // file, not text decoded back.
    const QByteArray txt = readFile(answer + ".txt");
    EXPECT_TRUE(txt.contains(QByteArray("\x8a\xae\xac\xa8\xe1\x63\xa8\xae\xad\xad\xae\xa5"))); // "Комисcионное"
    EXPECT_TRUE(txt.contains(QByteArray("\x8a\xae\xac\xa8\xe1\x63\xa8\xef,")));                // "Комисcия,"
}

TEST_F(EtsReportsE2E, DealRegisterDbfTables)
{
    // The expected header and record lengths are in bytes, as read from the DBF header by
    // DbfBytes.
    struct Case {
        QDate date;
        void (TETC_MAin::*click)();
        const char *name;
        int header, record;
    } cases[] = {
        {kCurrent, &TETC_MAin::Button13Click, "130409_F1UKO_1.dbf", 481, 198},
        {kCurrent, &TETC_MAin::Button15Click, "130409_F2UKO_1.dbf", 609, 270},
        {kOlder, &TETC_MAin::Button13Click, "120409_F1_1.dbf", 385, 127},
        {kOlder, &TETC_MAin::Button15Click, "120409_F2_1.dbf", 513, 199},
    };
    choose("USD_TOD");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        proposals.clear();
        boxes.clear();
        // A null answer makes the window write under the proposed name, which is the path read
        // back below.
        answer = QString();
        runOn(c.date, TOutput::DBF, c.click);
        // Comparing the whole list checks both that one dialog was shown and that it proposed this
        // DBF name.
        ASSERT_EQ(proposals, QStringList{out() + "/" + c.name});
        // The header's date bytes are zeroed so the golden comparison does not depend on the day
        // the table was written.
        const QByteArray b = maskedDbf(out() + "/" + c.name);
        ASSERT_GT(b.size(), 32) << errors.join("; ").toStdString();
        // The version byte of a dBASE III table without memo.
        EXPECT_EQ(b[0], '\x03');
        EXPECT_EQ(b[29], '\0'); // language driver 0
        EXPECT_EQ(testsupport::DbfBytes{b}.headerLength(), c.header);
        EXPECT_EQ(testsupport::DbfBytes{b}.recordLength(), c.record);
        EXPECT_GOLDEN(b, "reports", QStringLiteral("ets/") + c.name);
        // boxes is cleared per case, so each DBF run must end with exactly this one box.
        EXPECT_EQ(boxes, QStringList{"Отчет сформирован."});
    }
}

TEST_F(EtsReportsE2E, DealRegisterAnswersByInstrumentBoardAndFlag)
{
    // one more deal of USD_TOD, in the session register only
    QStringList cols;
    // Columns c0 to c37 are copied unchanged from the seq 1 row of proc 'nkcff'.
    for (int k = 0; k < 38; ++k)
        cols << QStringLiteral("c%1").arg(k);
    // The copy gets seq 99, flag '1' and c38 = 'УКО-СЕССИЯ', so it can be spotted in a dump and,
    // per the comment above, belongs to the session register only.
    sql(QStringLiteral("INSERT INTO ets_rep_rows(proc, seq, dat_from, dat_to, instr, board, flag, %1, c38, c39) "
                       "SELECT proc, 99, dat_from, dat_to, instr, board, '1', %1, 'УКО-СЕССИЯ', c39 FROM ets_rep_rows "
                       "WHERE proc = 'nkcff' AND seq = 1")
            .arg(cols.join(", ")));
    // Counts the Detail bands in the preview dump, and gives 0 whenever the run did not end in a
    // preview.
    const auto deals = [&](const char *currency, void (TETC_MAin::*click)()) {
        choose(QString::fromUtf8(currency));
        runOn(kCurrent, TOutput::PreView, click);
        return w->LastResult() == TRunResult::Previewed ? dump.count("\tDetail\t") : 0;
    };
    const qsizetype main = deals("USD_TOD", &TETC_MAin::Button13Click);
    EXPECT_GT(main, 0);
    // The marked row, flagged '1', must stay out of the main register.
    EXPECT_FALSE(dump.contains("УКО-СЕССИЯ"));
    // Both parts are checked together, so a session register with rows but without the marked one
    // still fails.
    EXPECT_EQ(deals("USD_TOD", &TETC_MAin::Button15Click) > 0 && dump.contains("УКО-СЕССИЯ"), true);
    // the other instruments had no deals
    EXPECT_EQ(deals("EUR_TOD", &TETC_MAin::Button13Click), 0);
    EXPECT_EQ(w->LastResult(), TRunResult::Empty);
    EXPECT_EQ(deals("USD_TOM", &TETC_MAin::Button15Click), 0);
    // and the additional board has none either
    EXPECT_EQ(rowsOf("execute procedure  v2_val_dil_nkcff( \"MC0001\", MDY(4,13,2009), \"USD000000TOD\", \"AETS\", "
                     "\"0\")"),
              0);
    EXPECT_EQ(rowsOf("execute procedure  v2_val_dil_nkcff( \"MC0001\", MDY(4,13,2009), \"USD000000TOD\", \"CETS\", "
                     "\"0\")"),
              12);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(EtsReportsE2E, NullAmountInTheRegisterIsShownAndWritesNothing)
{
    // Blanks the amount column of the seq 2 row, so converting that row fails.
    sql("UPDATE ets_rep_rows SET c21 = NULL WHERE proc = 'nkcff' AND seq = 2");
    choose("USD_TOD");
    answer = out() + "/null";
    runOn(kCurrent, TOutput::File, &TETC_MAin::Button13Click);
    // The failure stops the run before anything is written: the error box quotes the empty value
    // and no .doc appears.
    EXPECT_EQ(w->LastResult(), TRunResult::Failed);
    EXPECT_EQ(errors, QStringList{"'' не является числом"});
    EXPECT_FALSE(QFile::exists(answer + ".doc"));
}

TEST_F(EtsReportsE2E, FormsToPreviewAndPrinter)
{
    struct Case {
        const char *name;
        QDate date;
        void (TETC_MAin::*click)();
        TOutput output;
        QPageLayout::Orientation page; // A4 as the form's layout gives it
    } cases[] = {
        {"f1uko", kCurrent, &TETC_MAin::Button13Click, TOutput::PreView, QPageLayout::Portrait},
        {"f2uko", kCurrent, &TETC_MAin::Button15Click, TOutput::PreView, QPageLayout::Landscape},
        {"f1", kOlder, &TETC_MAin::Button13Click, TOutput::Printer, QPageLayout::Portrait},
        {"f2", kOlder, &TETC_MAin::Button15Click, TOutput::PreView, QPageLayout::Landscape},
        {"svid_uko", kCurrent, &TETC_MAin::Button10Click, TOutput::PreView, QPageLayout::Landscape},
        {"svid_b", kOlder, &TETC_MAin::Button10Click, TOutput::Printer, QPageLayout::Landscape},
        {"svid_dop", kOlder, &TETC_MAin::Button19Click, TOutput::PreView, QPageLayout::Landscape},
        {"block_uko", kCurrent, &TETC_MAin::Button9Click, TOutput::PreView, QPageLayout::Portrait},
        {"block_old", kOlder, &TETC_MAin::Button9Click, TOutput::PreView, QPageLayout::Portrait},
    };
    choose("USD_TOD");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runOn(c.date, c.output, c.click);
        // The expected result follows from the output: Printed for Printer, Previewed for PreView.
        EXPECT_EQ(w->LastResult(), c.output == TOutput::Printer ? TRunResult::Printed : TRunResult::Previewed);
        EXPECT_GOLDEN(dump, "reports", QStringLiteral("ets/dump_%1.txt").arg(c.name));
        // The page orientation is checked for both outputs, since preview and print each record
        // it.
        EXPECT_EQ(orientation, c.page);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(EtsReportsE2E, MessagesSilentStopsAndEmptyResults)
{
    // no currency chosen
    runOn(kCurrent, TOutput::PreView, &TETC_MAin::Button10Click);
    // The texts are compared exactly: the third box, from Button19, lacks the period and trailing
    // space of the other two.
    runOn(kOlder, TOutput::PreView, &TETC_MAin::Button9Click);
    runOn(kCurrent, TOutput::PreView, &TETC_MAin::Button19Click);
    EXPECT_EQ(boxes, (QStringList{"Необходимо выбрать валюту. ", "Необходимо выбрать валюту. ",
                                  "Необходимо выбрать валюту"}));
    // None of the three runs reached a preview, so runOn left the dump empty.
    EXPECT_TRUE(dump.isEmpty());

    // "TOM" stops the clearing certificate without a word, on both sides of the switch
    boxes.clear();
    choose("USD_TOM");
    // Tried on both days, each with its own cleared dump.
    for (const QDate &d : {kCurrent, kOlder}) {
        runOn(d, TOutput::PreView, &TETC_MAin::Button10Click);
        EXPECT_TRUE(dump.isEmpty());
    }
    EXPECT_TRUE(boxes.isEmpty());

    // DBF for the certificates and the blocked funds
    choose("USD_TOD");
    // These three buttons do not produce a DBF: no save dialog is offered, and each shows the same
    // box once.
    for (auto click : {&TETC_MAin::Button10Click, &TETC_MAin::Button9Click, &TETC_MAin::Button19Click}) {
        proposals.clear();
        runOn(kCurrent, TOutput::DBF, click);
        EXPECT_TRUE(proposals.isEmpty());
    }
    EXPECT_EQ(boxes, QStringList(3, "Это в скором будущем."));

    // a date without rows: nothing at all
    boxes.clear();
    proposals.clear();
    for (auto click : {&TETC_MAin::Button10Click, &TETC_MAin::Button13Click, &TETC_MAin::Button9Click}) {
        // 20.04.2009 has no rows, so each run ends Empty before any save dialog or box.
        runOn(QDate(2009, 4, 20), TOutput::File, click);
        EXPECT_EQ(w->LastResult(), TRunResult::Empty);
    }
    EXPECT_TRUE(proposals.isEmpty());
    EXPECT_TRUE(boxes.isEmpty());

    // EUR_TOD: blocked funds empty; its certificate's column 9 is not a number
    choose("EUR_TOD");
    runOn(kCurrent, TOutput::PreView, &TETC_MAin::Button9Click);
    EXPECT_EQ(w->LastResult(), TRunResult::Empty);
    runOn(kCurrent, TOutput::PreView, &TETC_MAin::Button10Click);
    // The certificate fails on the value in column 9, and no preview happens.
    EXPECT_EQ(w->LastResult(), TRunResult::Failed);
    EXPECT_TRUE(dump.isEmpty());
    answer = out() + "/bad";
    // The File output fails the same way, and neither the .doc nor the .txt is left behind.
    runOn(kCurrent, TOutput::File, &TETC_MAin::Button10Click);
    EXPECT_EQ(w->LastResult(), TRunResult::Failed);
    EXPECT_FALSE(QFile::exists(answer + ".doc"));
    EXPECT_FALSE(QFile::exists(answer + ".txt"));
    runOn(kCurrent, TOutput::PreView, &TETC_MAin::Button19Click); // column 33
    EXPECT_EQ(w->LastResult(), TRunResult::Failed);
    // the older form prints column 9 as it comes
    runOn(kOlder, TOutput::PreView, &TETC_MAin::Button10Click);
    EXPECT_EQ(w->LastResult(), TRunResult::Previewed);
    EXPECT_TRUE(dump.contains("\tнет данных\n"));
    // errors is never cleared in this test. It holds two column-9 failures (the preview and the
    // File run of the certificate) and one 'н/д' from Button19's column 33; the older certificate
    // previewed without adding an error.
    EXPECT_EQ(errors, QStringList({"'нет данных' не является числом",
                                   "'нет данных' не является числом",
                                   "'н/д' не является числом"}));

    // a cancelled dialog writes nothing and keeps the folder
    const QString folder = folders.ETSReps;
    // An empty answer plays a cancelled dialog.
    w->SaveDialog1 = [](const QString &) { return QString(); };
    choose("USD_TOD");
    runOn(kCurrent, TOutput::DBF, &TETC_MAin::Button13Click);
    EXPECT_EQ(w->LastResult(), TRunResult::Cancelled);
    // The remembered folder is left as it was when the dialog is cancelled.
    EXPECT_EQ(folders.ETSReps, folder);
}

TEST_F(EtsReportsE2E, WaitBoxStaysUpUntilTheOutputEnds)
{
    // For this scope the wait box is the one the report runs use, and it starts hidden.
    ProgramWaitBox wait;
    bool shownDuringOutput = false;
    // Preview is replaced so that it samples whether the wait box is visible while output is under
    // way.
    w->PreviewDocument = [&](const reportengine::Document &) { shownDuringOutput = wait.box.isVisible(); };
    choose("USD_TOD");
    runOn(kCurrent, TOutput::PreView, &TETC_MAin::Button10Click);
    EXPECT_TRUE(shownDuringOutput);
    // Once the run returns, the wait box has been hidden again.
    EXPECT_FALSE(wait.box.isVisible());
}

// The box that ends a DBF table ("Отчет сформирован.") stands over the
// report window alone: the wait box, up through the output, has gone once the
// table is written, and comes back for the next run. (Before, the wait box,
// a small window without a title, stood behind the box until it was closed.)
TEST_F(EtsReportsE2E, TheDbfDoneBoxStandsAloneOverTheReportWindow)
{
    // The wait box is parented to the report window, as the report module's main window does with
    // its own.
    ProgramWaitBox wait(w.get());
    // With no hook of its own in this scope, the done box is a real modal, which answerNextModal
    // below inspects.
    const testsupport::ScopedBoxHook realBoxes({}); // the program's own box
    w->show();
    // The window must be shown and exposed for the parent and top-level checks to mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    choose("USD_TOD");
    w->DTP->setDate(kCurrent);
    w->SetOutput(TOutput::DBF);
    // Two runs, so the second shows the wait box coming back after the first run hid it.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QString text;
        QWidget *over = nullptr;
        QStringList others;
        bool waitUpWhileAsked = false;
        // Notes whether the wait box is up at the moment the file name is asked.
        w->SaveDialog1 = [&](const QString &proposal) {
            waitUpWhileAsked = wait.box.isVisible();
            return proposal;
        };
        // Records the box's text, the top-level window of its parent, and every other visible
        // top-level window besides the box and the report window, then closes the box so the click
        // can return.
        testsupport::answerNextModal([&](QWidget *modal) {
            if (auto *shown = qobject_cast<QMessageBox *>(modal))
                text = shown->text();
            over = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->isVisible() && top != modal && top != w.get())
                    others << QString::fromLatin1(top->metaObject()->className()) + " \"" + top->windowTitle() + "\"";
            modal->close();
        });
        // A real mouse click on the button, so the run goes through the window's own click path.
        QTest::mouseClick(w->Button13, Qt::LeftButton);
        EXPECT_EQ(w->LastResult(), TRunResult::Written) << errors.join("; ").toStdString();
        EXPECT_EQ(text, "Отчет сформирован.");
        EXPECT_EQ(over, w.get());
        EXPECT_TRUE(others.isEmpty()) << others.join(", ").toStdString();
        EXPECT_TRUE(waitUpWhileAsked);
        EXPECT_FALSE(wait.box.isVisible());
    }
}

// "Printer" keeps the wait box up through the print; an error ends the run,
// and its box stands alone: a certificate whose column 9 is not a number, and
// a print that cannot be written (the window's own print path, into a
// folder that does not exist). (Before, both error boxes stood over the wait
// box, which the DBF and File outputs hid first.)
TEST_F(EtsReportsE2E, ThePrintersErrorBoxStandsWithoutTheWaitBox)
{
    TReportFolders own;
    own.ETSReps = out() + "/";
    // A separate window with its own folders and no fixture hooks, so printing goes through the
    // window's real print path.
    TETC_MAin window(&own); // prints as the program does
    window.FormShow();
    ProgramWaitBox wait(&window);
    // The print is pointed at a folder that does not exist, so writing it must fail.
    const testsupport::ScopedEnv pdfDir("TARVO_PRINT_PDF_DIR", QFile::encodeName(dir().file("no/such/folder")));
    QStringList seen;
    // Each box is tagged by whether the wait box is visible at the moment it is asked.
    const testsupport::ScopedBoxHook hook([&](const platform::BoxRequest &r) {
        seen << (wait.box.isVisible() ? "over the wait box: " : "alone: ") + r.text;
        return platform::BoxButton::Ok;
    });
    const struct {
        const char *currency;
        const char *error; // how the error box begins
    } cases[] = {{"EUR_TOD", "alone: 'нет данных' не является числом"}, {"USD_TOD", "alone: Не удалось записать"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.currency);
        seen.clear();
        // findText is used without a check here, unlike choose.
        window.DBLookupComboBox1->setCurrentIndex(window.DBLookupComboBox1->findText(c.currency));
        window.DTP->setDate(kCurrent);
        window.SetOutput(TOutput::Printer);
        window.Button10Click();
        EXPECT_EQ(window.LastResult(), TRunResult::Failed);
        // Exactly one box per run: the error ends the run with nothing else shown.
        ASSERT_EQ(seen.size(), 1) << seen.join(" | ").toStdString();
        EXPECT_TRUE(seen[0].startsWith(QString::fromUtf8(c.error))) << seen[0].toStdString();
        EXPECT_FALSE(wait.box.isVisible());
    }
}

// Without a printer the question "Принтер не установлен. Сохранить отчет в
// файл PDF?" stands alone, as the futures reports' does: asked by "Printer"
// (the button clicked) and by the print of the preview (Ctrl+P in it), while
// the wait box is up through the output. On "Да" the PDF is written where the
// user chose. (Before, the question stood over the wait box.)
TEST_F(EtsReportsE2E, TheNoPrinterQuestionStandsWithoutTheWaitBox)
{
    // The question is asked only when no printer exists, so the test skips on a machine that has
    // one.
    if (reportengine::HasPrinter())
        GTEST_SKIP() << "a printer is installed";
    const testsupport::ScopedEnv noPdfDir("TARVO_PRINT_PDF_DIR", QByteArray());
    TReportFolders own;
    own.ETSReps = out() + "/";
    TETC_MAin window(&own); // prints and previews as the program does
    // The window lives on the stack, so it must not be deleted when the preview flow or a close
    // event closes it.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.FormShow();
    ProgramWaitBox wait(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.DBLookupComboBox1->setCurrentIndex(window.DBLookupComboBox1->findText("USD_TOD"));
    window.DTP->setDate(kCurrent);
    QString chosen;
    // The save dialog answers with `chosen`, the PDF path set for each case, which is where the
    // file is then checked for the "%PDF" header.
    window.SaveDialog1 = [&](const QString &) { return chosen; };
    QStringList seen;
    const testsupport::ScopedBoxHook hook([&](const platform::BoxRequest &r) {
        seen << (wait.box.isVisible() ? "over the wait box: " : "alone: ") + r.text;
        // Yes is given only to the no-printer question; any other box gets Ok.
        return r.text == reportengine::NoPrinterQuestion() ? platform::BoxButton::Yes : platform::BoxButton::Ok;
    });
    const struct {
        const char *name;
        TOutput output;
        TRunResult result;
    } cases[] = {{"printer", TOutput::Printer, TRunResult::Printed},
                 {"the preview's print", TOutput::PreView, TRunResult::Previewed}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        chosen = out() + "/" + QString::fromLatin1(c.name) + ".pdf";
        window.SetOutput(c.output);
        if (c.output == TOutput::PreView)
            testsupport::answerNextModal([](QWidget *preview) {
                if (QTest::qWaitFor([preview] { return preview->isAncestorOf(QApplication::focusWidget()); }))
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
                preview->close();
            });
        QTest::mouseClick(window.Button13, Qt::LeftButton);
        EXPECT_EQ(window.LastResult(), c.result) << errors.join("; ").toStdString();
        // Exactly one box, the question, shown while the wait box is hidden.
        EXPECT_EQ(seen.join(" | ").toStdString(), ("alone: " + reportengine::NoPrinterQuestion()).toStdString());
        EXPECT_TRUE(readFile(chosen).startsWith("%PDF")) << chosen.toStdString();
        EXPECT_FALSE(wait.box.isVisible());
    }
}

TEST_F(EtsReportsE2E, AdditionalCertificateNameFromServerTextStaysInTheFolder)
{
    // The certificate's name column of the svid_AETS rows is given a path-like text, from which
    // the window builds the proposed name.
    sql("UPDATE ets_rep_rows SET c0 = '../../x/13.04' WHERE proc = 'svid_AETS'");
    choose("USD_TOD");
    runOn(kCurrent, TOutput::File, &TETC_MAin::Button19Click);
    ASSERT_EQ(proposals.size(), 1);
    // The part after out() + "/" must be a plain file name.
    const QString name = proposals[0].mid(out().size() + 1);
    EXPECT_FALSE(name.contains('/')) << name.toStdString();
    EXPECT_FALSE(name.contains("..")) << name.toStdString();
    // The .doc is written in the report folder under that name.
    EXPECT_TRUE(QFile::exists(proposals[0] + ".doc"));
}

TEST_F(EtsReportsE2E, ServerRefusesAnotherParticipantAndUsersWithoutTheRight)
{
    // another participant's code or id
    EXPECT_EQ(errorOf("execute procedure v7_val_nkc_svid_ets2(\"MC0002\", MDY(4,13,2009), \"USD\", \"CETS\", "
                      "\"USD000000TOD\")"),
              -9010);
    EXPECT_EQ(errorOf("execute procedure show_lura_nkc_block(\"MC0002\", \"13.04.2009\", \"USD\", \"USD000000TOD\")"),
              -9010);
    EXPECT_EQ(errorOf("execute procedure  v2_val_dil_nkcff( \"\", MDY(4,13,2009), \"USD000000TOD\", \"CETS\", \"0\")"),
              -9010);
    // The line breaks are kept as they stand in the statement text the server is sent.
    EXPECT_EQ(errorOf("select stsmcode from partsect where sector_id = 26\n and  part_id=\n2"), -9010);
    EXPECT_EQ(errorOf("execute procedure  v2_val_dil_nkcff( \"MC0001\", MDY(4,13,2009), \"USD000000TOD\", \"CETS\", "
                      "\"0\")"),
              0);
    // trader2 has no right of market type 8
    logOn(QStringLiteral("trader2"), kTrader2Code);
    EXPECT_EQ(errorOf("execute procedure  v2_val_dil_nkcff( \"MC0001\", MDY(4,13,2009), \"USD000000TOD\", \"CETS\", "
                      "\"0\")"),
              -9011);
    // participant 2 has no code in the sector: its window gets the refusal
    logOn(QStringLiteral("trader3"), kTrader3Code);
    // Inserted as trader3, after log-on, granting sector 26 in rpt_priv_user so the window's run
    // gets as far as the sector's participant code.
    sql("INSERT INTO rpt_priv_user(trader_id, sector_id, granted) VALUES (201, 26, 'Y')");
    w->SetOutput(TOutput::PreView);
    w->Button13Click();
    // No code is found for participant 2: the run fails with a single error box and nothing is
    // previewed.
    EXPECT_EQ(w->ParticipantCode(), "");
    EXPECT_EQ(w->LastResult(), TRunResult::Failed);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(dump.isEmpty());
}

} // namespace

namespace {

TEST_F(EtsReportsE2E, Screenshot)
{
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    // Runs only when a folder for the pictures is named.
    if (shots.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    w->show();
    choose("USD_TOD");
    w->DTP->setDate(kCurrent);
    // Lets the shown window paint before it is grabbed.
    QTest::qWait(100);
    EXPECT_TRUE(w->grab().save(shots + "/ets_reports.png"));
    // the clearing certificate as the printer would get it
    w->PrintDocument = [&](const reportengine::Document &doc) { return reportengine::WritePdf(doc, shots + "/svid.pdf"); };
    runOn(kCurrent, TOutput::Printer, &TETC_MAin::Button10Click);
    EXPECT_EQ(w->LastResult(), TRunResult::Printed);
    // the older deal registers, whose side column is titled "К/П"
    for (const auto &[name, click] : {std::pair{"f1", &TETC_MAin::Button13Click}, std::pair{"f2", &TETC_MAin::Button15Click}}) {
        // The name is copied into the lambda as a QString, giving each register its own file.
        w->PrintDocument = [&, name = QString::fromLatin1(name)](const reportengine::Document &doc) {
            return reportengine::WritePdf(doc, shots + "/register_" + name + ".pdf");
        };
        runOn(kOlder, TOutput::Printer, click);
        EXPECT_EQ(w->LastResult(), TRunResult::Printed);
    }
}

} // namespace
