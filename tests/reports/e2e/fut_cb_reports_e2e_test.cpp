// The futures reports window and the central-bank files against the simulated
// report server: every button to the preview, the text files and the DBF
// tables (golden files), the fixed-width files of the central bank, empty
// results and the server's refusals.
#include "reports/CBRep_mn.h"
#include "reports/Fut_Rep_Mn.h"

#include "reports/e2e/common_reports_fixture.h"
#include "sim/sql_server.h"
#include "support/modal_answer.h"
#include "support/scoped_state.h"

#include <QDateEdit>
#include <QEvent>
#include <QMutex>
#include <QRegularExpression>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>

using namespace reports;
using namespace rptest;

namespace {

// Builds the futures reports window over the report session and replaces its save dialog, preview
// and print with hooks. Each run therefore records the file names the window proposes and a band
// dump of the document, and nothing is shown.
class FutReportsE2E : public ReportSessionE2E {
protected:
    void SetUp() override
    {
        // The base SetUp must run first, because dir() and the session that out() and the window
        // rely on come from it.
        ReportSessionE2E::SetUp();
        folders.FutReps = out() + "/";
        QDir().mkpath(out());
        // The window gets the address of the fixture's folders, so FutReps must be set before it
        // is built.
        w = std::make_unique<TFut_Rep_Mn>(&folders);
        // Each proposed path is recorded. A null answer takes the proposal as it stands, and a set
        // answer overrides it. Tests reset answer with QString() so that it is null again.
        w->SaveDialog1 = [this](const QString &proposal) {
            proposals << proposal;
            return answer.isNull() ? proposal : answer;
        };
        w->PreviewDocument = [this](const reportengine::Document &doc) {
            dump = reportengine::BandDump(doc);
            checkLayout(doc);
        };
        // Returns a default Status, and the run then ends as Printed, as the register test checks.
        w->PrintDocument = [this](const reportengine::Document &doc) {
            dump = reportengine::BandDump(doc);
            checkLayout(doc);
            return platform::Status{};
        };
        w->FormShow();
    }
    void TearDown() override
    {
        // The window is destroyed before the base fixture tears the session down.
        w.reset();
        ReportSessionE2E::TearDown();
    }
    // The same folder as FutReps without the trailing slash, so proposals read as out() + "/" +
    // name.
    QString out() { return dir().file("fut"); }
    // Clears the previous run's dump and proposals, so each check sees only this click. It sets
    // the output kind before clicking, because the click reads it.
    void run(TOutput o, QPushButton *button)
    {
        dump.clear();
        proposals.clear();
        w->SetOutput(o);
        button->click();
    }

    TReportFolders folders;
    std::unique_ptr<TFut_Rep_Mn> w;
    QStringList proposals;
    QString answer;
    QByteArray dump;
};

TEST_F(FutReportsE2E, RegisterOfAllDealsAndOfBunches)
{
    // The window opens on 15.01.2013, and every name checked below is derived from that date.
    EXPECT_EQ(w->DTP->date(), QDate(2013, 1, 15));
    run(TOutput::PreView, w->Button7);
    EXPECT_GOLDEN(dump, "reports", "fut/dump_register.txt");
    run(TOutput::Printer, w->Button1); // the deals in bunches
    EXPECT_EQ(w->LastResult(), TRunResult::Printed);
    // Exactly one detail band starts with column 0 in the printed dump.
    EXPECT_EQ(dump.count("\tDetail\tCol0\t"), 1);

    // a typed ".txt" gets another one
    answer = out() + "/reg.txt";
    run(TOutput::File, w->Button7);
    // The proposal has no extension. The typed "reg.txt" is written as "reg.txt.txt", which is the
    // file read next.
    EXPECT_EQ(proposals, QStringList{out() + "/fo150113t"});
    const QByteArray txt = readFile(answer + ".txt");
    EXPECT_GOLDEN(txt, "reports", "fut/fo150113t.txt");
    EXPECT_TRUE(txt.contains("          \xda\xc4\xc4\xc4\xc4\xc4\xc4\xc2")); // ┌──────┬
    EXPECT_TRUE(txt.contains("\xc0" + QByteArray(35, '\xc4') + "\xc1" + QByteArray(10, '\xc4') + "\xd9\r\n\r\n"));

    answer = QString();
    run(TOutput::DBF, w->Button7);
    EXPECT_EQ(proposals, QStringList{out() + "/150113.dbf"});
    const QByteArray dbf = maskedDbf(out() + "/150113.dbf");
    // The header checks read bytes inside the 32-byte fixed dBase header, so a shorter file must
    // stop the test here.
    ASSERT_GT(dbf.size(), 32);
    // Under the dBase layout, 225 = 32 + 6 × 32 + 1, so this table has six field descriptors.
    EXPECT_EQ(testsupport::DbfBytes{dbf}.headerLength(), 225);
    EXPECT_EQ(testsupport::DbfBytes{dbf}.recordLength(), 56);
    // Byte 29 of the dBase header holds the language driver, and it is expected to be zero.
    EXPECT_EQ(dbf[29], '\0');
    EXPECT_FALSE(dbf.contains("FUTR")); // the kind keeps three characters
    EXPECT_GOLDEN(dbf, "reports", "fut/150113.dbf");
    // The register shows no message box. The extract, by contrast, ends with one.
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(FutReportsE2E, ParticipantsExtract)
{
    run(TOutput::PreView, w->Button3);
    EXPECT_GOLDEN(dump, "reports", "fut/dump_extract.txt");
    EXPECT_FALSE(dump.contains("6001")); // another participant's deal

    answer = out() + "/ext";
    run(TOutput::File, w->Button3);
    // The extract proposes a different name, and the typed answer gets both a ".doc" and a ".txt"
    // file.
    EXPECT_EQ(proposals, QStringList{out() + "/150113f_tr"});
    EXPECT_GOLDEN(readFile(answer + ".doc"), "reports", "fut/150113f_tr.doc");
    EXPECT_GOLDEN(readFile(answer + ".txt"), "reports", "fut/150113f_tr.txt");

    answer = QString();
    run(TOutput::DBF, w->Button3);
    EXPECT_EQ(proposals, QStringList{out() + "/r15012013.dbf"});
    const QByteArray dbf = maskedDbf(out() + "/r15012013.dbf");
    ASSERT_GT(dbf.size(), 32);
    // 449 = 32 + 13 × 32 + 1, so the extract table has thirteen fields.
    EXPECT_EQ(testsupport::DbfBytes{dbf}.headerLength(), 449);
    EXPECT_EQ(testsupport::DbfBytes{dbf}.recordLength(), 133);
    EXPECT_FALSE(dbf.contains("30.12.1899")); // a zero hedging date is empty
    EXPECT_GOLDEN(dbf, "reports", "fut/r15012013.dbf");
    EXPECT_EQ(boxes, QStringList{"Отчет сформирован."});
}

TEST_F(FutReportsE2E, EmptyDayAndRefusals)
{
    // 16.01.2013 has no rows, so both buttons end Empty without ever opening the save dialog.
    w->DTP->setDate(QDate(2013, 1, 16));
    for (QPushButton *b : {w->Button7, w->Button3}) {
        run(TOutput::File, b);
        EXPECT_EQ(w->LastResult(), TRunResult::Empty);
    }
    EXPECT_TRUE(proposals.isEmpty());
    // The refusal codes come straight from the simulated server's answers to the named statements.
    EXPECT_EQ(errorOf("execute procedure v2_r_fut_tr_dil3(2, MDY(1,15,2013), 3)"), -9010);
    logOn(QStringLiteral("trader2"), kTrader2Code); // no right of market type 3
    EXPECT_EQ(errorOf("execute procedure v2_r_fut_all4(MDY(1,15,2013), 0)"), -9011);
    w->DTP->setDate(QDate(2013, 1, 15));
    // Under trader2 the extract fails, and it shows exactly one error.
    run(TOutput::PreView, w->Button3);
    EXPECT_EQ(w->LastResult(), TRunResult::Failed);
    EXPECT_EQ(errors.size(), 1);
}

// Builds the central-bank files window with the common folder. The save hook sends every file into
// the "cb" folder under the proposed file name, unless answer is set, so proposals still show the
// window's own folder.
class CbReportsE2E : public ReportSessionE2E {
protected:
    void SetUp() override
    {
        ReportSessionE2E::SetUp();
        common = dir().file("common") + "/";
        QDir().mkpath(dir().file("cb"));
        w = std::make_unique<TCBRep_mn>(&common);
        w->SaveDialog1 = [this](const QString &proposal) {
            proposals << proposal;
            return answer.isNull() ? dir().file("cb") + "/" + QFileInfo(proposal).fileName() : answer;
        };
        w->FormShow();
    }
    void TearDown() override
    {
        w.reset();
        ReportSessionE2E::TearDown();
    }
    // Types the date and clicks, then reads the written file from "cb" by the proposal's file
    // name. An empty result means either that no dialog was asked or that the file is empty.
    QByteArray write(const QString &date, QPushButton *button)
    {
        proposals.clear();
        w->Edit1->setText(date);
        button->click();
        return proposals.isEmpty() ? QByteArray() : readFile(dir().file("cb") + "/" + QFileInfo(proposals[0]).fileName());
    }
    // Line lengths assume CRLF endings. For example, "ab\r\n" splits into "ab\r", of size 3, which
    // gives 2. The empty piece after the final LF is skipped.
    static QList<int> lengths(const QByteArray &b)
    {
        QList<int> out;
        for (const QByteArray &l : b.split('\n'))
            if (!l.isEmpty())
                out << int(l.size()) - 1; // without the CR
        return out;
    }

    QString common, answer;
    std::unique_ptr<TCBRep_mn> w;
    QStringList proposals;
};

TEST_F(CbReportsE2E, FuturesAndDaySessionFiles)
{
    // With no date given, the field starts on today's date in dd.MM.yyyy form.
    EXPECT_EQ(w->Edit1->text(), QDate::currentDate().toString("dd.MM.yyyy"));
    const QByteArray fut = write("05.03.2013", w->Button2);
    // The proposal is in the common folder, with a name built from the day and month of the typed
    // date.
    EXPECT_EQ(proposals, QStringList{common + "017f0503.afr"});
    EXPECT_EQ(lengths(fut), (QList<int>{105, 98, 98, 97})); // only "6" is kind 6; " 6" and "06" overflow by one
    EXPECT_TRUE(fut.endsWith("\r\n"));
    EXPECT_TRUE(fut.contains("\x94\xec\xee\xe7\xa5\xe0\xe1 Si")); // "Фьючерс Si" in CP866
    EXPECT_GOLDEN(fut, "reports", "cb/017f0503.afr");

    const QByteArray day = write("05.03.2013", w->Button1);
    EXPECT_EQ(proposals, QStringList{common + "017_0503.afr"});
    EXPECT_EQ(lengths(day), (QList<int>{84, 83, 83})); // 21 characters shift the rest by one
    EXPECT_GOLDEN(day, "reports", "cb/017_0503.afr");

    EXPECT_EQ(lengths(write("06.03.2013", w->Button1)), QList<int>{83}); // cb_val2 only
    // 07.03.2013 gives an empty file: it exists, as the next line checks, but it has no rows.
    EXPECT_TRUE(write("07.03.2013", w->Button2).isEmpty());
    EXPECT_TRUE(QFile::exists(dir().file("cb") + "/017f0703.afr"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(CbReportsE2E, BadDateCancelAndFolderNotRemembered)
{
    // An unreadable date stops the run before the save dialog, and it gives exactly this one
    // error.
    write("32.13.2013", w->Button2);
    EXPECT_TRUE(proposals.isEmpty());
    EXPECT_EQ(errors, QStringList{"'32.13.2013' не является датой"});

    // A path outside the proposal is written as typed. The next run proposes the common folder
    // again, so the chosen folder is not kept.
    answer = dir().file("elsewhere.afr");
    write("05.03.2013", w->Button2);
    EXPECT_TRUE(QFile::exists(answer));
    answer = QString();
    write("05.03.2013", w->Button2);
    EXPECT_EQ(proposals, QStringList{common + "017f0503.afr"});

    // An empty string from the dialog cancels, and no file is written.
    w->SaveDialog1 = [](const QString &) { return QString(); };
    w->Edit1->setText("08.03.2013");
    w->Button1->click();
    EXPECT_FALSE(QFile::exists(dir().file("cb") + "/017_0803.afr"));
}

TEST_F(CbReportsE2E, MissingFoldersAreMadeOrTheUserToldWhy)
{
    // Three missing folder levels are created without an error.
    answer = dir().file("new/a/b/017f0503.afr");
    write("05.03.2013", w->Button2);
    EXPECT_TRUE(QFile::exists(answer));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    // A plain file named "taken" blocks the folder of the same name, and the error starts with the
    // folder's path.
    dir().write("taken", "a file");
    answer = dir().file("taken/017f0503.afr");
    write("05.03.2013", w->Button2);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Не удалось создать папку " + dir().file("taken"))) << errors[0].toStdString();
}

// Pictures of the two error boxes as the user sees them, when
// TARVO_SCREENSHOTS names a folder.
TEST_F(CbReportsE2E, ErrorBoxPictures)
{
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOTS is not set";
    // An empty hook brings back the real message boxes, as modal windows that answerNextModal can
    // catch.
    platform::setMessageBoxHook({}); // the real boxes
    w->resize(420, 160);
    w->show();
    // Must be armed before the click that opens the box. The 200 ms delay lets the box paint
    // before it is grabbed, and closing it lets the click return.
    const auto shoot = [&](const QString &file) {
        testsupport::answerNextModal([file](QWidget *m) {
            QTimer::singleShot(200, m, [m, file] {
                EXPECT_TRUE(m->grab().save(file));
                m->close();
            });
        });
    };
    shoot(shots + "/cb_bad_date.png");
    write("32.13.2013", w->Button2);
    dir().write("taken", "a file");
    answer = dir().file("taken/017f0503.afr");
    shoot(shots + "/cb_missing_folder.png");
    write("05.03.2013", w->Button2);
}

// What happens around the program's wait box, in order: the box shown and
// hidden (on the window thread), each procedure the exchange is asked for (on
// the simulator's thread, as the request arrives, while the window waits for
// its answer) with whether the wait box stands then, and each message box.
class WaitBoxStory : public QObject {
public:
    // Taken before the filter is installed, because a show that has already happened would
    // otherwise never be seen.
    WaitBoxStory(sim::SimCore &core, TWtBox &box) : m_core(core)
    {
        m_up = box.isVisible();
        box.installEventFilter(this);
        // The watcher is set on the simulator's thread and its callback runs there. That is why
        // m_up is atomic and add locks the mutex.
        m_core.runOnSimThread([this] {
            server()->watchRequests([this](const QString &statement) {
                // Logs only the procedure name when the statement has one, and the whole statement
                // otherwise.
                static const QRegularExpression proc(QStringLiteral("procedure\\s+(\\w+)"));
                const auto m = proc.match(statement);
                add("asked " + (m.hasMatch() ? m.captured(1) : statement) +
                    (m_up ? " with the wait box up" : " without the wait box"));
            });
        });
    }
    ~WaitBoxStory() override
    {
        // Clears the watcher on the same thread where it was set.
        m_core.runOnSimThread([this] { server()->watchRequests({}); });
    }
    void add(const QString &event)
    {
        const QMutexLocker lock(&m_mutex);
        m_events << event;
    }
    QString told()
    {
        const QMutexLocker lock(&m_mutex);
        return m_events.join(", ");
    }
    void clear()
    {
        const QMutexLocker lock(&m_mutex);
        m_events.clear();
    }
    bool up() const { return m_up; }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show) {
            m_up = true;
            add("wait box shown");
        } else if (e->type() == QEvent::Hide) {
            m_up = false;
            add("wait box hidden");
        }
        // Returning false lets the box still handle its own show and hide.
        return false;
    }

private:
    // Looks the server up by the report service's port on each call, instead of keeping a pointer
    // to it.
    sim::SqlServer *server() { return sim::SqlServer::listeningOn(m_core.port(sim::SimCore::Service::Report)); }

    sim::SimCore &m_core;
    std::atomic<bool> m_up{false};
    QMutex m_mutex;
    QStringList m_events;
};

// The wait box stands, as the program makes it, while the exchange is asked
// for each file's rows; it goes when they have come, and before the error box
// of the exchange's refusal, which stands alone. (Before, the error box stood
// over the wait box; and a wait box taken out passed the check of the error
// box alone.)
TEST_F(CbReportsE2E, TheWaitBoxStandsWhileTheExchangeIsAskedAndGoesBeforeTheError)
{
    ProgramWaitBox wait(w.get());
    WaitBoxStory story(sim(), wait.box);
    // Every box is answered Ok. Its caption decides "error box" versus "box", and the wait box's
    // state at that moment is recorded with it.
    const testsupport::ScopedBoxHook hook([&](const platform::BoxRequest &r) {
        story.add(QString(r.caption == platform::captionError() ? "error box" : "box") +
                  (story.up() ? " over the wait box" : " alone"));
        return platform::BoxButton::Ok;
    });
    const struct {
        const char *name;
        bool asTrader3; // whose participant has no central bank files
        QPushButton *button;
        const char *story;
    } cases[] = {
        {"futures", false, w->Button2, "wait box shown, asked cb_fut2 with the wait box up, wait box hidden"},
        {"day session", false, w->Button1,
         "wait box shown, asked cb_iss2 with the wait box up, asked cb_val2 with the wait box up, wait box hidden"},
        {"refused", true, w->Button2,
         "wait box shown, asked cb_fut2 with the wait box up, wait box hidden, error box alone"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The trader3 log-on stays in effect for any later case, so the refused case must come
        // last.
        if (c.asTrader3)
            logOn(QStringLiteral("trader3"), kTrader3Code);
        // Each case's story starts empty, so the events of earlier cases do not carry over.
        story.clear();
        write("05.03.2013", c.button);
        EXPECT_EQ(story.told().toStdString(), c.story);
        EXPECT_FALSE(wait.box.isVisible());
    }
}

TEST_F(CbReportsE2E, OnlyParticipantsOfTypeThree)
{
    logOn(QStringLiteral("trader3"), kTrader3Code);
    write("05.03.2013", w->Button2);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(QFile::exists(dir().file("cb") + "/017f0503.afr"));
    // Under trader3, the day-session procedure is refused by the server as well.
    EXPECT_EQ(errorOf("execute procedure cb_iss2 (DATETIME(2013-03-05 00:00:00) YEAR TO SECOND)"), -9011);
}

} // namespace
