// The common reports window against the simulated report server: the sector,
// emitent and client-code boxes, every report button to the preview, the text
// files and the DBF tables (against golden files, both sides of 01.01.2013),
// empty results, the fixed names of sector 27 and the server's refusals.
#include "reports/Arep_files.h"
#include "reports/Arep_forms.h"
#include "reports/Arep_mn.h"

#include "reports/e2e/common_reports_fixture.h"
#include "support/python.h"
#include "support/modal_answer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace reports;
using namespace rptest;
using namespace std::string_literals;

namespace {

// Fixture that builds the main report window over the session that ReportSessionE2E sets up. The
// report folders lie under the test's temporary folder. The save dialog, the preview and the
// printed time are replaced, so that runs repeat exactly. Tests drive the window through w and
// read what the hooks recorded in proposals and dump.
class CommonReportsE2E : public ReportSessionE2E {
protected:
    void SetUp() override
    {
        ReportSessionE2E::SetUp();
        // Kept with a trailing slash, the form in which ProposedNames expects the remembered
        // folder.
        folders.RalRep = dir().file("ral_rep") + "/";
        folders.CommonReps = dir().file("common") + "/";
        QDir().mkpath(out());
        // The printed time is pinned so that the golden dumps and files do not change with the
        // clock; TearDown puts back the clock-based text.
        PrintTimeText = [] { return QStringLiteral("12:00:00"); };
        w = std::make_unique<TARep_main>(&folders, QStringLiteral("ДЕМО-БРОКЕР"));
        // Stands in for the save dialog. It records each proposed name and answers with the same
        // file name inside out(), so every chosen file lands in one folder.
        w->SaveDialog1 = [this](const QString &proposal) {
            proposals << proposal;
            return out() + "/" + QFileInfo(proposal).fileName();
        };
        // Stands in for the preview. It keeps the band dump for the golden comparison and checks
        // the layout. Then it shows the real preview, arranging first for its modal window to be
        // closed from the event loop so the call can return.
        w->PreviewDocument = [this](const reportengine::Document &doc) {
            dump = reportengine::BandDump(doc);
            checkLayout(doc);
            testsupport::answerNextModal([](QWidget *m) { QTimer::singleShot(0, m, [m] { m->close(); }); });
            reportengine::Preview(doc, w.get());
        };
        w->FormShow();
    }
    void TearDown() override
    {
        // The window is destroyed before the base teardown, so it never outlives the session it
        // was built on.
        w.reset();
        PrintTimeText = [] { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); };
        ReportSessionE2E::TearDown();
    }
    QString out() { return dir().file("out"); }
    void chooseSector(int id)
    {
        // Finds the sector by the id kept in the item data; an id not in the box fails the test at
        // once.
        const int i = w->CBSectors->findData(id);
        ASSERT_GE(i, 0) << id;
        w->CBSectors->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, and the window reacts to that signal, so the
        // signal is emitted by hand as a user's choice would emit it.
        emit w->CBSectors->activated(i);
    }
    QStringList outFiles() { return QDir(out()).entryList(QDir::Files, QDir::Name); }

    TReportFolders folders;
    std::unique_ptr<TARep_main> w;
    QStringList proposals;
    QByteArray dump;
};

// One report run: the sector to choose first, the button's slot as a member pointer, the text
// files expected and the DBF name pattern.
struct ReportCase {
    const char *name;
    int sector;
    void (TARep_main::*click)();
    QStringList textFiles; // relative to the output folder (or ral_rep/ for fixed names), %1 = ddmmyy of the date
    QString dbf;           // {ddmmyy}, {ddmm} and {date} (dd.mm.yyyy) stand for the report date
};

// Sector 27 is used for the currency report and for the two reports with fixed names, whose text
// files go into ral_rep rather than out.
const ReportCase kReports[] = {
    {"exinf", 0, &TARep_main::ExchInfClick, {"out/%1bi.txt"}, "ex{ddmmyy}.dbf"},
    {"valexch", 27, &TARep_main::ExchInfClick, {"out/ex_v.doc", "out/ex_v.txt"}, "val{ddmm}.dbf"},
    {"retrtr", 0, &TARep_main::RetrTrClick, {"out/inf150113.txt"}, "t{ddmmyy}.dbf"},
    {"ondil", 2, &TARep_main::OnDilClick, {"out/150113ob.doc", "out/150113ob.txt"}, "o{date}.dbf"},
    {"trans", 0, &TARep_main::TransClick, {"out/150113re.doc", "out/150113re.txt"}, "r{date}.dbf"},
    {"birsvid", 27, &TARep_main::BirSvidClick, {"ral_rep/birsv_MC0001_%1.doc", "ral_rep/birsv_MC0001_%1.txt"}, "BS_{ddmmyy}.dbf"},
    {"reestr", 27, &TARep_main::ReestrClick, {"ral_rep/reestr_MC0001_%1.doc", "ral_rep/reestr_MC0001_%1.txt"}, "VPS_{ddmmyy}.dbf"},
};

} // namespace

TEST_F(CommonReportsE2E, SectorEmitentAndClientBoxes)
{
    QStringList sectors;
    for (int i = 0; i < w->CBSectors->count(); ++i)
        sectors << w->CBSectors->itemText(i);
    // "Все", then the stock and currency sectors by name
    EXPECT_EQ(sectors, (QStringList{"Все", "Валютная секция ДОРН", "Валютный рынок", "Фондовый рынок"}));
    // The window opens on sector "Все", with the emitent box hidden and no client code chosen.
    EXPECT_EQ(w->DTP->date(), QDate(2013, 1, 15));
    EXPECT_TRUE(w->DBLCB->isHidden());
    EXPECT_EQ(w->EmitentId(), 0);
    EXPECT_EQ(w->DBLCB->itemText(0), " Все");
    EXPECT_TRUE(w->BirSvidBtn->isHidden());
    QStringList codes;
    for (int i = 0; i < w->CodesLCB->count(); ++i)
        codes << w->CodesLCB->itemText(i);
    EXPECT_EQ(codes, (QStringList{"", "КЛ001", "КЛ002"})); // none of another participant
    // The empty first code stands for no client: ClientCode is null and the label is empty until a
    // code is chosen below.
    EXPECT_TRUE(w->ClientCode().isNull());
    EXPECT_EQ(w->ClientCodeLabel(), "");

    chooseSector(2); // " Все" and two emitents: the box shows
    EXPECT_FALSE(w->DBLCB->isHidden());
    EXPECT_FALSE(w->DBLCBLabel->isHidden());
    EXPECT_EQ(w->DBLCB->count(), 3);
    w->DBLCB->setCurrentIndex(2);
    EXPECT_EQ(w->EmitentId(), 2);
    // Changing the sector resets the emitent to 0, even though index 2 was chosen just before.
    chooseSector(18); // " Все" and one emitent: hidden
    EXPECT_TRUE(w->DBLCB->isHidden());
    EXPECT_EQ(w->EmitentId(), 0);
    // Sector 27 shows the certificate and register buttons, and going back to sector 2 hides them
    // again.
    chooseSector(27);
    EXPECT_FALSE(w->BirSvidBtn->isHidden());
    EXPECT_FALSE(w->ReestrBtn->isHidden());
    chooseSector(2);
    EXPECT_TRUE(w->BirSvidBtn->isHidden());
    EXPECT_TRUE(w->ReestrBtn->isHidden());
    chooseSector(0);
    EXPECT_TRUE(w->DBLCB->isHidden());

    w->CodesLCB->setCurrentIndex(1);
    EXPECT_EQ(w->ClientCodeLabel(), "Код клиента : КЛ001");
}

TEST_F(CommonReportsE2E, EveryButtonToPreviewFileAndDbf)
{
    // The two dates lie on either side of 01.01.2013, so both forms of each report are compared
    // with golden files.
    for (const QDate date : {QDate(2012, 12, 28), QDate(2013, 1, 15)}) {
        const QString stamp = date.toString("yyMMdd");
        for (const ReportCase &c : kReports) {
            SCOPED_TRACE(std::string(c.name) + " " + stamp.toStdString());
            chooseSector(c.sector);
            w->DTP->setDate(date);
            // For example, ondil on 15.01.2013 gets the tag common/ondil_130115, because yyMMdd
            // gives 130115.
            const QString tag = QStringLiteral("common/%1_%2").arg(QString::fromLatin1(c.name), stamp);

            w->SetOutput(TOutput::PreView);
            // Cleared so that a run which never reaches the preview cannot pass on the previous
            // report's dump.
            dump.clear();
            (w.get()->*c.click)();
            ASSERT_EQ(w->LastResult(), TRunResult::Previewed) << errors.join("; ").toStdString();
            EXPECT_GOLDEN(dump, "reports", tag + ".dump");

            w->SetOutput(TOutput::File);
            (w.get()->*c.click)();
            ASSERT_EQ(w->LastResult(), TRunResult::Written) << errors.join("; ").toStdString();
            for (const QString &f : c.textFiles) {
                // The path is taken under the test folder, not under out(). For example,
                // ral_rep/birsv_MC0001_%1.doc becomes ral_rep/birsv_MC0001_150113.doc on
                // 15.01.2013.
                const QString path = dir().file(f.arg(date.toString("ddMMyy")));
                ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
                EXPECT_GOLDEN(readFile(path), "reports", tag + "." + QFileInfo(path).suffix());
            }

            w->SetOutput(TOutput::DBF);
            // Cleared so that only the boxes of this DBF run are compared below.
            boxes.clear();
            (w.get()->*c.click)();
            ASSERT_EQ(w->LastResult(), TRunResult::Written) << errors.join("; ").toStdString();
            // For example, on 15.01.2013 o{date}.dbf gives o15.01.2013.dbf and val{ddmm}.dbf gives
            // val1501.dbf.
            const QString dbf = out() + "/" +
                                QString(c.dbf)
                                    .replace("{ddmmyy}", date.toString("ddMMyy"))
                                    .replace("{ddmm}", date.toString("ddMM"))
                                    .replace("{date}", date.toString("dd.MM.yyyy"));
            ASSERT_TRUE(QFile::exists(dbf)) << dbf.toStdString();
            EXPECT_GOLDEN(maskedDbf(dbf), "reports", tag + ".dbf");
            // Among these reports, only retrtr, ondil and trans end a DBF run with the "Отчет
            // сформирован." box; the others show no box.
            const bool message = QString::fromLatin1(c.name) == "retrtr" || QString::fromLatin1(c.name) == "ondil" ||
                                 QString::fromLatin1(c.name) == "trans";
            EXPECT_EQ(boxes, message ? QStringList{"Отчет сформирован."} : QStringList{});
        }
    }
    // the other sectors' trading results leave only the DOS copy
    EXPECT_FALSE(QFile::exists(out() + "/150113bi.doc"));
    // No run may have reported an error, including runs whose results passed the checks above.
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// A DBF table whose report ends with "Отчет сформирован.": the progress bar
// has gone when the box shows, and nothing in the window of fixed size moves,
// neither while the table is written nor after.
TEST_F(CommonReportsE2E, TheProgressBarHasGoneBeforeTheClosingBoxAndNothingMoves)
{
    w->DTP->setDate(QDate(2013, 1, 15));
    w->show();
    // With the size fixed, any change of layout shows as moved buttons rather than as a larger
    // window.
    w->setFixedSize(w->sizeHint());
    QApplication::processEvents();
    // Records each visible button's rectangle in window coordinates, so a button that moves or
    // resizes changes the list.
    const auto places = [&] {
        QList<QRect> r;
        for (QWidget *c : w->findChildren<QWidget *>())
            if (qobject_cast<QAbstractButton *>(c) && c->isVisible())
                r << QRect(c->mapTo(w.get(), QPoint()), c->size());
        return r;
    };
    const QList<QRect> before = places();
    ASSERT_GE(before.size(), 8); // the report buttons and the four outputs
    bool barShown = true;
    QList<QRect> atBox;
    // Replaces the fixture's box hook for this run, while still recording the text. Before
    // answering Ok, it processes pending events so that the window is in the state the user sees
    // behind the box. It then notes whether the bar is visible and where the buttons are. The
    // previous hook is put back straight after the run.
    const auto fixtureHook = platform::setMessageBoxHook([&](const platform::BoxRequest &r) {
        boxes << r.text;
        QApplication::processEvents();
        barShown = w->ProgressBar1->isVisible();
        atBox = places();
        return platform::BoxButton::Ok;
    });
    w->SetOutput(TOutput::DBF);
    w->RetrTrClick();
    platform::setMessageBoxHook(fixtureHook);
    ASSERT_EQ(boxes, QStringList{"Отчет сформирован."}) << errors.join("; ").toStdString();
    EXPECT_FALSE(barShown);
    EXPECT_EQ(atBox, before);
    QApplication::processEvents();
    EXPECT_EQ(places(), before);
    // while it runs the bar takes the place kept for it
    w->ProgressBar1->show();
    // Lets the layout react to the shown bar before the places are compared.
    QApplication::processEvents();
    EXPECT_EQ(places(), before);
}

TEST_F(CommonReportsE2E, ProposedNames)
{
    w->DTP->setDate(QDate(2013, 1, 14));
    w->SetOutput(TOutput::File);
    w->TransClick();
    w->RetrTrClick();
    w->SetOutput(TOutput::DBF);
    w->TransClick();
    w->RetrTrClick();
    const QString f = folders.CommonReps.isEmpty() ? QString() : dir().file("common") + "/";
    // The first proposal is in the common folder. The dialog's answer moves the remembered folder
    // to out, so every later proposal is made there.
    EXPECT_EQ(proposals, (QStringList{dir().file("common") + "/150113re", out() + "/inf150113",
                                      out() + "/r14.01.2013.dbf", out() + "/t140113.dbf"}));
    // the chosen folder is remembered
    EXPECT_EQ(folders.CommonReps, out() + "/");
    Q_UNUSED(f);
}

TEST_F(CommonReportsE2E, ExchangeTablesAsTheExchangeReadsThem)
{
    w->DTP->setDate(QDate(2013, 1, 15));
    w->SetOutput(TOutput::DBF);
    w->ExchInfClick();
    w->RetrTrClick();
    const QByteArray ex = readFile(out() + "/ex150113.dbf");
    ASSERT_GT(ex.size(), 32);
    // The checks compare the first byte and byte 29 with the values the existing comment names.
    EXPECT_EQ(quint8(ex[0]), 3);
    EXPECT_EQ(quint8(ex[29]), 38); // dBase IV, CP866
    EXPECT_EQ(testsupport::DbfBytes{ex}.headerLength(), 1185);
    // Bytes 10 and 11 are the little-endian record length, 672 here, which is the same field the
    // script below unpacks from bytes 4 to 12.
    EXPECT_EQ(quint8(ex[10]) | quint8(ex[11]) << 8, 672);
    const QString python = testsupport::python3();
    if (python.isEmpty())
        GTEST_SKIP() << "no python3";
    // the records as a reader with nothing but the standard library sees them
    const char *script = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
n, hl, rl = struct.unpack('<IHH', b[4:12])
fields = []
for i in range(32, hl - 1, 32):
    name = b[i:i+11].split(b'\0')[0].decode()
    fields.append((name, b[i+16]))
for r in range(n):
    rec = b[hl + r * rl: hl + (r + 1) * rl]
    pos, vals = 1, {}
    for name, w in fields:
        vals[name] = rec[pos:pos+w].decode('cp866').strip(); pos += w
    print(';'.join(vals[k] for k in sys.argv[2].split(',')))
)";
    // The script reads each field's name and width from the 32-byte descriptors after the header.
    // It skips each record's first byte, decodes the fields as CP866 and prints the asked fields
    // joined by ';', one record to a line.
    QProcess p;
    p.start(python, {"-c", script, out() + "/ex150113.dbf", "ISS_CODE,DAT_COUP,DAT_YIELD,TODAY,LEVEL_CODE"});
    ASSERT_TRUE(p.waitForFinished(-1));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).toStdString(),
              "CHMF;;30.12.1899;15.01.2013;A\nGAZP;;30.12.1899;15.01.2013;A\n"
              "SU26205RMFS3;14.04.2026;14.04.2031;15.01.2013;B\nXXBND;;30.12.1899;15.01.2013;\n"s);
    p.start(python, {"-c", script, out() + "/t150113.dbf", "ISIN,NUM,TIM,VOL,PRICE,SUMMA"});
    ASSERT_TRUE(p.waitForFinished(-1));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).toStdString(),
              "RU0009046510;101;10:15:02;100;1210.500;121050.00\nRU0009046510;102;11:20:45;40;1225.000;49000.00\n"
              "RU0007661625;215;12:01:00;1000;160.150;160150.00\nUSD000UTSTOM;330;13:30:30;5000;76.800;384000.00\n"s);
}

TEST_F(CommonReportsE2E, EmptyResultMakesNothing)
{
    // On 01.06.2011 every report comes back Empty, for both sectors and all three outputs.
    w->DTP->setDate(QDate(2011, 6, 1));
    for (int sector : {0, 27}) {
        chooseSector(sector);
        for (TOutput o : {TOutput::PreView, TOutput::File, TOutput::DBF}) {
            w->SetOutput(o);
            for (auto click : {&TARep_main::ExchInfClick, &TARep_main::RetrTrClick, &TARep_main::OnDilClick,
                               &TARep_main::TransClick, &TARep_main::BirSvidClick, &TARep_main::ReestrClick}) {
                (w.get()->*click)();
                EXPECT_EQ(w->LastResult(), TRunResult::Empty);
            }
        }
    }
    // An empty run proposes no name, writes no file, leaves ral_rep empty or absent and shows no
    // box.
    EXPECT_TRUE(proposals.isEmpty());
    EXPECT_TRUE(outFiles().isEmpty());
    EXPECT_FALSE(QDir(dir().file("ral_rep")).exists() && !QDir(dir().file("ral_rep")).isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
    // an exchange certificate of one row gives nothing either
    sql("DELETE FROM common_rep_rows WHERE proc = 'b_svid' AND seq > 1");
    w->DTP->setDate(QDate(2013, 1, 15));
    chooseSector(27);
    w->SetOutput(TOutput::File);
    w->BirSvidClick();
    EXPECT_EQ(w->LastResult(), TRunResult::Empty);
}

TEST_F(CommonReportsE2E, ClientCodeFiltersAndHeadsTheReport)
{
    w->DTP->setDate(QDate(2013, 1, 15));
    w->SetOutput(TOutput::File);
    w->CodesLCB->setCurrentIndex(w->CodesLCB->findText("КЛ002"));
    w->TransClick();
    const QString doc = QString::fromLocal8Bit(readFile(out() + "/150113re.txt"));
    const QStringList lines = platform::decode(readFile(out() + "/150113re.doc"), platform::CodePage::Cp1251).split("\r\n");
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[1], "ДЕМО-БРОКЕР     MC0001     Код клиента : КЛ002");
    // deal 101 belongs to client КЛ001
    EXPECT_FALSE(lines.join("\n").contains("|    101|"));
    EXPECT_TRUE(lines.join("\n").contains("|    102|"));
    Q_UNUSED(doc);
}

TEST_F(CommonReportsE2E, FixedNamesStayInsideTheReportFolder)
{
    // Server values holding path parts go into the names of the two reports with fixed names.
    sql("UPDATE common_rep_rows SET c5 = '../x' WHERE proc = 'b_svid'");
    sql("UPDATE common_rep_rows SET c12 = '/etc/evil\\..\\' WHERE proc = 'reestr'");
    chooseSector(27);
    w->DTP->setDate(QDate(2013, 1, 15));
    w->SetOutput(TOutput::File);
    w->BirSvidClick();
    ASSERT_EQ(w->LastResult(), TRunResult::Written) << errors.join("; ").toStdString();
    w->ReestrClick();
    ASSERT_EQ(w->LastResult(), TRunResult::Written) << errors.join("; ").toStdString();
    // SafeNamePart reduces "../x" to ".x" and the register's value to "etcevil.", so all four
    // files stay in ral_rep.
    EXPECT_EQ(QDir(dir().file("ral_rep")).entryList(QDir::Files, QDir::Name),
              (QStringList{"birsv_.x_150113.doc", "birsv_.x_150113.txt", "reestr_etcevil._150113.doc",
                           "reestr_etcevil._150113.txt"}));
    EXPECT_FALSE(QFile::exists(dir().file("x_150113.doc")));
    EXPECT_TRUE(proposals.isEmpty()); // no dialog
}

TEST(CommonReportNames, ReducedToOneComponent)
{
    struct Case {
        const char *server;
        const char *part;
    };
    // Slashes, backslashes, colons and control characters are removed, and leading dots collapse
    // to one: "../x" and "..\..\x" both give ".x". A name left as ".." or empty becomes "_".
    const Case cases[] = {{"MC0001", "MC0001"}, {"../x", ".x"}, {"..\\..\\x", ".x"}, {"a/b", "ab"}, {"C:\\ral_rep\\", "Cral_rep"}, {"..", "_"}, {"", "_"}, {"a\nb\tc", "abc"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(SafeNamePart(QString::fromUtf8(c.server)), QString::fromUtf8(c.part));
    }
    // A long name is cut to 64 characters.
    EXPECT_EQ(SafeNamePart(QString(100, 'a')).size(), 64);
}

TEST_F(CommonReportsE2E, ServerChecksTheSessionsParticipantAndRights)
{
    // the participant, the sector and the client list must be the session's
    EXPECT_EQ(errorOf("execute procedure part_client_codes( 1)"), 0);
    // errorOf gives 0 when the server accepts the statement: participant 1's client codes are
    // returned, and participant 2's are refused.
    EXPECT_NE(errorOf("execute procedure part_client_codes( 2)"), 0);
    EXPECT_NE(errorOf("execute procedure nod_rep_b_svid_v5 (2, MDY(01,15,2013));"), 0);
    EXPECT_NE(errorOf("execute procedure nod_rep_reestr_v3 (2, MDY(01,15,2013));"), 0);
    EXPECT_NE(errorOf("execute procedure v1_r_no_dil_cl2(2, 0, MDY(01,15,2013), 0, \"\" )"), 0);
    EXPECT_NE(errorOf("execute procedure v1_r_trans_dil_cl2(2, MDY(01,15,2013), 0, 0, \"\")"), 0);
    EXPECT_EQ(errorOf("execute procedure v1_r_all_tr3(2, 0, MDY(01,15,2013))"), 0); // sector 2 is his
    EXPECT_NE(errorOf("execute procedure v1_r_all_tr3(3, 0, MDY(01,15,2013))"), 0); // futures: not these reports
    EXPECT_NE(errorOf("execute procedure v1_r_valrep(16, MDY(01,15,2013))"), 0);    // no right on sector 16
    // the deal register holds only his own deals
    w->DTP->setDate(QDate(2013, 1, 15));
    w->SetOutput(TOutput::File);
    w->RetrTrClick();
    EXPECT_FALSE(QString::fromUtf8(readFile(out() + "/inf150113.txt")).contains("999"));
    // a user without a right of the stock or currency market gets nothing
    logOn("trader3", kTrader3Code);
    EXPECT_NE(errorOf("execute procedure v9_rep_exch_inf(MDY(01,15,2013))"), 0);
    EXPECT_NE(errorOf("execute procedure nod_rep_b_svid_v5 (2, MDY(01,15,2013));"), 0);
}

TEST_F(CommonReportsE2E, Screenshot)
{
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    w->resize(460, 420);
    w->show();
    chooseSector(2);
    w->DBLCB->setCurrentIndex(1);
    w->CodesLCB->setCurrentIndex(1);
    // Gives the window time to paint before it is grabbed.
    QTest::qWait(100);
    EXPECT_TRUE(w->grab().save(shots + "/common_reports.png"));
    // the securities deals report as the printer would get it
    w->DTP->setDate(QDate(2013, 1, 15));
    chooseSector(0);
    reportengine::Document printed;
    // The print hook writes a PDF into the screenshot folder instead of sending the document to a
    // printer, and keeps a copy of the document.
    w->PrintDocument = [&](const reportengine::Document &doc) {
        printed = doc;
        return reportengine::WritePdf(doc, shots + "/trans_on_dil.pdf");
    };
    w->SetOutput(TOutput::Printer);
    w->TransClick();
    EXPECT_EQ(w->LastResult(), TRunResult::Printed);
}
