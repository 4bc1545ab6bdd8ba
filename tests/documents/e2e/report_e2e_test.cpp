// Report against the simulated exchange with the demo PKI: the log-on through
// the crypto gate, the refusals, the tree from the report list, the template
// cache, the parameter page in the window and every output.
#include "documents/Main.h"

#include "documents/ReportList.h"
#include "documents/kwPartFrame.h"
#include "clients/PartClients.h"
#include "clients/DBGridSS.h"
#include "clients/PartClientsDlgs.h"
#include "clients/client_files.h"
#include "platform/dbf_file.h"
#include "platform/files/dbf_writer.h"
#include "documents/kwReportThread.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/dialogs/load_and_check_cert.h"
#include "link/pki/pki_trust.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/crypto_provider.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/startup_abort.h"
#include "link/dialogs/report_shell.h"
#include "reports/RptSession.h"
#include "reports/e2e/rp_script.h"
#include "sim/sim_db.h"
#include "sim/sql_registry.h"
#include "sim/sql_server.h"
#include "support/python.h"
#include "support/date_edits.h"
#include "support/date_way_in.h"
#include "support/file_dialog_answer.h"
#include "support/modal_answer.h"
#include "support/client_ini.h"
#include "support/demo_pki.h"
#include "support/failed_relogin.h"
#include "support/sim_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QClipboard>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPrintPreviewWidget>
#include <QScrollBar>
#include <QSpinBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QSet>
#include <QHostAddress>
#include <QInputDialog>
#include <QTimer>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace documents;
namespace pc = platform::crypto;

namespace {

class ReportE2E : public testsupport::SimFixture {
protected:
    void adjust(sim::SimConfig &cfg) override { cfg.pkiDir = testsupport::demoPki().dir; }
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::demoPki().dir.isEmpty());
        SimFixture::SetUp();
        reports::ClearSession();
        xlink::ResetConfig();
        platform::clearStartupAbort();
        xlink::TCryptoPro::ReleaseSharedHandles();
        pc::setRoots({testsupport::copyContainers(testsupport::demoPki(), work.path()), work.file("stores")});
        const QString ini = testsupport::writeGateClientIni(work.path(), sim(), work.file("logs"));
        quint16 a = testsupport::freeLoopbackPort(), b = testsupport::freeLoopbackPort();
        ASSERT_TRUE(a != 0 && b != 0) << "no loopback port could be claimed";
        while (b == a)
            b = testsupport::freeLoopbackPort();
        sqlPort = std::min(a, b);
        rptPort = std::max(a, b);
        platform::IniFile f(ini);
        (void)f.writeInteger("Services", "SQLPort", sqlPort);
        (void)f.writeInteger("Services", "RPTPort", rptPort);
        QFile root(testsupport::demoPki().rootCer());
        ASSERT_TRUE(root.open(QIODevice::ReadOnly));
        pki.WebPort = sim().port(sim::SimCore::Service::Web);
        pki.RootPins = {xlink::Sha256Fingerprint(root.readAll())};
        pki.WorkFolder = work.file("docs");
        QDir().mkpath(work.file("print"));
        QDir().mkpath(work.file("out"));
        qputenv("TARVO_PRINT_PDF_DIR", work.file("print").toUtf8());
        saved = platform::formatSettings();
    }
    void TearDown() override
    {
        w.reset();
        script.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SimFixture::TearDown();
        xlink::TCryptoPro::ReleaseSharedHandles();
        pc::forgetAllKeys();
        pc::setRoots(pc::defaultRoots());
        reports::ClearSession();
        xlink::ResetConfig();
        platform::clearStartupAbort();
        platform::formatSettings() = saved;
        qunsetenv("TARVO_PRINT_PDF_DIR");
    }
    void makeWindow()
    {
        w = std::make_unique<TfrmMain>();
        w->ProgramDir = work.path();
        w->WorkDir = work.path();
        w->CacheRoot = work.file("cache");
        w->OnTerminate = [] {};
        w->Clock = [] { return QDateTime(QDate(2026, 12, 13), QTime(20, 32, 10)); };
        w->AskSaveFile = [this](const QString &title, const QString &folder, const QString &name, const QString &) {
            asked << title + "|" + folder + "|" + name;
            return asked.size() == cancelAt ? QString() : work.file("out/" + name);
        };
        w->MakePkiUpdater = [this](xlink::TCryptoPro *cp) -> std::unique_ptr<xlink::PkiPartUpdater> {
            return std::make_unique<xlink::WebPkiPartUpdater>(cp, QStringLiteral("/opt/tarvo/Report"), pki);
        };
        script = std::make_unique<rptest::RpScript>();
        w->resize(1100, 700);
        w->show();
    }
    void simSql(const QString &text)
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, {});
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    QString seen() const { return script->boxes.join(" | "); }
    // True as soon as cond holds (a state the run only passes through
    // counts: it is not asked again).
    bool waitFor(const std::function<bool()> &cond, int ms = 10000) { return QTest::qWaitFor(cond, ms); }
    QTreeWidgetItem *node(int id)
    {
        for (QTreeWidgetItemIterator it(w->ElTree); *it; ++it)
            if (NodeReportId(*it) == id)
                return *it;
        return nullptr;
    }
    // Selects a report and waits until its page waits for an answer.
    void select(int id)
    {
        QTreeWidgetItem *n = node(id);
        ASSERT_NE(n, nullptr);
        // the report's own page: the earlier one goes when the template is loaded again
        QPointer<QWidget> before = page();
        w->ElTree->setCurrentItem(n);
        ASSERT_TRUE(waitFor([&] {
            return w->ReportThread->ReportID() == id && before.isNull() && page() && page()->isVisible() &&
                   w->ReportThread->DialogWaiting();
        })) << seen().toStdString();
    }
    QWidget *page() const { return w->GBDialog->findChild<QWidget *>("DialogPage1"); }
    // The date a run last took from the page for a variable of the report.
    std::string ranFor(const char *variable) const
    {
        return w->frxReport.Variable(QString::fromLatin1(variable)).toDate().toString("dd.MM.yyyy").toStdString();
    }
    void press(const char *button) { w->findChild<QToolButton *>(button)->click(); }
    // Presses an output button and waits for the output and the page's return.
    QString output(const char *button, int type)
    {
        QSignalSpy done(w.get(), &TfrmMain::outputDone);
        press(button);
        EXPECT_TRUE(waitFor([&] { return done.count() > 0; })) << button << " " << seen().toStdString();
        if (done.isEmpty())
            return {};
        EXPECT_EQ(done[0][0].toInt(), type);
        return done[0][1].toString();
    }
    void loggedIn()
    {
        makeWindow();
        ASSERT_TRUE(w->StartUp()) << seen().toStdString();
        ASSERT_TRUE(w->LoggedIn());
    }

    testsupport::TempDir work;
    xlink::PkiSettings pki;
    quint16 sqlPort = 0, rptPort = 0;
    std::unique_ptr<TfrmMain> w;
    std::unique_ptr<rptest::RpScript> script;
    platform::FormatSettings saved;
    QStringList asked;
    int cancelAt = 0; // the save dialog that is cancelled (1 = the first)
};

} // namespace

TEST_F(ReportE2E, LogsInThroughTheGateAndShowsTheTreeOfTheList)
{
    loggedIn();
    EXPECT_EQ(w->UserID, 101);
    EXPECT_EQ(w->PartID, 1);
    EXPECT_EQ(w->windowTitle(), "LURA v.11.1  -  ДЕМО-БРОКЕР   [Иванов И. И.] ");
    EXPECT_EQ(w->MaklerInitials, "И.И. Иванов");
    EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Соединение установлено");
    EXPECT_EQ(w->StatusPanel[1]->text(), " Торговый сервер: Соединение установлено");
    EXPECT_EQ(w->GateRemoteList(), "127.0.0.2");
    EXPECT_EQ(w->DODConnectionRPT->Address, "127.0.0.1");
    EXPECT_TRUE(w->ClientPageAllowed); // a stock-market right and the trade server
    EXPECT_FALSE(w->PageControl->isTabVisible(1));
    EXPECT_FALSE(w->PageControl->isTabEnabled(1)); // hidden: no key selects it
    QStringList top;
    for (int i = 0; i < w->ElTree->topLevelItemCount(); ++i)
        top << w->ElTree->topLevelItem(i)->text(0);
    EXPECT_EQ(top, (QStringList{"Excel", "Документы XML", "Служебные", "Справка о сессии", "Фондовый рынок"}));
    ASSERT_NE(node(1), nullptr);
    EXPECT_EQ(node(1)->parent()->text(0), "Торговая секция");
    EXPECT_EQ(node(1)->parent()->parent()->text(0), "Фондовый рынок");
    EXPECT_EQ(node(2)->parent()->text(0), "Фондовый рынок");
    // the cache folder is the user's own
    EXPECT_EQ(QFileInfo(w->TemplateFolder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // Report.ini gets the five keys on close
    w->close();
    platform::IniFile ini(work.file("Report.ini"));
    EXPECT_EQ(ini.readString("Pathes", "ReportsPath"), QDir::homePath() + "/ral_rep/");
    EXPECT_EQ(ini.readString("Pathes", "PartClientsDbfFile"), QDir::homePath() + "/ral_rep/clients.dbf");
    EXPECT_EQ(ini.readSection("Pathes").size(), 5);
    EXPECT_EQ(ini.readInteger("frmMain", "Width", 0), 1100);
    EXPECT_GE(ini.readInteger("ElTree", "Width", 0), 220);
}

TEST_F(ReportE2E, RefusalsShowTheirTextsAndEndAfterThreeOrAtOnceForAnOldVersion)
{
    struct Case {
        const char *why;
        QString sql;
        QString user;
        QString text;
        int attempts;
    } cases[] = {
        {"wrong password", "", "", "Неверный пароль !", 3},
        {"unknown user", "", "nobody", "Попытка несанкционированного входа в систему !", 3},
        {"suspended", "UPDATE traders SET blocked = 1 WHERE trader_id = 101", "", "Вы отстранены от торгов !", 3},
        {"participant blocked", "UPDATE participants SET blocked = 1 WHERE part_id = 1", "",
         "Участник торгов заблокирован ! Обратитесь к администратору.", 3},
        {"participant blocked by the administrator", "UPDATE participants SET blocked = 2 WHERE part_id = 1", "",
         "Участник торгов заблокирован ! Обратитесь к администратору.", 3},
        {"power of attorney blocked", "INSERT INTO rpt_proxies(trader_id, blocked) VALUES (101, 1)", "",
         "Ваша доверенность заблокирована ! Обратитесь к маклеру", 3},
        {"power of attorney expired", "INSERT INTO rpt_proxies(trader_id, valid_till) VALUES (101, '2020-01-31')", "",
         "Срок доверенности истек !", 3},
        {"old version", "UPDATE rpt_settings SET min_version = 20017", "",
         "Ваша версия программы устарела ! Сделайте обновление", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.sql.isEmpty())
            simSql(c.sql);
        makeWindow();
        if (!c.user.isEmpty())
            script->user = c.user;
        if (QString(c.why) == "wrong password")
            script->defaultPassword = "wrong";
        EXPECT_FALSE(w->StartUp());
        EXPECT_TRUE(w->Terminated());
        EXPECT_EQ(script->loginShown, c.attempts);
        EXPECT_EQ(script->boxes.count(c.text), c.attempts) << seen().toStdString();
        w.reset();
        script.reset();
        simSql("UPDATE traders SET blocked = 0");
        simSql("UPDATE participants SET blocked = 0");
        simSql("UPDATE rpt_settings SET min_version = 20016");
        simSql("DELETE FROM rpt_proxies");
        reports::ClearSession();
        platform::clearStartupAbort();
    }
}

TEST_F(ReportE2E, AValidPowerOfAttorneyLetsTheUserIn)
{
    simSql("INSERT INTO rpt_proxies(trader_id, blocked, valid_till) VALUES (101, 0, '2999-12-31')");
    loggedIn();
    EXPECT_EQ(w->UserID, 101);
}

TEST_F(ReportE2E, ARelayPortHeldElsewhereEndsTheLogOnWithTheSettingThatSetsIt)
{
    // another program listens on the report relay's port
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress(QStringLiteral("127.0.0.1")), rptPort));
    makeWindow();
    EXPECT_FALSE(w->StartUp());
    EXPECT_TRUE(w->Terminated());
    EXPECT_FALSE(other.hasPendingConnections());
    const QString box = script->boxes.filter(QStringLiteral("порт")).value(0);
    for (const QString &part : {QStringLiteral("127.0.0.1:%1 ([Services] RPTPort)").arg(rptPort),
                                QStringLiteral("заняты"), QStringLiteral("ключом RPTPort секции")})
        EXPECT_TRUE(box.contains(part)) << part.toStdString() << " not in: " << seen().toStdString();
}

TEST_F(ReportE2E, AUserWhoAlreadyWorksIsTurnedAway)
{
    // another program holds trader1's report session on the exchange
    xlink::TZAQConnection other;
    other.Address = "127.0.0.2";
    other.Port = sim().port(sim::SimCore::Service::Report);
    other.TimeOut = 5000;
    other.SetActive(true);
    {
        xlink::TZAQQuery q;
        q.SetDODConnection(&other);
        q.DontUseDefaultConnection = true;
        q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData;
        q.SetSQL(QString::fromLatin1(xlink::kUserOnSql));
        q.ParamByName("lg").SetAsString("trader1");
        q.ParamByName("psw").SetAsString("FD3C6E892D67");
        q.ParamByName("ipd").SetAsString("");
        q.ParamByName("_vrs").SetAsInteger(xlink::kReportVersion);
        q.Open();
        ASSERT_EQ(q.Field(0)->AsInteger(), 101);
    }
    makeWindow();
    EXPECT_FALSE(w->StartUp());
    EXPECT_TRUE(w->Terminated());
    EXPECT_EQ(script->loginShown, 3);
    EXPECT_EQ(script->boxes.count("Пользователь с таким именем уже работает. Обратитесь к администратору"), 3)
        << seen().toStdString();
    EXPECT_FALSE(w->LoggedIn());
}

TEST_F(ReportE2E, TradeServerDownStillLogsInWithTheClientPageDisabled)
{
    // a socket holds the local trading port without listening: the relay
    // cannot take it and a connection there is refused
    QTcpSocket blocker;
    ASSERT_TRUE(blocker.bind(QHostAddress(QStringLiteral("127.0.0.1")), sqlPort, QAbstractSocket::DontShareAddress));
    loggedIn();
    EXPECT_FALSE(w->TradeServerConnected);
    EXPECT_EQ(w->StatusPanel[1]->text(), " Торговый сервер: Не доступен");
    EXPECT_TRUE(script->boxes.contains("Не удалось установить соединение с торговым сервером."));
    EXPECT_FALSE(w->ClientPageAllowed);
    w->ShowClientPage(true);
    EXPECT_FALSE(w->PageControl->isTabEnabled(1));
    EXPECT_GT(w->ElTree->topLevelItemCount(), 0);
}

TEST_F(ReportE2E, PageInTheWindowThenPrintPreviewDbfAndText)
{
    loggedIn();
    // a group node hides the panel and changes no action
    w->ElTree->setCurrentItem(w->ElTree->topLevelItem(2));
    QTest::qWait(300);
    EXPECT_FALSE(w->PDialog->isVisible());
    select(1);
    EXPECT_TRUE(w->PDialog->isVisible());
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->parentWidget(), w->GBDialog);
    EXPECT_TRUE(w->PrintReport->isEnabled());
    EXPECT_TRUE(w->DBFFile->isEnabled());
    EXPECT_TRUE(w->findChild<QToolButton *>("ToolButton1")->isVisible());
    EXPECT_FALSE(w->ReportToXMLButton->isVisible());
    // the template came from the exchange into the cache
    EXPECT_TRUE(QFile::exists(w->TemplateFolder + "deals_day.fr3"));
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    // TARVO_SCREENSHOT names PNGs to keep: the page (".page.png") and the preview
    const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTest::qWait(200);
        w->grab().save(shot + ".page.png");
    }

    // print: no dialog, a PDF from the PDF printer, and the page comes back
    const QString pdf = output("TBPrint", output_type::Printer);
    EXPECT_TRUE(pdf.endsWith(".pdf")) << pdf.toStdString();
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    if (!shot.isEmpty())
        QFile::copy(pdf, shot + ".pdf");
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();

    // preview with data: the page gives way to the preview until it is closed
    output("TBPreview", output_type::Preview);
    EXPECT_TRUE(w->PreviewForm->isVisible());
    EXPECT_FALSE(w->PDialog->isVisible());
    if (!shot.isEmpty()) {
        QTest::qWait(300);
        w->grab().save(shot);
    }
    w->findChild<QAction *>("PreviewClose")->trigger();
    EXPECT_TRUE(w->PDialog->isVisible());
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    // DBF: the server's layout, the proposed name, dBase IV with CP866
    const QString dbf = output("TBDbfFile", output_type::Dbf);
    const QString day = QDate::currentDate().toString("ddMMyy");
    EXPECT_EQ(QFileInfo(dbf).fileName(), "rep" + day + ".dbf");
    EXPECT_TRUE(asked.last().startsWith("Выбор dbf файла для сохранения отчета|")) << asked.join("\n").toStdString();
    QFile f(dbf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 32);
    EXPECT_EQ(quint8(bytes[29]), 0x26);
    EXPECT_TRUE(bytes.contains(platform::toCp866("Газпром ао")));
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    // text: tab-separated, Windows-1251, the clock's name
    const QString csv = output("ToolButton1", output_type::Text);
    EXPECT_EQ(QFileInfo(csv).fileName(), "deals_day_" + day + "-13122026-2032.csv");
    QFile c(csv);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    const QString text = platform::fromCp1251(c.readAll());
    EXPECT_TRUE(text.contains("GAZP\tГазпром ао\t100\t16 250.00")) << text.toStdString();
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    // preview of a day without data: nothing shows and the page is back at once
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate(2001, 1, 1));
    output("TBPreview", output_type::Preview);
    EXPECT_FALSE(w->PreviewForm->isVisible());
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
}

// A report date typed by keys with a year of two digits over a date of
// another year is the day the report asks for: the year ending in them
// nearest to the date shown. A click on "DBF" ends the typing (the button
// takes no keyboard), and the table the exchange's rows fill is the day's.
// (Before, the picker's own year stayed.)
TEST_F(ReportE2E, AReportDateTypedWithATwoDigitYearIsTheDayAskedFor)
{
    loggedIn();
    select(1);
    auto *date = page()->findChild<QDateEdit *>("DateEdit1");
    ASSERT_NE(date, nullptr);
    const QDate today = QDate::currentDate();
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return w->isActiveWindow(); }));
    date->setFocus(); // on the day
    QTest::keyClicks(date, QStringLiteral("15.02.2013"));
    ASSERT_EQ(date->date(), QDate(2013, 2, 15));
    // back to the day, then the day, the month and two digits of the year
    QTest::keyClick(date, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(date, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClicks(date, today.toString(QStringLiteral("dd.MM.yy")));
    EXPECT_EQ(date->text(), today.toString(QStringLiteral("dd.MM.yy")));
    QSignalSpy done(w.get(), &TfrmMain::outputDone);
    QTest::mouseClick(w->findChild<QToolButton *>("TBDbfFile"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return done.count() > 0; })) << seen().toStdString();
    EXPECT_EQ(date->date(), today);
    const QString dbf = done[0][1].toString();
    EXPECT_EQ(QFileInfo(dbf).fileName(), "rep" + today.toString("ddMMyy") + ".dbf");
    QFile f(dbf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains(platform::toCp866("Газпром ао")));
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
}

TEST_F(ReportE2E, ReselectingKeepsTheFourVariablesAndSelectionWaitsForTheTimer)
{
    loggedIn();
    select(1);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    page()->findChild<QComboBox *>("ModeBox")->setCurrentText("A");
    const QString pdf = output("TBPrint", output_type::Printer);
    EXPECT_FALSE(pdf.isEmpty());
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
    EXPECT_EQ(w->ModeID, "A"); // the value the run used, saved when the page came back
    // quick moves: only the report that stays selected for 200 ms loads
    w->ElTree->setCurrentItem(node(3));
    w->ElTree->setCurrentItem(node(1));
    QTest::qWait(100);
    EXPECT_EQ(w->ReportThread->ReportID(), 1); // not yet reselected: 3 never loaded
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting() && page() && page()->isVisible(); }));
    EXPECT_EQ(w->ModeID, "A");
    EXPECT_EQ(page()->findChild<QComboBox *>("ModeBox")->currentText(), "A");
    EXPECT_EQ(page()->findChild<QDateEdit *>("DateEdit1")->date(), QDate::currentDate());

    // another report's own variable is kept across its outputs but not across a reselection
    select(3);
    page()->findChild<QLineEdit *>("RowsEdit")->setText("7");
    output("TBPrint", output_type::Printer);
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting() && page() && page()->isVisible(); }));
    EXPECT_EQ(page()->findChild<QLineEdit *>("RowsEdit")->text(), "7");
    select(1);
    select(3);
    ASSERT_TRUE(waitFor([&] { return page() && page()->isVisible(); }));
    EXPECT_EQ(page()->findChild<QLineEdit *>("RowsEdit")->text(), "500");
}

TEST_F(ReportE2E, ThreeChosenParticipantsGiveThreePrintsAndTheListEmpties)
{
    loggedIn();
    select(2);
    ASSERT_TRUE(w->PBottom->isVisible());
    ASSERT_NE(w->PartFrame, nullptr);
    EXPECT_EQ(w->PartFrame->LeftLB->count(), 3);
    EXPECT_EQ(w->PartFrame->LeftLB->item(0)->text(), "ДЕМО-БРОКЕР (MC0001) ");
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    // nobody chosen: no output starts
    QSignalSpy done(w.get(), &TfrmMain::outputDone);
    press("TBPrint");
    QTest::qWait(300);
    EXPECT_EQ(done.count(), 0);
    w->PartFrame->MoveToRightAll->trigger();
    press("TBPrint");
    ASSERT_TRUE(waitFor([&] { return done.count() == 3; })) << seen().toStdString();
    for (const auto &args : done)
        EXPECT_TRUE(QFile::exists(args[1].toString()));
    EXPECT_EQ(w->PartFrame->RightLB->count(), 0);
    EXPECT_EQ(w->PartFrame->LeftLB->count(), 3);
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
    QTest::qWait(200);
    EXPECT_EQ(done.count(), 3);
}

// "Обороты участника" prints its amounts and their sum with the mask of the
// demo templates' amount columns: a point before the decimals, a blank
// between thousands.
TEST_F(ReportE2E, TheParticipantsTurnoverPrintsItsAmountsAndTheirSumMasked)
{
    loggedIn();
    select(2);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    ASSERT_EQ(w->PartFrame->LeftLB->item(0)->text(), "ДЕМО-БРОКЕР (MC0001) ");
    w->PartFrame->LeftLB->item(0)->setSelected(true);
    w->PartFrame->MoveToRight->trigger();
    ASSERT_EQ(w->PartFrame->ChosenCount(), 1);
    output("TBPreview", output_type::Preview);
    ASSERT_TRUE(w->PreviewForm->isVisible()) << seen().toStdString();
    const reportengine::Document &doc = w->frxReport.Prepared();
    if (const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT"); !shot.isEmpty())
        (void)reportengine::WritePdf(doc, shot + ".turnover.pdf");
    QStringList printed;
    for (const QByteArray &line : reportengine::BandDump(doc).split('\n'))
        if (line.startsWith("1\tDetail\t") || line.startsWith("1\tSummary\t"))
            printed << QString::fromUtf8(line.mid(2));
    EXPECT_EQ(printed.join("\n").toStdString(), "Detail\tF1\tGAZP\nDetail\tF2\t100\nDetail\tF3\t16 250.00\n"
                                                "Detail\tF1\tLKOH\nDetail\tF2\t3\nDetail\tF3\t21 315.00\n"
                                                "Detail\tF1\tSBER\nDetail\tF2\t50\nDetail\tF3\t14 265.50\n"
                                                "Summary\tS0\tИтого\nSummary\tS1\t51 830.50");
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
    w->findChild<QAction *>("PreviewClose")->trigger();
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
}

TEST_F(ReportE2E, AnotherParticipantCannotReadTheMakersDataOrPlantAFileOutsideTheCache)
{
    // trader3 (participant 2) asks for participant 1's turnover: the exchange refuses
    makeWindow();
    script->user = script->container = "trader3";
    script->defaultPassword = "secret3";
    script->pin = testsupport::DemoPki::pin("trader3");
    simSql("UPDATE doc_reports SET file = '../../evil.fr3' WHERE report_id = 3");
    ASSERT_TRUE(w->StartUp()) << seen().toStdString();
    EXPECT_EQ(w->PartID, 2);
    xlink::TZAQQuery q;
    q.SetDODConnection(w->DODConnectionRPT);
    q.SetSQL("select part_id, issue_code, qty, amount from doc_turnover\nwhere trade_date = :d and part_id = :p "
             "order by issue_code");
    q.ParamByName("d").SetAsDate(QDate::currentDate());
    q.ParamByName("p").SetAsInteger(1);
    EXPECT_THROW(q.Open(), xlink::EZAQException);
    // the picker's list is the exchange's own
    TPartFrame frame;
    frame.Connection = w->DODConnectionRPT;
    EXPECT_THROW(frame.FillParticipants(1), xlink::EZAQException);
    // a template name with a path gets no file name and writes nothing
    EXPECT_TRUE(w->EnsureTemplate(3).isEmpty());
    EXPECT_FALSE(QFile::exists(work.file("evil.fr3")));
    EXPECT_FALSE(QFile::exists(w->CacheRoot + "/evil.fr3"));
}

TEST_F(ReportE2E, ClosingWhileAPageWaitsEndsTheThread)
{
    loggedIn();
    select(3);
    QElapsedTimer t;
    t.start();
    w->close();
    EXPECT_EQ(w->ReportThread, nullptr);
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(ReportE2E, GzipTemplateWithExecSqlMarksTheRunUnderTheSessionsUser)
{
    loggedIn();
    select(4);
    output("TBPrint", output_type::Printer);
    int runs = 0;
    sim().runOnSimThread([&] {
        auto r = sim().db().query("SELECT count(*) FROM doc_runs WHERE trader_id = 101 AND report_id = 4", {});
        ASSERT_TRUE(r.ok());
        runs = r.value()[0][0].toInt();
    });
    EXPECT_EQ(runs, 1);
    // the cached copy is the compressed file the exchange sent
    QFile cached(w->TemplateFolder + "session_note.fr3");
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(quint8(cached.read(2).at(1)), 0x8b);
}

// The reconnect question waits for its answer however long it takes: the
// program does not end by itself; "Нет" ends it.
TEST_F(ReportE2E, ALostExchangeAsksToReconnectAndWaitsForTheAnswer)
{
    loggedIn();
    sim().stop();
    // the question runs its own loop: watch it from a timer, and after a
    // while with it unanswered, answer "Нет"
    bool stillAsking = false;
    QElapsedTimer seen;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != "ReconnectQuestion")
            return;
        if (!seen.isValid())
            seen.start();
        if (seen.elapsed() < 1500)
            return;
        watch.stop();
        stillAsking = box->isVisible() && !w->Terminated();
        EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Не доступен");
        EXPECT_EQ(w->StatusPanel[1]->text(), " Торговый сервер: Не доступен");
        box->findChild<QAbstractButton *>("buttonNo")->click();
    });
    watch.start();
    // the selection fetches the template: the broken link asks
    w->ElTree->setCurrentItem(node(1));
    ASSERT_TRUE(waitFor([&] { return w->Terminated(); }, 30000)) << this->seen().toStdString();
    EXPECT_TRUE(stillAsking);
    EXPECT_EQ(script->boxes, QStringList{"Разрыв соединения с сервером. Восстановить соединение ?"});
}

// After the exchange's server restarts, the relay's new session knows no
// user: the program identifies the user on it again before the report's
// statements run, and the reports run once more without a question.
TEST_F(ReportE2E, ARestartedExchangeIdentifiesTheUserAgainWithoutAQuestion)
{
    loggedIn();
    select(1);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    output("TBPrint", output_type::Printer);
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    sim::SimConfig cfg = sim().config();
    cfg.tradePort = sim().port(sim::SimCore::Service::Trade);
    cfg.sqlPort = sim().port(sim::SimCore::Service::Sql);
    cfg.reportPort = sim().port(sim::SimCore::Service::Report);
    cfg.gateTradePort = sim().port(sim::SimCore::Service::GateTrade);
    cfg.gateSqlPort = sim().port(sim::SimCore::Service::GateSql);
    cfg.gateReportPort = sim().port(sim::SimCore::Service::GateReport);
    cfg.webPort = sim().port(sim::SimCore::Service::Web);
    cfg.updatePort = sim().port(sim::SimCore::Service::Update);
    sim().stop();
    sim::SimCore restarted(cfg);
    auto st = restarted.start();
    ASSERT_TRUE(st.ok()) << st.error().text.toStdString();

    script->reconnectNoBeyond = true; // a question would wait for its answer
    const QString pdf = output("TBPrint", output_type::Printer);
    EXPECT_GT(QFileInfo(pdf).size(), 0) << seen().toStdString();
    select(4);
    output("TBPrint", output_type::Printer);
    EXPECT_EQ(script->reconnectSeen, 0);
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
    EXPECT_FALSE(w->Terminated());
    restarted.stop();
}

namespace {

// A new log-in after "Да" that fails ends the program after its reason.
class ReportFailedReloginE2E : public ReportE2E, public ::testing::WithParamInterface<testsupport::FailedRelogin> {};

TEST_P(ReportFailedReloginE2E, EndsTheProgramAfterItsReason)
{
    const testsupport::FailedRelogin &c = GetParam();
    loggedIn();
    script->reconnectYes = 1;
    testsupport::BreakForRelogin(c, sim());
    w->ElTree->setCurrentItem(node(1));
    ASSERT_TRUE(waitFor([&] { return w->Terminated(); }, 20000)) << seen().toStdString();
    EXPECT_EQ(script->reconnectSeen, 1);
    EXPECT_EQ(script->boxes, testsupport::FailedReloginBoxes(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportFailedReloginE2E, ::testing::ValuesIn(testsupport::kFailedRelogins),
                         testsupport::FailedReloginName);

// The exchange's gate ends a relay session that sends nothing for two seconds.
class ReportIdleRelayE2E : public ReportE2E {
protected:
    static constexpr int kIdleSeconds = 2;
    void adjust(sim::SimConfig &cfg) override
    {
        ReportE2E::adjust(cfg);
        cfg.gateIdleSeconds = kIdleSeconds;
    }
    // The sessions open now on the exchange's report or trade server.
    int sessions(sim::SimCore::Service service)
    {
        int n = -1;
        sim().runOnSimThread([&] {
            if (sim::SqlServer *s = sim::SqlServer::listeningOn(sim().port(service)))
                n = s->connectionCount();
        });
        return n;
    }
    // Waits past the idle limit: the exchange has ended both relay sessions.
    void idleSpell()
    {
        QTest::qWait(kIdleSeconds * 1000 + 600);
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return sessions(sim::SimCore::Service::Report) == 0 && sessions(sim::SimCore::Service::Sql) == 0;
            },
            5000))
            << "the exchange kept an idle relay session";
    }
};

} // namespace

// After an idle spell a report prints and the client page reads the trade
// server, each on a new session on which the user was identified again: no
// reconnect question, no error.
TEST_F(ReportIdleRelayE2E, AReportAndTheClientPageRunAfterTheExchangeEndedTheIdleSessions)
{
    loggedIn();
    script->reconnectNoBeyond = true; // a question would wait for its answer
    idleSpell();
    ASSERT_NO_FATAL_FAILURE(select(1));
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    const QString pdf = output("TBPrint", output_type::Printer);
    ASSERT_GT(QFileInfo(pdf).size(), 0) << seen().toStdString();
    // TARVO_SCREENSHOT_DIR names a folder to keep pictures of the window
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        output("TBPreview", output_type::Preview);
        QTest::qWait(300);
        EXPECT_TRUE(w->grab().save(shots + "/Report_after_idle.png"));
        w->findChild<QAction *>("PreviewClose")->trigger();
        ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
    }

    idleSpell();
    w->ShowClientPage(true);
    w->PageControl->setCurrentIndex(1);
    auto *grid = w->findChild<QTableView *>("ClientsGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(script->reconnectSeen, 0);
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
    EXPECT_FALSE(w->Terminated());
}

namespace {

QString readCp1251(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? platform::fromCp1251(f.readAll()) : QString();
}

QString readXml(const QString &path)
{
    QProcess py;
    py.start(testsupport::python3(), {QString::fromLocal8Bit(qgetenv("TARVO_SOURCE_DIR")) + "/tests/documents/read_xml.py", path});
    // no wait of its own: a busy machine slows the reader, the test's timeout bounds it
    if (!py.waitForFinished(-1) || py.exitCode() != 0)
        return "error: " + QString::fromUtf8(py.readAllStandardError());
    return QString::fromUtf8(py.readAllStandardOutput());
}

// Pixels of the find mark's yellow ground in sight in the preview.
int markedPixels(QGraphicsView *view)
{
    const QImage shot = view->viewport()->grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += c.red() > 235 && c.green() > 215 && c.green() < 250 && c.blue() < 120;
        }
    return n;
}

// Answers every box without showing it: Yes to a question, OK otherwise.
struct BoxAnswers {
    QStringList texts;
    BoxAnswers()
    {
        m_old = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            texts << r.caption + ": " + r.text;
            return r.buttons == platform::BoxButtons::YesNo ? platform::BoxButton::Yes : platform::BoxButton::Ok;
        });
    }
    ~BoxAnswers() { platform::setMessageBoxHook(m_old); }

private:
    platform::MessageBoxHook m_old;
};

} // namespace

TEST_F(ReportE2E, TreasuryRegisterGivesTwoNumberedDocumentsAndASecondCancelGivesOne)
{
    BoxAnswers boxes;
    loggedIn();
    w->Paths.ReportsPathKaznaXML = work.file("kazna/");
    select(5);
    EXPECT_TRUE(w->ReportToXMLButton->isVisible());
    EXPECT_FALSE(w->ReportToXLSButton->isVisible());
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    output("ReportToXMLButton", output_type::TreasuryXml);
    const QString day = QDate::currentDate().toString("ddMMyy");
    const QString demand = work.file("out/Отобранные_заявки_" + day + ".xml");
    const QString offers = work.file("out/Предоферты_" + day + ".xml");
    EXPECT_EQ(w->OutputFiles, (QStringList{demand, offers}));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], "Выбор файла для сохранения отчета в виде XML|" + work.file("kazna/") + "|Отобранные_заявки_" +
                            day + ".xml");
    EXPECT_EQ(asked[1], "Выбор файла для сохранения отчета в виде XML|" + work.file("kazna/") + "|Предоферты_" + day +
                            ".xml");
    EXPECT_TRUE(QDir(work.file("kazna")).exists());
    EXPECT_EQ(w->StatusPanel[2]->text(), "Выгружен XML файл Предоферты_" + day + ".xml");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
    // the exchange's own participant sees both rows; the names come escaped
    const QString text = readCp1251(demand);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<?xml-stylesheet type=\"text/xsl\" "
                                "href=\"tarvo_doc_30.xsl\"?>\r\n"));
    EXPECT_TRUE(text.contains("doc_time=\"20:32:10\" doc_name=\"Отобранные_заявки_" + day +
                              ".xml\" sender_doc_id =\"1\"/>"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<addressee_info id=\"TARVO01\" name=\"Биржа &quot;ТАРВО&quot; &amp; Ко\"/>"));
    EXPECT_TRUE(text.contains("records=\"2\""));
    EXPECT_TRUE(text.contains("<demand participant_code=\"MC0001\" participant_name=\"ООО &quot;Ромашка &amp; "
                              "Ко&quot;\" price=\"99.5\" quant=\"1000\""))
        << text.toStdString();
    EXPECT_TRUE(text.contains("selection_time=\"11:05:07\" tarvo_record_id =\"501\"/>"));
    EXPECT_TRUE(readXml(demand).startsWith("TARVO_DOC list_of_demand 1\n")) << readXml(demand).toStdString();
    EXPECT_TRUE(readXml(offers).contains("list list_of_premonitory records=2 items=2")) << readXml(offers).toStdString();
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    // the second dialog cancelled: one file, and the cancelled list takes no number
    QFile::remove(demand);
    QFile::remove(offers);
    asked.clear();
    cancelAt = 2;
    output("ReportToXMLButton", output_type::TreasuryXml);
    EXPECT_TRUE(QFile::exists(demand));
    EXPECT_FALSE(QFile::exists(offers));
    EXPECT_TRUE(readCp1251(demand).contains("sender_doc_id =\"2\""));
    int premonitory = 0;
    sim().runOnSimThread([&] {
        auto r = sim().db().query("SELECT last_id FROM doc_docids WHERE doctype = 'list_of_premonitory'", {});
        ASSERT_TRUE(r.ok());
        premonitory = r.value()[0][0].toInt();
    });
    EXPECT_EQ(premonitory, 1);
}

TEST_F(ReportE2E, ARefusedNumberIsMinusOneAndAnEmptyRegisterAnsweredYesHasNoItems)
{
    BoxAnswers boxes;
    loggedIn();
    w->Paths.ReportsPathKaznaXML = work.file("kazna/");
    w->Paths.ReportsPathPfrXML = work.file("pfr/");
    simSql("INSERT INTO doc_docids(doctype, trader_id, refused) VALUES ('list_of_preliminary', 101, 1)");
    select(6);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    output("ReportToXMLButton", output_type::TreasuryXml);
    const QString day = QDate::currentDate().toString("ddMMyy");
    const QString orders = work.file("out/Заявки_" + day + ".xml");
    EXPECT_EQ(boxes.texts, QStringList{"Ошибка: Не возможно создать Номер Документа XML !list_of_preliminary"});
    const QString text = readCp1251(orders);
    EXPECT_TRUE(text.contains("sender_doc_id =\"-1\"/>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<preliminary participant_code=\"MC0001\" participant_name=\"ЗАО &quot;Альфа&quot; "
                              "&amp; Бета\" price=\"101.25\" quant=\"5000\""))
        << text.toStdString();
    EXPECT_TRUE(text.contains("select_date=\"2026-12-13\""));
    EXPECT_TRUE(readXml(orders).startsWith("TARVO_DOC list_of_preliminary -1\n"));
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    // the pension fund's register of an instrument without rows, answered Yes
    boxes.texts.clear();
    select(7);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    page()->findChild<QLineEdit *>("IsinEdit")->setText("XS0000000001");
    output("ReportToXMLButton", output_type::PensionFundXml);
    EXPECT_EQ(boxes.texts, QStringList{"Подтверждение: По выбранному Вами инструменту-XS0000000001- отобранных заявок "
                                       "нет.\n\rПроизводить вывод нулевого файла?"});
    ASSERT_EQ(w->OutputFiles.size(), 2);
    const QString empty = readCp1251(w->OutputFiles[0]);
    EXPECT_TRUE(empty.contains("href=\"tarvo_doc_40.xsl\"")) << empty.toStdString();
    EXPECT_TRUE(empty.contains("doc_ver=\"4.1\""));
    EXPECT_TRUE(empty.contains("<list_of_demand finstr=\"XS0000000001\" records=\"0\" select_date=\"" +
                               QDate::currentDate().toString("yyyy-MM-dd") + "\" executor_phone"))
        << empty.toStdString();
    EXPECT_FALSE(empty.contains("<demand "));
    EXPECT_TRUE(readXml(w->OutputFiles[1]).contains("list list_of_premonitory records=0 items=0"));
    // the folder of its kind was made
    EXPECT_TRUE(QDir(work.file("pfr")).exists());
}

TEST_F(ReportE2E, AFolderThatCannotBeMadeWritesNothingAndTakesNoNumber)
{
    BoxAnswers boxes;
    loggedIn();
    // a file stands where a level of the folder should be
    (void)work.write("blocker", "a file");
    w->Paths.ReportsPathKaznaXML = work.file("blocker/kazna/");
    select(6);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    QSignalSpy failed(w.get(), &TfrmMain::outputDone);
    press("ReportToXMLButton");
    ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty(); }));
    EXPECT_EQ(boxes.texts, QStringList{"Ошибка: Cannot create " + work.file("blocker/kazna/")});
    EXPECT_TRUE(asked.isEmpty()); // told before any save dialog
    EXPECT_TRUE(QDir(work.file("out")).entryList(QDir::Files).isEmpty());
    int numbers = -1;
    sim().runOnSimThread([&] {
        auto r = sim().db().query("SELECT count(*) FROM doc_docids", {});
        ASSERT_TRUE(r.ok());
        numbers = r.value()[0][0].toInt();
    });
    EXPECT_EQ(numbers, 0);
}

namespace {

QStringList readXlsx(const QString &path)
{
    QProcess py;
    py.start(testsupport::python3(), {QString::fromLocal8Bit(qgetenv("TARVO_SOURCE_DIR")) + "/tests/documents/read_xlsx.py", path});
    // no wait of its own: a busy machine slows the reader, the test's timeout bounds it
    if (!py.waitForFinished(-1) || py.exitCode() != 0)
        return {"error: " + QString::fromUtf8(py.readAllStandardError())};
    return QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The first sheet's name of each workbook ("sheet …"), in their order, read by
// one run of the reader: an interpreter started for each row of a table costs
// far more than the row's workbook, and the more the busier the machine.
QStringList readXlsxSheets(const QStringList &paths)
{
    QProcess py;
    py.start(testsupport::python3(),
             QStringList{QString::fromLocal8Bit(qgetenv("TARVO_SOURCE_DIR")) + "/tests/documents/read_xlsx.py", "--sheets"} +
                 paths);
    // no wait of its own: a busy machine slows the reader, the test's timeout bounds it
    if (!py.waitForFinished(-1) || py.exitCode() != 0)
        return {"error: " + QString::fromUtf8(py.readAllStandardError())};
    return QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Workbooks a table's rows made, each with its row and the sheet expected;
// check() reads them all at once and compares them row by row.
struct SheetsExpected {
    struct Row {
        std::string row;
        QString book;
        std::string sheet;
    };
    std::vector<Row> rows;

    void add(std::string row, const QString &book, std::string sheet)
    {
        rows.push_back({std::move(row), book, std::move(sheet)});
    }
    void check() const
    {
        QStringList books;
        for (const Row &r : rows)
            books << r.book;
        const QStringList sheets = readXlsxSheets(books);
        ASSERT_EQ(sheets.size(), books.size()) << sheets.join("\n").toStdString();
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].row);
            EXPECT_EQ(sheets[qsizetype(i)].toStdString(), "sheet Фондовый рынок ТАРВО_" + rows[i].sheet);
        }
    }
};

} // namespace

TEST_F(ReportE2E, TheXlsButtonWritesTheWorkbookAndOpensIt)
{
    BoxAnswers boxes;
    loggedIn();
    w->Paths.ReportsPath = work.file("rep/");
    QStringList opened;
    w->OpenDocument = [&](const QString &f) {
        opened << f;
        return true;
    };
    select(9);
    EXPECT_TRUE(w->ReportToXLSButton->isVisible());
    EXPECT_FALSE(w->ReportToXMLButton->isVisible());
    const QString book = output("ReportToXLSButton", output_type::Excel);
    EXPECT_EQ(book, work.file("rep/turnover_xls_13122026_203210.xlsx"));
    EXPECT_EQ(opened, QStringList{book});
    EXPECT_EQ(w->StatusPanel[2]->text(), "Выгружен XLS файл turnover_xls_13122026_203210.xlsx");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
    const QStringList cells = readXlsx(book);
    const QString all = cells.join("\n");
    EXPECT_EQ(cells.value(0).toStdString(), "sheet Фондовый рынок ТАРВО_01.12.2026");
    EXPECT_TRUE(cells.contains("merge A1:S1"));
    EXPECT_TRUE(cells.contains("cell A1 s Обороты участника fmt=General font=Times New Roman/16/bold h=left v=center"))
        << all.toStdString();
    EXPECT_TRUE(all.contains("cell A2 s  Дата построения отчета : 13.12.2026 "));
    EXPECT_TRUE(all.contains("col 2 width=30 fmt=@"));
    // only the participant's own rows; the code keeps its zeros; the fifth field is dropped
    EXPECT_TRUE(all.contains("cell A5 s 007 fmt=@")) << all.toStdString();
    EXPECT_TRUE(all.contains("cell B5 s Облигации \"Заря\" & Ко fmt=@"));
    EXPECT_TRUE(all.contains("cell C5 n 100 fmt=0"));
    EXPECT_TRUE(all.contains("cell D5 n 16250.5 fmt=General"));
    EXPECT_TRUE(all.contains("cell A6 s 0100 "));
    EXPECT_FALSE(all.contains("A7"));
    EXPECT_FALSE(all.contains("лишнее"));
    EXPECT_FALSE(all.contains("E5"));

    // a second workbook in the same second gets "_2"; three layout rows give three columns;
    // the program that opens it is missing: the box, and the file stays
    simSql("DELETE FROM doc_xls_header WHERE report_id = 9 AND seq = 4");
    w->OpenDocument = [](const QString &) { return false; };
    const QString second = output("ReportToXLSButton", output_type::Excel);
    EXPECT_EQ(second, work.file("rep/turnover_xls_13122026_203210_2.xlsx"));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].endsWith(": Не могу запустить Excel! Нет его?\nКнига сохранена в файле " + second))
        << boxes.texts[0].toStdString();
    const QString three = readXlsx(second).join("\n");
    EXPECT_TRUE(three.contains("cell C5 n 100"));
    EXPECT_FALSE(three.contains("D5"));

    // Report.ini can keep it closed
    (void)platform::IniFile(work.file("Report.ini")).writeInteger("Excel", "OpenAfterExport", 0);
    boxes.texts.clear();
    EXPECT_FALSE(output("ReportToXLSButton", output_type::Excel).isEmpty());
    EXPECT_TRUE(boxes.texts.isEmpty());

    // no records: no workbook and no box
    simSql("DELETE FROM doc_xls_rows");
    EXPECT_TRUE(output("ReportToXLSButton", output_type::Excel).isEmpty());
    EXPECT_EQ(QDir(work.file("rep")).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// The report's date typed by keys is the date the workbook's sheet names,
// whatever part of "С:" the keyboard came into: a whole date from the month
// (by Tab, Shift+Tab, Right or a click on either digit) with any separator,
// in one-digit parts, in eight or six digits; the year alone ended by a
// separator from the year (by Shift+Tab or a click), two digits of it the
// year nearest to the date shown (over 15.06.2013 "99" is 1999, "30" 2030);
// the parts one by one with Tab, Shift+Tab or Right between them, where
// a part that ended by itself takes the keyboard on and the Tab after it adds
// no second step; a separator before the first digit, which goes on a part.
// The second date keeps its own, also when a Tab with nothing typed in the
// year brings the keyboard to it. A click on "XLS" ends the typing. (Before,
// "5.3.2027" from the month named the sheet "…_01.05.3202", "27." from the
// year the 27th of December, and "01" Tab "03" Tab "2026" from the day
// over 01.12.2026 "…_01.12.2003", with "2026" typed into the second date.)
TEST_F(ReportE2E, TheWorkbooksSheetNamesTheDateTypedFromAnyPartOfThePicker)
{
    BoxAnswers boxes;
    loggedIn();
    w->Paths.ReportsPath = work.file("rep/");
    w->OpenDocument = [](const QString &) { return true; };
    select(9);
    using enum testsupport::DateWayIn;
    const struct {
        testsupport::DateWayIn way;
        const char *before; // typed whole from the day first; empty: none
        const char *typed;
        const char *sheet;   // its date
        bool leaves = false; // the keys leave for the second date
    } cases[] = {
        {MonthByClickFirst, "", "5.3.2027", "05.03.2027"},
        {MonthByTab, "", "05/03/2027", "05.03.2027"},
        {MonthByShiftTabs, "", "05-03-27", "05.03.2027"},
        {MonthByRight, "", "05 03 2027", "05.03.2027"},
        {MonthByClickSecond, "", "05032027", "05.03.2027"},
        {MonthByTab, "", "050327", "05.03.2027"},
        {MonthByClickSecond, "05.06.2027", "20.12.2027", "20.12.2027"},
        {YearByShiftTab, "", "27.", "01.12.2027"},
        {YearByShiftTab, "", "2027.", "01.12.2027"},
        {YearByShiftTab, "15.06.2013", "99.", "15.06.1999"},
        {YearByShiftTab, "15.06.2013", "30 ", "15.06.2030"},
        {YearByClick, "", "2013.", "01.12.2013"},
        {DayByTab, "", "01⇥03⇥2026", "01.03.2026"},
        {DayByTab, "", "20⇥7⇥2027", "20.07.2027"},
        {DayByTab, "", "15⇥03⇥⇥", "15.03.2026", true},
        {YearByShiftTab, "", "2027⇤03⇤15", "15.03.2027"},
        {DayByTab, "", "→4.27", "01.04.2027"},
        {DayByTab, "30.01.2027", ".3", "30.03.2027"},
        {DayByTab, "30.01.2027", "..28", "30.01.2028"},
    };
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return w->isActiveWindow(); }));
    SheetsExpected sheets;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + testsupport::wayName(c.way));
        auto *date = page()->findChild<QDateEdit *>("DateEdit1");
        auto *second = page()->findChild<QDateEdit *>("DateEdit2");
        ASSERT_NE(date, nullptr);
        ASSERT_NE(second, nullptr);
        date->setDate(QDate(2026, 12, 1)); // as the template gives it
        second->setDate(QDate(2026, 12, 13));
        date->setFocus(); // on the day
        if (*c.before)
            QTest::keyClicks(date, QString::fromLatin1(c.before));
        ASSERT_TRUE(testsupport::enterDatePicker(date, c.way));
        testsupport::typeKeys(QString::fromUtf8(c.typed));
        if (c.leaves) {
            // on its first part, as a Tab brings it there
            EXPECT_EQ(QApplication::focusWidget(), second);
            EXPECT_EQ(second->currentSection(), QDateTimeEdit::DaySection);
        }
        EXPECT_EQ(second->date().toString("dd.MM.yyyy").toStdString(), "13.12.2026");
        QSignalSpy done(w.get(), &TfrmMain::outputDone);
        QTest::mouseClick(w->findChild<QToolButton *>("ReportToXLSButton"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return done.count() > 0; })) << seen().toStdString();
        sheets.add(std::string(c.typed) + " " + testsupport::wayName(c.way), done[0][1].toString(), c.sheet);
        // the dates the workbook was made for, the second too (the sheet's name has room for the first only)
        EXPECT_EQ(ranFor("Date1"), c.sheet);
        EXPECT_EQ(ranFor("Date2"), "13.12.2026");
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
        boxes.texts.clear();
        ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting() && page() && page()->isVisible(); }));
        // the page comes back with the dates of the run
        second = page()->findChild<QDateEdit *>("DateEdit2");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->date().toString("dd.MM.yyyy").toStdString(), "13.12.2026");
    }
    sheets.check();
}

// What the two dates of "Обороты в Excel" show after an edit are the dates
// the workbook is made for: the first names the sheet, the second comes back
// on the page with the dates of the run, each keeping the other's date. The
// edits: a digit of the day deleted or replaced at the caret, then Tab, a dot
// or Right; a part typed again after Shift+Tab or Left; the parts typed with
// no separator. A click on "XLS" ends the typing. (Before, over 16.03.2027
// Home, Right, Backspace, "2", Tab, "04" named the sheet "…_02.04.2026", and
// "1532027" shown as 15.03.2027 was refused as seven digits in a row.)
TEST_F(ReportE2E, WhatTheWorkbooksDatesShowAfterAnEditAreTheDatesOfTheRun)
{
    BoxAnswers boxes; // the dates' own refusals too
    loggedIn();
    w->Paths.ReportsPath = work.file("rep/");
    w->OpenDocument = [](const QString &) { return true; };
    select(9);
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    const QDate first(2026, 12, 1), second(2026, 12, 13); // as the template gives them
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return w->isActiveWindow(); }));
    SheetsExpected sheets;
    for (const char *name : {"DateEdit1", "DateEdit2"}) {
        for (const testsupport::DateEdit &c : testsupport::dateEdits(2027)) {
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            boxes.texts.clear();
            auto *one = page()->findChild<QDateEdit *>("DateEdit1");
            auto *two = page()->findChild<QDateEdit *>("DateEdit2");
            ASSERT_NE(one, nullptr);
            ASSERT_NE(two, nullptr);
            one->setDate(first);
            two->setDate(second);
            QDateEdit *picker = name == std::string("DateEdit1") ? one : two;
            picker->setFocus(); // on the day
            QTest::keyClicks(picker, c.before.toString(dmy));
            ASSERT_TRUE(testsupport::enterDatePicker(picker, testsupport::DateWayIn::DayByTab));
            ASSERT_EQ(picker->date(), c.before);
            if (!c.paste.isEmpty())
                QApplication::clipboard()->setText(c.paste);
            testsupport::typeKeys(c.typed);
            // the date shown (a two-digit year may show as typed)
            EXPECT_THAT(picker->text().toStdString(),
                        testing::AnyOf(c.meant.toString(dmy).toStdString(),
                                       c.meant.toString(QStringLiteral("dd.MM.yy")).toStdString()));
            QSignalSpy done(w.get(), &TfrmMain::outputDone);
            QTest::mouseClick(w->findChild<QToolButton *>("ReportToXLSButton"), Qt::LeftButton);
            if (!waitFor([&] { return done.count() > 0; })) {
                ADD_FAILURE() << "no workbook: " << boxes.texts.join("\n").toStdString();
                continue;
            }
            const QDate sheet = picker == one ? c.meant : first, kept = picker == two ? c.meant : second;
            sheets.add(std::string(name) + ", " + c.name, done[0][1].toString(), sheet.toString(dmy).toStdString());
            // the dates the workbook was made for, the second too (the sheet's name has room for the first only)
            EXPECT_EQ(ranFor("Date1"), sheet.toString(dmy).toStdString());
            EXPECT_EQ(ranFor("Date2"), kept.toString(dmy).toStdString());
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
            boxes.texts.clear();
            ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting() && page() && page()->isVisible(); }));
            // the page comes back with the dates of the run
            two = page()->findChild<QDateEdit *>("DateEdit2");
            ASSERT_NE(two, nullptr);
            EXPECT_EQ(two->date().toString(dmy).toStdString(), kept.toString(dmy).toStdString());
        }
    }
    sheets.check();
}

TEST_F(ReportE2E, XlsErrorAnswersAndReportsFoundByTheirCode)
{
    BoxAnswers boxes;
    loggedIn();
    w->Paths.ReportsPath = work.file("rep/");
    w->OpenDocument = [](const QString &) { return true; };
    // the report's procedure answers -746: its text
    select(10);
    EXPECT_TRUE(output("ReportToXLSButton", output_type::Excel).isEmpty());
    EXPECT_EQ(boxes.texts, QStringList{"Внимание!!!: Отчет не может быть построен: торги не закрыты."});
    EXPECT_FALSE(QDir(work.file("rep")).exists() && !QDir(work.file("rep")).isEmpty());

    // a list row with a negative id: the report server names the report by its code
    boxes.texts.clear();
    select(9);
    w->ElTree->setCurrentItem(node(-11));
    QTest::qWait(300);
    QSignalSpy done(w.get(), &TfrmMain::outputDone);
    w->XLSFile->trigger();
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done[0][1].toString().endsWith("turnover_xls_13122026_203210.xlsx")) << boxes.texts.join("|").toStdString();
    // an unknown code
    simSql("UPDATE doc_reports SET file = 'nothing.fr3' WHERE report_id = -11");
    for (ReportListRow &r : w->ReportList)
        if (r.Id == -11)
            r.File = "nothing.fr3";
    w->XLSFile->trigger();
    EXPECT_EQ(boxes.texts, QStringList{"Внимание !!!: Отсутствует Отчет с таким названием !!!"});
}

TEST_F(ReportE2E, TheHiddenClientPageListsTheParticipantsClientsWithItsExportButtonDisabled)
{
    loggedIn();
    ASSERT_TRUE(w->TradeServerConnected);
    ASSERT_TRUE(w->ClientPageAllowed);
    ASSERT_FALSE(w->PageControl->isTabVisible(1));
    EXPECT_FALSE(w->ClientsPrepared);
    auto *exportBtn = w->ClientsForm->findChild<QPushButton *>("ExportBtn");
    ASSERT_NE(exportBtn, nullptr);
    EXPECT_EQ(exportBtn->text(), "&Экспорт отчета в XML");
    EXPECT_EQ(exportBtn->toolTip(), "Сохранить отчетв виде XML файла");
    for (const char *name : {"AddBtn", "EditBtn", "DelBtn", "DelAllBtn", "ImportBtn", "SearchBtn"})
        EXPECT_NE(w->ClientsForm->findChild<QPushButton *>(name), nullptr) << name;
    // nothing in the program shows the page: the test does. The trade server
    // knows the connection's user from the log-in and answers with the
    // participant's own clients only.
    w->ShowClientPage(true);
    w->PageControl->setCurrentIndex(1);
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
    EXPECT_TRUE(w->ClientsPrepared);
    auto *grid = w->findChild<QTableView *>("ClientsGrid");
    ASSERT_NE(grid, nullptr);
    QStringList codes;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        codes << grid->model()->index(r, 0).data().toString().trimmed();
    EXPECT_EQ(codes, (QStringList{"A0001", "A0002", "A0003"}));
    QStringList shown;
    for (int v = 0; v < grid->horizontalHeader()->count(); ++v) {
        const int c = grid->horizontalHeader()->logicalIndex(v);
        if (!grid->isColumnHidden(c))
            shown << grid->model()->headerData(c, Qt::Horizontal).toString() + ":" +
                         QString::number(grid->columnWidth(c));
    }
    EXPECT_EQ(shown, (QStringList{"Торг. код:39", "Тип:11", "Идентификационный код :144", "Комментарий:134",
                                  "Страна:176", "Идентификационный код УДУ:150", "Регистрационный код:494"}));
    EXPECT_FALSE(exportBtn->isEnabled());
    EXPECT_TRUE(w->ClientsForm->findChild<QPushButton *>("EditBtn")->isEnabled());
    // TARVO_SCREENSHOT names PNGs to keep: the client page (".clients.png")
    if (const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT"); !shot.isEmpty()) {
        QTest::qWait(200);
        w->grab().save(shot + ".clients.png");
    }

    // the find dialog looks in the current column
    grid->setCurrentIndex(grid->model()->index(0, 3));
    QString label;
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *find = qobject_cast<QInputDialog *>(top); find && find->objectName() == "FindDialog") {
                label = find->labelText();
                find->setTextValue("ПИФ");
                find->accept();
            }
    });
    w->ClientsForm->findChild<QPushButton *>("SearchBtn")->click();
    EXPECT_EQ(label, "Комментарий");
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(grid->model()->index(grid->currentIndex().row(), 0).data().toString().trimmed(), "A0003");
    EXPECT_FALSE(exportBtn->isEnabled());
}

// trader1 has the page's right, but the page is hidden: none of the keys that
// change a tab makes it current, from the report tree or from the tab bar.
TEST_F(ReportE2E, NoKeySelectsTheHiddenClientPage)
{
    loggedIn();
    ASSERT_TRUE(w->ClientPageAllowed);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const struct {
        QWidget *focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {w->ElTree, Qt::Key_Tab, Qt::ControlModifier},
        {w->ElTree, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
        {w->ElTree, Qt::Key_PageDown, Qt::ControlModifier},
        {w->ElTree, Qt::Key_PageUp, Qt::ControlModifier},
        {w->PageControl->tabBar(), Qt::Key_Right, Qt::NoModifier},
        {w->PageControl->tabBar(), Qt::Key_Left, Qt::NoModifier},
        {w->PageControl->tabBar(), Qt::Key_End, Qt::NoModifier},
        {w->PageControl->tabBar(), Qt::Key_Tab, Qt::ControlModifier},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
        w->PageControl->setCurrentIndex(0);
        k.focus->setFocus();
        QSignalSpy changed(w->PageControl, &QTabWidget::currentChanged);
        QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(w->PageControl->currentWidget(), w->TS1);
    }
    EXPECT_FALSE(w->ClientsPrepared);
    // TARVO_SCREENSHOT_DIR names a folder to keep a picture of the window after the keys
    if (const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !shots.isEmpty()) {
        EXPECT_TRUE(w->grab().save(shots + "/Report_after_tab_keys.png"));
    }
}

// The client page searches with its find dialog only: keys typed in the grid
// start no search out of sight, and Enter on the row then opens it for change;
// Tab leaves the grid for the next control and keeps the row.
TEST_F(ReportE2E, KeysTypedInTheClientGridAreTheGridsAndEnterEditsTheRow)
{
    loggedIn();
    w->ShowClientPage(true);
    w->PageControl->setCurrentIndex(1);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto *grid = w->findChild<QTableView *>("ClientsGrid");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->model()->rowCount(), 3);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    int edits = 0;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (auto *edit = qobject_cast<clients::TPartClientsEditForm *>(QApplication::activeModalWidget())) {
            ++edits;
            edit->reject();
        }
    });
    user.start();
    QTest::keyClicks(grid, "A");
    EXPECT_FALSE(w->ClientsForm->Searcher->Searching());
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    grid->setFocus();
    const QModelIndex row = grid->model()->index(1, 0);
    grid->setCurrentIndex(row);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == grid; }));
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex(), row);
}

// "Импорт" on the client page reads the table the user chose in its file
// dialog, whatever its name: one exported without an extension, one beside a
// table of the same name with ".dbf", one with Cyrillic letters, blanks and a
// dot. Each client reaches the exchange and the import's log says "OK!".
TEST_F(ReportE2E, TheClientPageImportsTheTableChosenWhateverItsName)
{
    loggedIn();
    w->ShowClientPage(true);
    w->PageControl->setCurrentIndex(1);
    ASSERT_TRUE(w->ClientsPrepared) << seen().toStdString();
    const struct {
        const char *name, *code;
    } cases[] = {{"t1", "A0101"}, {"t2", "A0102"}, {"клиенты на 16.12", "A0103"}};
    // beside "t2": a table of the same base name that is no client list
    ASSERT_TRUE(platform::WriteDbfFile(work.file("t2.dbf"), [](DBFHandle h) {
        return platform::AddDbfFields(h, {{"NAME", FTString, 10, 0}}) && DBFWriteStringAttribute(h, 0, 0, "t2.dbf");
    }));
    const auto clientsWithCode = [this](const QString &code) {
        int n = -1;
        sim().runOnSimThread([&] {
            auto r = sim().db().query(QStringLiteral("SELECT count(*) FROM part_clients WHERE code = '%1'").arg(code), {});
            ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
            n = r.value()[0][0].toInt();
        });
        return n;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = work.file(QString::fromUtf8(c.name));
        ASSERT_TRUE(reportfiles::WriteDbf(path, clients::OldDbfFields(),
                                          {{c.code, "A", QStringLiteral("77010%1").arg(c.code), "", "", "", "", "1"}},
                                          reportfiles::DbfVersion::DBase3)
                        .ok());
        ASSERT_EQ(clientsWithCode(c.code), 0);
        // the user types the file's name in the open dialog and presses Enter,
        // then reads the import's log and closes it
        QString title;
        QStringList log;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (testsupport::typeIntoFileDialog(modal, path, title))
                return;
            if (auto *shown = qobject_cast<clients::TPartClientsAddLogForm *>(modal)) {
                for (const clients::LogLine &line : shown->Lines())
                    log << line.code + " " + line.result;
                shown->reject();
            }
        });
        user.start();
        QTest::mouseClick(w->ClientsForm->findChild<QPushButton *>("ImportBtn"), Qt::LeftButton);
        user.stop();
        EXPECT_EQ(title, "Выбор dbf файла для импорта списка клиентов на ОРЦБ");
        EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
        script->boxes.clear();
        EXPECT_EQ(log.join("; ").toStdString(), std::string(c.code) + " OK!");
        EXPECT_EQ(clientsWithCode(c.code), 1);
    }
}

TEST_F(ReportE2E, TheClientPageNeedsTheRightAndTheTradeServerTrustsNoClaimedUser)
{
    // trader3's rights row has no right: the page stays disabled
    script = std::make_unique<rptest::RpScript>();
    makeWindow();
    script->user = script->container = "trader3";
    script->defaultPassword = "secret3";
    script->pin = "33333333";
    ASSERT_TRUE(w->StartUp()) << seen().toStdString();
    EXPECT_TRUE(w->TradeServerConnected);
    EXPECT_FALSE(w->ClientPageAllowed);
    w->ShowClientPage(true);
    EXPECT_FALSE(w->PageControl->isTabEnabled(1));

    // an attacker on the trade server's port names trader1 in its first packet
    // and asks for participant 1's clients: not identified, nothing read
    xlink::TZAQConnection fake;
    fake.Address = "127.0.0.2";
    fake.Port = sim().port(sim::SimCore::Service::Sql);
    fake.UserName = "trader1";
    fake.TimeOut = 5000;
    fake.SetActive(true);
    const auto errorOf = [&](const QString &sql) {
        xlink::TZAQQuery q;
        q.SetDODConnection(&fake);
        q.DontUseDefaultConnection = true;
        q.SetSQL(sql);
        try {
            q.Open();
        } catch (const xlink::EZAQException &e) {
            return e.ErrorCode;
        }
        return 0;
    };
    EXPECT_EQ(errorOf("execute procedure part_client_list(1)"), sim::sql_errors::NotIdentified);
}

// A new user has none of the output folders: each kind's folder is made with
// every level before its save dialog opens there, and the treasury's and the
// pension fund's documents of the same day stay apart.
TEST_F(ReportE2E, EachXmlKindGoesIntoItsOwnFolderMadeWithEveryLevel)
{
    BoxAnswers boxes;
    loggedIn();
    w->Paths.ReportsPathKaznaXML = work.file("home/ral_rep/Kazna_XML/");
    w->Paths.ReportsPathPfrXML = work.file("home/ral_rep/PFR_XML/");
    QStringList folders;
    w->AskSaveFile = [&](const QString &, const QString &folder, const QString &name, const QString &) {
        folders << folder + (QFileInfo(folder).isDir() ? "" : " (missing)");
        return QDir(folder).filePath(name);
    };
    const QString day = QDate::currentDate().toString("ddMMyy");
    select(5);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    output("ReportToXMLButton", output_type::TreasuryXml);
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
    select(7);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    page()->findChild<QLineEdit *>("IsinEdit")->setText("XS0000000001");
    output("ReportToXMLButton", output_type::PensionFundXml);
    const QString kazna = work.file("home/ral_rep/Kazna_XML/"), pfr = work.file("home/ral_rep/PFR_XML/");
    EXPECT_EQ(folders, (QStringList{kazna, kazna, pfr, pfr}));
    for (const QString &folder : {kazna, pfr}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(QFile::exists(folder + "Отобранные_заявки_" + day + ".xml"));
        EXPECT_TRUE(QFile::exists(folder + "Предоферты_" + day + ".xml"));
    }
    EXPECT_TRUE(readCp1251(kazna + "Отобранные_заявки_" + day + ".xml").contains("tarvo_doc_30.xsl"));
    EXPECT_TRUE(readCp1251(pfr + "Отобранные_заявки_" + day + ".xml").contains("tarvo_doc_40.xsl"));
}

// Every error of the window reaches the user through the window's own error
// path: the preview's exports and print, and a report whose query fails.
TEST_F(ReportE2E, ErrorsOfThePreviewAndOfAFailedReportAreShown)
{
    BoxAnswers boxes;
    loggedIn();
    select(1);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    output("TBPreview", output_type::Preview);
    ASSERT_TRUE(w->PreviewForm->isVisible());
    // the report folder cannot be made: the CSV and PDF exports say so
    (void)work.write("blocker", "a file");
    w->Paths.ReportsPath = work.file("blocker/rep/");
    w->findChild<QAction *>("PreviewExportCsv")->trigger();
    EXPECT_EQ(boxes.texts, QStringList{"Ошибка: Cannot create " + work.file("blocker/rep/")});
    EXPECT_TRUE(asked.isEmpty());
    // the print's file cannot be written: the print says so
    const QString blocked = work.file("blocker/print");
    qputenv("TARVO_PRINT_PDF_DIR", blocked.toUtf8());
    boxes.texts.clear();
    w->findChild<QAction *>("PreviewPrint")->trigger();
    qputenv("TARVO_PRINT_PDF_DIR", work.file("print").toUtf8());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("Ошибка: Не удалось записать " + blocked)) << boxes.texts[0].toStdString();
    w->findChild<QAction *>("PreviewClose")->trigger();
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    // the report's own query fails on the exchange
    boxes.texts.clear();
    simSql("ALTER TABLE doc_turnover RENAME TO doc_turnover_gone");
    press("TBPrint");
    ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty(); })) << seen().toStdString();
    EXPECT_TRUE(boxes.texts[0].startsWith("Ошибка: ")) << boxes.texts.join("\n").toStdString();
    EXPECT_FALSE(w->Terminated());
}

// The preview opens at the top of page 1 with its page number, moves through
// the pages, finds a text and lays the pages out again after a page setup;
// its PDF name is the shown report's even without a trading date.
TEST_F(ReportE2E, ThePreviewOpensAtTheTopOfPageOneAndNavigatesFindsAndSetsUpPages)
{
    BoxAnswers boxes;
    loggedIn();
    select(1);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    output("TBPreview", output_type::Preview);
    w->findChild<QAction *>("PreviewClose")->trigger();
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    select(3); // 500 rows, no trading date
    output("TBPreview", output_type::Preview);
    ASSERT_TRUE(w->PreviewForm->isVisible());
    QTest::qWait(200);
    auto *view = w->PreviewArea->findChild<QGraphicsView *>();
    ASSERT_NE(view, nullptr);
    const int pages = w->PreviewArea->pageCount();
    ASSERT_GT(pages, 3);
    if (const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT"); !shot.isEmpty())
        w->grab().save(shot + ".long-preview.png");
    auto *number = w->findChild<QSpinBox *>("PreviewPageNo");
    auto *count = w->findChild<QLabel *>("PreviewPageCount");
    EXPECT_EQ(w->PreviewArea->currentPage(), 1);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->minimum());
    EXPECT_EQ(number->value(), 1);
    EXPECT_EQ(count->text(), QString(" из %1 ").arg(pages));

    w->findChild<QAction *>("PreviewNext")->trigger();
    EXPECT_EQ(w->PreviewArea->currentPage(), 2);
    EXPECT_EQ(number->value(), 2);
    w->findChild<QAction *>("PreviewLast")->trigger();
    EXPECT_EQ(number->value(), pages);
    number->setValue(3);
    EXPECT_EQ(w->PreviewArea->currentPage(), 3);
    w->findChild<QAction *>("PreviewFirst")->trigger();
    EXPECT_EQ(w->PreviewArea->currentPage(), 1);

    // find: the page of the match, scrolled to and marked; the last row of
    // page 3 lies below what the page's top shows
    const auto &doc = w->frxReport.Prepared();
    QString last;
    for (const auto &it : doc.Pages[2].Items)
        if (it.Text.startsWith("Строка "))
            last = it.Text;
    ASSERT_FALSE(last.isEmpty());
    const int want = 3;
    EXPECT_EQ(markedPixels(view), 0);
    w->PreviewFindText->setText(last);
    w->findChild<QAction *>("PreviewFind")->trigger();
    EXPECT_EQ(w->PreviewArea->currentPage(), want);
    EXPECT_EQ(number->value(), want);
    QTest::qWait(50);
    EXPECT_GT(markedPixels(view), 50) << "the match is not marked in sight";
    if (const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT"); !shot.isEmpty())
        w->grab().save(shot + ".find.png");
    // the same text again: the only match stays marked
    w->findChild<QAction *>("PreviewFind")->trigger();
    EXPECT_EQ(w->PreviewArea->currentPage(), want);
    EXPECT_GT(markedPixels(view), 50);
    // each find goes on from the marked match: every group title in turn, then round
    QList<int> groupPages, found;
    for (int p = 0; p < doc.Pages.size(); ++p)
        for (const auto &it : doc.Pages[p].Items)
            if (it.Text.startsWith("Группа "))
                groupPages << p + 1;
    ASSERT_GT(groupPages.size(), 3);
    w->findChild<QAction *>("PreviewFirst")->trigger();
    for (int i = 0; i <= groupPages.size(); ++i)
        found << w->FindInPreview("Группа ");
    EXPECT_EQ(found, groupPages + QList<int>{groupPages[0]});
    EXPECT_EQ(w->FindInPreview("нет такого текста"), 0);
    EXPECT_EQ(boxes.texts, QStringList{"Информация: Текст \"нет такого текста\" не найден"});

    // page setup: landscape pages hold fewer rows, so there are more of them
    QTimer::singleShot(100, [] {
        QWidget *dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->objectName(), "PageSetupDialog");
        dlg->findChild<QComboBox *>("PageOrientation")->setCurrentIndex(1);
        dlg->findChild<QAbstractButton *>("buttonOk")->click();
    });
    w->findChild<QAction *>("PreviewPageSetup")->trigger();
    EXPECT_EQ(w->frxReport.Prepared().Layout.orientation(), QPageLayout::Landscape);
    EXPECT_GT(w->PreviewArea->pageCount(), pages);
    EXPECT_EQ(w->PreviewArea->currentPage(), 1);

    // the PDF export proposes this report's name, not the earlier one's
    w->findChild<QAction *>("PreviewExportPdf")->trigger();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.last().endsWith("|long_list.pdf")) << asked.last().toStdString();
    EXPECT_TRUE(QFileInfo(work.file("out/long_list.pdf")).size() > 1000);
}

// A template with two dialog pages: the first in the window, the second in a
// window of its own; each waits for its own answer.
TEST_F(ReportE2E, ASecondDialogPageWaitsForItsOwnAnswer)
{
    BoxAnswers boxes;
    simSql("INSERT INTO doc_reports(report_id, name, file, print) VALUES (20, 'Сделки по режиму', 'two_pages.fr3', 'Y')");
    loggedIn();
    select(20);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    QSignalSpy done(w.get(), &TfrmMain::outputDone);
    const auto second = [&] {
        auto *dlg = w->findChild<QDialog *>("DialogPageWindow");
        return dlg && dlg->isVisible() && w->ReportThread->DialogWaiting() ? dlg : nullptr;
    };
    press("TBPrint");
    ASSERT_TRUE(waitFor([&] { return second() != nullptr; })) << boxes.texts.join("\n").toStdString();
    QTest::qWait(300);
    EXPECT_EQ(done.count(), 0); // nothing runs before the second page's answer
    // the first page stays in sight with the date the run uses, taking no input meanwhile
    ASSERT_NE(page(), nullptr);
    auto *date = page()->findChild<QDateEdit *>("DateEdit1");
    EXPECT_TRUE(page()->isVisible());
    EXPECT_TRUE(date->isVisible());
    EXPECT_EQ(date->date(), QDate::currentDate());
    EXPECT_FALSE(date->isEnabled());
    if (const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT"); !shot.isEmpty())
        w->grab().save(shot + ".first-page.png");
    auto *mode = second()->findChild<QComboBox *>("ModeBox");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), "T");
    mode->setCurrentText("A");
    if (const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT"); !shot.isEmpty()) {
        QTest::qWait(200);
        second()->grab().save(shot + ".second-page.png");
    }
    second()->findChild<QAbstractButton *>("buttonOk")->click();
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; })) << boxes.texts.join("\n").toStdString();
    EXPECT_EQ(w->ModeID, "A"); // the value the run used, saved when the page came back
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting() && !second(); }));

    // Cancel on the second page: nothing is printed and the first page waits again
    press("TBPrint");
    ASSERT_TRUE(waitFor([&] { return second() != nullptr; }));
    second()->findChild<QAbstractButton *>("buttonCancel")->click();
    ASSERT_TRUE(waitFor([&] {
        return w->ReportThread->DialogWaiting() && !second() && page() && page()->isVisible();
    }));
    EXPECT_TRUE(page()->findChild<QDateEdit *>("DateEdit1")->isEnabled());
    QTest::qWait(200);
    EXPECT_EQ(done.count(), 1);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
}

// The printed forms of the demo catalogue fit their pages with the demo data:
// every text in its cell, every cell on the page, every group header on the
// page of its group's first row ("Обороты участников" prints once per chosen
// participant and is laid out by the same bands).
TEST_F(ReportE2E, EveryPrintedDemoReportFitsItsPages)
{
    loggedIn();
    for (const int id : {1, 3}) {
        SCOPED_TRACE(id);
        select(id);
        if (QDateEdit *date = page()->findChild<QDateEdit *>("DateEdit1"))
            date->setDate(QDate::currentDate());
        output("TBPreview", output_type::Preview);
        ASSERT_TRUE(w->PreviewForm->isVisible()) << seen().toStdString();
        const reportengine::Document &doc = w->frxReport.Prepared();
        EXPECT_FALSE(doc.Pages.isEmpty());
        QStringList problems = reportengine::LayoutProblems(doc);
        for (int p = 0; p < doc.Pages.size(); ++p) {
            const auto &items = doc.Pages[p].Items;
            for (qsizetype i = 0; i < items.size(); ++i)
                if (items[i].Band == reportengine::BandKind::GroupHeader &&
                    std::none_of(items.begin() + i, items.end(),
                                 [](const auto &it) { return it.Band == reportengine::BandKind::Detail; }))
                    problems << QString("page %1: the group header '%2' without its rows").arg(p + 1).arg(items[i].Text);
        }
        EXPECT_TRUE(problems.isEmpty()) << doc.Title.toStdString() << ":\n"
                                        << problems.mid(0, 10).join("\n").toStdString();
        if (const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT"); !shot.isEmpty())
            (void)reportengine::WritePdf(doc, shot + QString(".report%1.pdf").arg(id));
        // a summed column and its sums print with the same decimals
        QHash<QString, QString> columnOf; // field or sum item -> its column
        QSet<QString> summed;
        for (const auto &band : w->frxReport.Template().Bands)
            for (const auto &item : band.Items)
                if (item.Kind == "field" || item.Kind == "sum") {
                    columnOf.insert(item.Name, item.Column);
                    if (item.Kind == "sum")
                        summed << item.Column;
                }
        QHash<QString, QSet<int>> decimals;
        QHash<QString, QStringList> texts;
        for (const auto &p : doc.Pages)
            for (const auto &item : p.Items) {
                const QString column = columnOf.value(item.Name);
                if (!summed.contains(column) || item.Text.isEmpty())
                    continue;
                const qsizetype point = item.Text.indexOf('.');
                decimals[column] << int(point < 0 ? 0 : item.Text.size() - point - 1);
                if (texts[column].size() < 6)
                    texts[column] << item.Text;
            }
        for (const QString &column : summed)
            EXPECT_EQ(decimals.value(column).size(), 1) << column.toStdString() << ": "
                                                        << texts.value(column).join(" | ").toStdString();
        w->findChild<QAction *>("PreviewClose")->trigger();
        ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
    }
}

// A statement a template runs after its dialog binds its parameters as the
// report's own query does: by the variable's type (here a date into a DATE
// column, which the exchange refuses as text of another form, and a float);
// a parameter that no variable gives stops the run with the template's name
// before any statement is sent.
TEST_F(ReportE2E, ExecStatementsBindParametersByTypeAndAParameterWithoutAVariableStops)
{
    BoxAnswers boxes;
    simSql("INSERT INTO doc_reports(report_id, name, file, print) VALUES (21, 'Отметка о выгрузке', 'day_mark.fr3', 'Y')");
    simSql("INSERT INTO doc_reports(report_id, name, file, print) VALUES (22, 'Отметка без переменной', "
           "'day_mark_unbound.fr3', 'Y')");
    loggedIn();
    const auto marks = [&] {
        QStringList out;
        sim().runOnSimThread([&] {
            auto r = sim().db().query("SELECT report_id, trade_date, share FROM doc_day_marks ORDER BY id", {});
            ASSERT_TRUE(r.ok());
            for (const auto &row : r.value())
                out << QString("%1 %2 %3").arg(row[0].toString(), row[1].toString(), row[2].toString());
        });
        return out;
    };
    select(21);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate(2026, 12, 13));
    const QString pdf = output("TBPrint", output_type::Printer);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
    EXPECT_FALSE(pdf.isEmpty());
    EXPECT_EQ(marks(), QStringList{"21 2026-12-13 12.5"});
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    select(22);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate(2026, 12, 13));
    QSignalSpy done(w.get(), &TfrmMain::outputDone);
    press("TBPrint");
    ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty(); })) << seen().toStdString();
    EXPECT_EQ(boxes.texts, QStringList{"Ошибка: Шаблон отчета day_mark_unbound.fr3: нет переменной для параметра "
                                       "Percent запроса MarkDay"});
    EXPECT_EQ(marks(), QStringList{"21 2026-12-13 12.5"});
    int runs = -1; // nor the statement before it, which had all of its variables
    sim().runOnSimThread([&] {
        auto r = sim().db().query("SELECT count(*) FROM doc_runs", {});
        ASSERT_TRUE(r.ok());
        runs = r.value()[0][0].toInt();
    });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(done.count(), 0);
    EXPECT_FALSE(w->Terminated());
}

// A query through a database object of the template's own cannot get an
// identified session of its own through the gate: the run stops with the
// template's name before any of its statements is sent.
TEST_F(ReportE2E, AQueryOnTheTemplatesOwnDatabaseStopsTheRunBeforeAnythingIsSent)
{
    BoxAnswers boxes;
    simSql("INSERT INTO doc_reports(report_id, name, file, print) VALUES (23, 'Через свою базу', 'own_database.fr3', "
           "'Y')");
    loggedIn();
    select(23);
    QSignalSpy done(w.get(), &TfrmMain::outputDone);
    press("TBPrint");
    ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty(); })) << seen().toStdString();
    EXPECT_EQ(boxes.texts, QStringList{"Ошибка: Шаблон отчета own_database.fr3: запрос Query работает через свою базу "
                                       "TradeBase, а свои соединения шаблонов программа не открывает"});
    int runs = -1;
    sim().runOnSimThread([&] {
        auto r = sim().db().query("SELECT count(*) FROM doc_runs", {});
        ASSERT_TRUE(r.ok());
        runs = r.value()[0][0].toInt();
    });
    EXPECT_EQ(runs, 0); // its statement after the dialog did not run either
    EXPECT_EQ(done.count(), 0);
    EXPECT_FALSE(w->Terminated());
}

// Without a printer the report is offered as a PDF, proposed in the reports
// folder (made when missing), from the print button and from the preview's.
TEST_F(ReportE2E, WithoutAPrinterThePdfIsProposedInTheReportsFolder)
{
    if (reportengine::HasPrinter())
        GTEST_SKIP() << "this machine has a printer";
    BoxAnswers boxes; // "Да" to saving a PDF instead
    loggedIn();
    qunsetenv("TARVO_PRINT_PDF_DIR");
    w->Paths.ReportsPath = work.file("reports/");
    // a file dialog of its own would propose another folder: noted and closed
    QStringList ownDialogs;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            ownDialogs << d->directory().absolutePath();
            d->reject();
        }
    });
    watch.start();
    select(1);
    page()->findChild<QDateEdit *>("DateEdit1")->setDate(QDate::currentDate());
    const QString pdf = output("TBPrint", output_type::Printer);
    EXPECT_TRUE(ownDialogs.isEmpty()) << ownDialogs.join(" ").toStdString();
    EXPECT_EQ(asked, QStringList{"Сохранить отчет в PDF|" + work.file("reports") + "|deals_day_13122026_203210.pdf"});
    EXPECT_EQ(pdf, work.file("out/deals_day_13122026_203210.pdf"));
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    EXPECT_TRUE(QFileInfo(work.file("reports")).isDir());
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    output("TBPreview", output_type::Preview);
    asked.clear();
    w->findChild<QAction *>("PreviewPrint")->trigger();
    EXPECT_TRUE(ownDialogs.isEmpty()) << ownDialogs.join(" ").toStdString();
    EXPECT_EQ(asked, QStringList{"Сохранить отчет в PDF|" + work.file("reports") + "|deals_day_13122026_203210.pdf"});
    EXPECT_TRUE(boxes.texts.size() == 2 && boxes.texts[0] == boxes.texts[1]) << boxes.texts.join("\n").toStdString();
    qputenv("TARVO_PRINT_PDF_DIR", work.file("print").toUtf8());
}

namespace {

// The control that has the keyboard, by the name a test knows: a tool button
// by its action, the preview's pages as "pages".
QString focusName()
{
    QWidget *f = QApplication::focusWidget();
    if (!f)
        return QStringLiteral("(none)");
    if (QWidget *owner = f->parentWidget(); owner && owner->focusProxy() == f)
        f = owner; // a spin box's or a date picker's field
    if (auto *b = qobject_cast<QToolButton *>(f); b && b->defaultAction())
        return b->defaultAction()->objectName();
    if (qobject_cast<QGraphicsView *>(f))
        return QStringLiteral("pages");
    return f->objectName();
}

// Presses a key on the control that has the keyboard.
void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), k, modifiers);
}

// Tab until the control of that name has the keyboard; false after two rounds.
bool tabTo(const QString &name)
{
    for (int i = 0; i < 80 && focusName() != name; ++i)
        key(Qt::Key_Tab);
    return focusName() == name;
}

// One round of Tab from the control that has the keyboard, back to it.
QStringList tabRound()
{
    const QString start = focusName();
    QStringList walk;
    for (int i = 0; i < 80; ++i) {
        key(Qt::Key_Tab);
        walk << focusName();
        if (walk.last() == start)
            break;
    }
    return walk;
}

int filesIn(const QString &dir)
{
    return int(QDir(dir).entryList(QDir::Files).size());
}

} // namespace

// The preview by keys alone: Enter on the preview button shows it with the
// keyboard on its pages; Tab walks every control of its bar in the bar's order
// and then the pages; Enter or Space presses the button that has the
// keyboard; Ctrl+P prints, Ctrl++ and Ctrl+- zoom, Ctrl+F goes to the find
// box; Esc closes the preview, wherever its keyboard is, and the keyboard is
// back on the preview button.
TEST_F(ReportE2E, ThePreviewIsWorkedByKeysAlone)
{
    BoxAnswers boxes;
    loggedIn();
    w->resize(900, 700); // narrower than the preview's bar
    select(3);           // 500 rows: several pages
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->findChild<QToolButton *>("TBPreview")->setFocus();
    QSignalSpy done(w.get(), &TfrmMain::outputDone);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; })) << seen().toStdString();
    ASSERT_TRUE(w->PreviewForm->isVisible());
    EXPECT_EQ(focusName(), "pages");
    const int pages = w->PreviewArea->pageCount();
    ASSERT_GT(pages, 3);

    EXPECT_EQ(tabRound().filter(QRegularExpression("^Preview|^pages$")).join(", ").toStdString(),
              "PreviewClose, PreviewPrint, PreviewExportPdf, PreviewExportCsv, PreviewZoomIn, PreviewZoomOut, "
              "PreviewPageWidth, PreviewFirst, PreviewPrior, PreviewPageNo, PreviewNext, PreviewLast, "
              "PreviewFindText, PreviewFind, PreviewPageSetup, pages");

    // the buttons by Enter and by Space
    const auto page = [&] { return w->PreviewArea->currentPage(); };
    const auto zoom = [&] { return w->PreviewArea->zoomFactor(); };
    ASSERT_TRUE(tabTo("PreviewNext"));
    key(Qt::Key_Return);
    EXPECT_EQ(page(), 2);
    key(Qt::Key_Space);
    EXPECT_EQ(page(), 3);
    ASSERT_TRUE(tabTo("PreviewPrior"));
    key(Qt::Key_Space);
    EXPECT_EQ(page(), 2);
    ASSERT_TRUE(tabTo("PreviewLast"));
    key(Qt::Key_Return);
    EXPECT_EQ(page(), pages);
    ASSERT_TRUE(tabTo("PreviewFirst"));
    key(Qt::Key_Return);
    EXPECT_EQ(page(), 1);
    double before = zoom();
    ASSERT_TRUE(tabTo("PreviewZoomIn"));
    key(Qt::Key_Space);
    EXPECT_GT(zoom(), before);
    before = zoom();
    ASSERT_TRUE(tabTo("PreviewZoomOut"));
    key(Qt::Key_Return);
    EXPECT_LT(zoom(), before);
    ASSERT_TRUE(tabTo("PreviewPageWidth"));
    key(Qt::Key_Return);
    EXPECT_EQ(w->PreviewArea->zoomMode(), QPrintPreviewWidget::FitToWidth);
    before = zoom();
    key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_GT(zoom(), before);
    before = zoom();
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_LT(zoom(), before);

    // find: Ctrl+F, the text, Enter; the find button finds it again
    QString last;
    for (const auto &it : w->frxReport.Prepared().Pages[2].Items)
        if (it.Text.startsWith("Строка "))
            last = it.Text;
    ASSERT_FALSE(last.isEmpty());
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focusName(), "PreviewFindText");
    for (const QChar c : last) // typed as a keyboard types it, Cyrillic and all
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    ASSERT_EQ(w->PreviewFindText->text(), last);
    key(Qt::Key_Return);
    EXPECT_EQ(page(), 3);
    ASSERT_TRUE(tabTo("PreviewFind"));
    key(Qt::Key_Space);
    EXPECT_EQ(page(), 3);

    // the exports, the print and Ctrl+P
    ASSERT_TRUE(tabTo("PreviewExportCsv"));
    key(Qt::Key_Return);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.last().startsWith("CSV|")) << asked.last().toStdString();
    ASSERT_TRUE(tabTo("PreviewExportPdf"));
    key(Qt::Key_Space);
    EXPECT_TRUE(asked.last().startsWith("PDF|")) << asked.last().toStdString();
    EXPECT_GT(QFileInfo(work.file("out/long_list.pdf")).size(), 1000);
    const QString printed = work.file("print");
    ASSERT_EQ(filesIn(printed), 0);
    ASSERT_TRUE(tabTo("PreviewPrint"));
    key(Qt::Key_Return);
    EXPECT_EQ(filesIn(printed), 1);
    key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(filesIn(printed), 2);

    // page setup by keys: the orientation box has the keyboard, Down, Enter
    ASSERT_TRUE(tabTo("PreviewPageSetup"));
    QString setupFocus;
    testsupport::answerNextModal([&](QWidget *dlg) {
        if (QTest::qWaitForWindowActive(dlg) && waitFor([&] { return dlg->isAncestorOf(QApplication::focusWidget()); })) {
            setupFocus = focusName();
            key(Qt::Key_Down);
            key(Qt::Key_Return);
        }
        if (dlg->isVisible())
            dlg->close();
    });
    key(Qt::Key_Return);
    EXPECT_EQ(setupFocus, "PageOrientation");
    EXPECT_EQ(w->frxReport.Prepared().Layout.orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() && w->isActiveWindow(); }));

    // Esc from the find box closes the preview; the keyboard is on the preview button
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focusName(), "PreviewFindText");
    key(Qt::Key_Escape);
    EXPECT_FALSE(w->PreviewForm->isVisible());
    EXPECT_TRUE(w->PDialog->isVisible());
    EXPECT_EQ(focusName(), "PreviewReport");
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));

    // Space shows it again; "Закрыть" by Enter closes it
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return done.count() == 2; })) << seen().toStdString();
    ASSERT_TRUE(w->PreviewForm->isVisible());
    ASSERT_TRUE(tabTo("PreviewClose"));
    key(Qt::Key_Return);
    EXPECT_FALSE(w->PreviewForm->isVisible());
    EXPECT_EQ(focusName(), "PreviewReport");
    ASSERT_TRUE(waitFor([&] { return w->ReportThread->DialogWaiting(); }));
}

// A report for chosen participants by keys: Tab goes as the window shows it
// (the tree, the output buttons, the report's date, then the participants:
// "Все", the buttons, "Выбраны"); the date is typed the usual way and F4 opens
// its calendar without changing it; a move button that its own move disables
// hands the keyboard to the list the entries went to, so the next Enter moves
// nothing more.
// Report starts with the keyboard in its report tree: the first arrow key
// chooses a report there and the report's page comes. (Before, the keyboard
// stood on the page tab above the tree and one Tab came before the arrows.)
TEST_F(ReportE2E, TheWindowStartsWithTheKeyboardInTheReportTree)
{
    loggedIn();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(focusName().toStdString(), "ElTree");
    key(Qt::Key_Down);
    QTreeWidgetItem *chosen = w->ElTree->currentItem();
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->isSelected());
    EXPECT_EQ(focusName().toStdString(), "ElTree");
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
}

TEST_F(ReportE2E, TheParametersAndTheParticipantsAreWorkedByKeysInTheWindowsOrder)
{
    loggedIn();
    select(2);
    ASSERT_TRUE(w->PBottom->isVisible());
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->ElTree->setFocus();
    QStringList walk = tabRound();
    walk.removeDuplicates(); // Tab walks the date's day, month and year
    EXPECT_EQ(walk.join(", ").toStdString(),
              "PrintReport, PreviewReport, TxtFile, DateEdit1, LeftLB, BtnMoveToRightAll, RightLB, PageControl, ElTree");

    // the date typed with its dots, and its calendar by F4
    ASSERT_TRUE(tabTo("DateEdit1"));
    auto *date = page()->findChild<QDateEdit *>("DateEdit1");
    QTest::keyClicks(date, "15.01.2013");
    EXPECT_EQ(date->date(), QDate(2013, 1, 15));
    key(Qt::Key_F4);
    ASSERT_NE(date->calendarWidget(), nullptr);
    EXPECT_TRUE(waitFor([&] { return date->calendarWidget()->isVisible(); }));
    EXPECT_EQ(date->date(), QDate(2013, 1, 15));
    QTest::keyClick(date->calendarWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !date->calendarWidget()->isVisible(); }));
    EXPECT_EQ(date->date(), QDate(2013, 1, 15));

    // one participant chosen by keys
    TPartFrame *f = w->PartFrame;
    ASSERT_TRUE(tabTo("LeftLB"));
    key(Qt::Key_Space);
    ASSERT_EQ(f->LeftLB->selectedItems().size(), 1);
    key(Qt::Key_Tab);
    ASSERT_EQ(focusName(), "BtnMoveToRight");
    key(Qt::Key_Return);
    EXPECT_EQ(f->ChosenCount(), 1);
    EXPECT_EQ(focusName(), "RightLB");
    key(Qt::Key_Return);
    EXPECT_EQ(f->ChosenCount(), 1);
    // "<<" by Space: every one back, and the keyboard in "Все"
    ASSERT_TRUE(tabTo("BtnMoveToLeftAll"));
    key(Qt::Key_Space);
    EXPECT_EQ(f->ChosenCount(), 0);
    EXPECT_EQ(focusName(), "LeftLB");
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
}

// Pictures of the preview with the keyboard on a button of its bar, in a wide
// window and in a narrow one where the bar scrolls. Kept only when
// TARVO_SCREENSHOT_DIR names a folder.
TEST_F(ReportE2E, PreviewScreenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    BoxAnswers boxes;
    loggedIn();
    w->resize(1280, 760);
    select(3); // several pages
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    output("TBPreview", output_type::Preview);
    ASSERT_TRUE(w->PreviewForm->isVisible());
    ASSERT_TRUE(tabTo("PreviewNext"));
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(out + "/Report_preview_wide.png"));
    w->resize(900, 700);
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(out + "/Report_preview_narrow.png"));
    ASSERT_TRUE(tabTo("PreviewPageSetup"));
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(out + "/Report_preview_narrow_last.png"));
    w->findChild<QAction *>("PreviewClose")->trigger();
}
