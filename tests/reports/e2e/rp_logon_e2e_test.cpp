// tarvo_rp's start-up against the simulated exchange with the demo PKI: the
// log-in through the crypto gate's "DOD" and "RPT" relays, the menus the
// rights show, refused log-ins, a refused trading port, and a broken link
// with its reconnect question and exit timer.
#include "reports/Ral_Main.h"

#include "reports/Arep_mn.h"
#include "reports/TARVOFil_main.h"
#include "reports/CBRep_mn.h"
#include "reports/Ets_main.h"
#include "reports/Fut_Rep_Mn.h"

#include "reports/e2e/rp_script.h"
#include "reports/e2e/scoped_answer.h"
#include "platform/radio_group.h"
#include "support/key_walk.h"
#include "support/date_edits.h"
#include "support/date_way_in.h"
#include "support/file_dialog_answer.h"
#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/dialogs/load_and_check_cert.h"
#include "link/dialogs/wait_msg.h"
#include "link/pki/pki_trust.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/crypto_provider.h"
#include "platform/dbf_file.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"
#include "reports/RptSession.h"
#include "reports/files/kwDispatcher.h"
#include "sim/sim_db.h"
#include "sim/sql_server.h"
#include "support/client_ini.h"
#include "support/demo_pki.h"
#include "support/failed_relogin.h"
#include "support/logon_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>
#include <tuple>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QLabel>
#include <QHash>
#include <QImage>
#include <QMdiArea>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace reports;
namespace pc = platform::crypto;

namespace {

class RpLogOnE2E : public testsupport::LogOnFixture {
protected:
    void clearProgramState() override { ClearSession(); }
    void SetUp() override
    {
        LogOnFixture::SetUp();
        if (HasFatalFailure())
            return;
        // the local relays: two free loopback ports, the trading one below the report one
        quint16 a = testsupport::freeLoopbackPort(), b = testsupport::freeLoopbackPort();
        ASSERT_TRUE(a != 0 && b != 0) << "no loopback port could be claimed";
        while (b == a)
            b = testsupport::freeLoopbackPort();
        sqlPort = std::min(a, b);
        rptPort = std::max(a, b);
        platform::IniFile f(clientIni);
        ASSERT_TRUE(f.writeInteger("Services", "SQLPort", sqlPort));
        ASSERT_TRUE(f.writeInteger("Services", "RPTPort", rptPort));
        saved = platform::formatSettings();
    }
    void TearDown() override
    {
        w.reset();
        script.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LogOnFixture::TearDown();
        platform::formatSettings() = saved;
    }
    void makeWindow()
    {
        w = std::make_unique<TRal_mn>();
        w->WorkDir = work.path();
        w->ExitTimeoutMs = 300;
        w->OnTerminate = [] {};
        w->MakePkiUpdater = [this](xlink::TCryptoPro *cp) -> std::unique_ptr<xlink::PkiPartUpdater> {
            return std::make_unique<xlink::WebPkiPartUpdater>(cp, QStringLiteral("/opt/tarvo/tarvo_rp"), pki);
        };
        script = std::make_unique<rptest::RpScript>();
    }
    // The main window logged on and shown at a size every report window
    // fits; with active, also with the keyboard.
    void startShown(bool active)
    {
        makeWindow();
        ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
        w->resize(1400, 800);
        w->show();
        if (!active)
            return;
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void asTrader3()
    {
        script->user = script->container = "trader3";
        script->defaultPassword = "secret3";
        script->pin = testsupport::DemoPki::pin("trader3");
    }
    void simSql(const QString &text)
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, {});
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
    // The rows of an ETS or futures procedure that the exchange answers on
    // the day `from` answered also on `day` (ISO dates).
    void rowsAlsoOn(const char *proc, const char *from, const char *day)
    {
        simSql(QStringLiteral("CREATE TEMP TABLE copied AS SELECT * FROM ets_rep_rows WHERE proc = '%1' AND "
                              "dat_from <= '%2' AND dat_to >= '%2'")
                   .arg(QLatin1String(proc), QLatin1String(from)));
        simSql(QStringLiteral("UPDATE copied SET dat_from = '%1', dat_to = '%1'").arg(QLatin1String(day)));
        simSql(QStringLiteral("INSERT INTO ets_rep_rows SELECT * FROM copied"));
        simSql(QStringLiteral("DROP TABLE copied"));
    }
    bool visible(const char *item) const { return w->Item(QString::fromLatin1(item))->isVisible(); }
    QString seen() const { return script->boxes.join(" | "); }
    // A query on the report server through the application's guarded edge.
    void guardedQuery()
    {
        w->Guarded([] {
            xlink::TZAQQuery q;
            q.SetSQL("select country_name, i3 \nfrom country_codes\norder by country_name");
            q.Open();
            EXPECT_GT(q.RecordCount(), 0);
        });
    }

    quint16 sqlPort = 0, rptPort = 0;
    std::unique_ptr<TRal_mn> w;
    std::unique_ptr<rptest::RpScript> script;
    platform::FormatSettings saved;
};

} // namespace

TEST_F(RpLogOnE2E, Trader1LogsInThroughTheGateAndSeesEveryReportItem)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    ASSERT_TRUE(w->LoggedIn());
    EXPECT_EQ(script->loginShown, 1);
    EXPECT_EQ(RptSession.UserId, 101);
    EXPECT_EQ(RptSession.PartId, 1);
    EXPECT_EQ(RptSession.SessionDate, QDate::currentDate());
    EXPECT_EQ(RptSession.FirmCode, "MC0001");
    EXPECT_EQ(w->PartType, "3");
    // the dispatcher class can be made by its name once the program runs
    EXPECT_NE(xlink::CreateDispatcher(QStringLiteral("TUDPBroadcastDispatcher")), nullptr);
    EXPECT_EQ(RptSession.RptSectors.size(), 5u); // stock, currency, futures, ETS and the currency section 27
    EXPECT_EQ(w->windowTitle(), "LURA v.11.1  ДЕМО-БРОКЕР Иванов И.И.");
    EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Соединение установлено");
    EXPECT_EQ(w->StatusPanel[1]->text(), " Торговый сервер: Соединение установлено");
    EXPECT_TRUE(w->TradeServerUp);
    for (const char *item : {"N5", "N2", "N3", "N_F", "N_V", "XML1", "N6", "N4", "N8"})
        EXPECT_TRUE(visible(item)) << item;
    EXPECT_FALSE(visible("N1"));
    // the common reports and the XML upload open from their items, once each
    w->Item("N5")->trigger();
    ASSERT_NE(ARep_main(), nullptr);
    EXPECT_EQ(ARep_main()->CBSectors->count(), 4); // "Все", sectors 2, 18 and 27
    w->Item("N5")->trigger();
    w->Item("XML1")->trigger();
    ASSERT_NE(TARVOFil_mn(), nullptr);
    EXPECT_EQ(w->MdiArea->subWindowList().size(), 2);
    // the ETS, futures and central-bank windows, each filled on opening
    w->Item("N2")->trigger();
    ASSERT_NE(ETC_MAin(), nullptr);
    EXPECT_EQ(ETC_MAin()->DBLookupComboBox1->count(), 3);
    w->Item("N3")->trigger();
    ASSERT_NE(Fut_Rep_Mn(), nullptr);
    EXPECT_EQ(Fut_Rep_Mn()->DTP->date(), RptSession.SessionDate);
    w->Item("N6")->trigger();
    ASSERT_NE(CBRep_mn(), nullptr);
    EXPECT_EQ(CBRep_mn()->Edit1->text(), QDate::currentDate().toString("dd.MM.yyyy"));
    w->Item("N2")->trigger();
    EXPECT_EQ(w->MdiArea->subWindowList().size(), 5);
    // both connections go to the local relays; the gate speaks to the exchange
    EXPECT_EQ(w->DODConnectionRPT->Address, "127.0.0.1");
    EXPECT_EQ(xlink::DefaultConnection(), w->DODConnectionRPT);
    EXPECT_EQ(w->GateRemoteList(), "127.0.0.2");
    // the report module's number and date texts
    EXPECT_EQ(platform::formatSettings().decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(platform::formatFloat("#,##0.00", 1234.5), "1 234.50");
    // the chosen container was written back for the next start
    platform::IniFile ini(work.file("tarvo_tw.ini"));
    EXPECT_EQ(ini.readString("CryptoGate", "Key"), "trader1");
    // TARVO_SCREENSHOT names a PNG to keep a picture of the logged-in window
    if (const QString shot = qEnvironmentVariable("TARVO_SCREENSHOT"); !shot.isEmpty()) {
        w->resize(1000, 600);
        w->show();
        QTest::qWait(300);
        w->grab().save(shot);
    }
    // the folders go to tarvo_rp.ini when the window closes
    w->Folders.CommonReps = work.path() + "/common/";
    w->close();
    EXPECT_EQ(platform::IniFile(work.file("tarvo_rp.ini")).readString("Pathes", "CommonReps"),
              work.path() + "/common/");
}

// The report windows as the menu opens them show their labels and buttons
// whole, also once the emitent box of a sector shows.
TEST_F(RpLogOnE2E, ReportWindowsShowTheirTextsWhole)
{
    ASSERT_NO_FATAL_FAILURE(startShown(false));
    w->Item("N5")->trigger();
    TARep_main *rep = ARep_main();
    ASSERT_NE(rep, nullptr);
    const int i = rep->CBSectors->findData(2);
    ASSERT_GE(i, 0);
    rep->CBSectors->setCurrentIndex(i);
    emit rep->CBSectors->activated(i);
    ASSERT_FALSE(rep->DBLCB->isHidden());
    w->Item("N6")->trigger();
    ASSERT_NE(CBRep_mn(), nullptr);
    QTest::qWait(200);
    const auto whole = [](QWidget *c) {
        const QString text = qobject_cast<QLabel *>(c) ? qobject_cast<QLabel *>(c)->text()
                                                       : qobject_cast<QAbstractButton *>(c)->text();
        EXPECT_GE(c->width(), c->sizeHint().width()) << text.toStdString();
        EXPECT_GE(c->contentsRect().width(), c->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        // and the window's frame in the main area shows it whole
        QWidget *frame = c->parentWidget();
        while (frame && !qobject_cast<QMdiSubWindow *>(frame))
            frame = frame->parentWidget();
        ASSERT_NE(frame, nullptr) << text.toStdString();
        EXPECT_TRUE(frame->rect().contains(QRect(c->mapTo(frame, QPoint()), c->size()))) << text.toStdString();
    };
    for (QLabel *l : rep->findChildren<QLabel *>())
        if (l->isVisible())
            whole(l);
    for (QAbstractButton *b : rep->findChildren<QAbstractButton *>())
        if (b->isVisible())
            whole(b);
    for (QWidget *c : {static_cast<QWidget *>(CBRep_mn()->Button1), static_cast<QWidget *>(CBRep_mn()->Button2)})
        whole(c);
    // TARVO_SCREENSHOT_DIR names a folder to keep a picture of the windows
    if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(w->grab().save(dir + "/tarvo_rp_report_windows.png"));
    }
}

// A report window chosen again from its menu item comes to the front and is
// the active one, whichever window stood before it, maximised or not (before,
// the item showed the window inside its frame and the frame stayed behind).
TEST_F(RpLogOnE2E, AReportWindowChosenAgainComesToTheFront)
{
    ASSERT_NO_FATAL_FAILURE(startShown(false));
    const struct {
        const char *item;
        std::function<QWidget *()> window;
    } cases[] = {
        {"N5", [] { return static_cast<QWidget *>(ARep_main()); }},
        {"N2", [] { return static_cast<QWidget *>(ETC_MAin()); }},
        {"N3", [] { return static_cast<QWidget *>(Fut_Rep_Mn()); }},
        {"N6", [] { return static_cast<QWidget *>(CBRep_mn()); }},
        {"XML1", [] { return static_cast<QWidget *>(TARVOFil_mn()); }},
    };
    const int n = int(std::size(cases));
    for (const auto &c : cases) {
        w->Item(QString::fromLatin1(c.item))->trigger();
        ASSERT_NE(c.window(), nullptr) << c.item;
    }
    ASSERT_EQ(w->MdiArea->subWindowList().size(), n);
    const auto frameOf = [](QWidget *x) { return qobject_cast<QMdiSubWindow *>(x->parentWidget()); };
    for (int i = 0; i < 2 * n; ++i) {
        const auto &c = cases[i % n];
        const bool maximised = i < n;
        SCOPED_TRACE(std::string(c.item) + (maximised ? " behind a maximised window" : " behind an active window"));
        QMdiSubWindow *mine = frameOf(c.window());
        QMdiSubWindow *front = frameOf(cases[(i + 1) % n].window());
        ASSERT_TRUE(mine && front);
        w->MdiArea->setActiveSubWindow(front);
        if (maximised)
            front->showMaximized();
        else
            front->showNormal();
        QCoreApplication::processEvents();
        ASSERT_EQ(w->MdiArea->activeSubWindow(), front);
        w->Item(QString::fromLatin1(c.item))->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(w->MdiArea->activeSubWindow(), mine);
        EXPECT_EQ(w->MdiArea->subWindowList(QMdiArea::StackingOrder).last(), mine);
        EXPECT_TRUE(mine->isVisible() && c.window()->isVisible());
        EXPECT_EQ(w->MdiArea->subWindowList().size(), n); // never a second one
    }
    if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        w->MdiArea->setActiveSubWindow(frameOf(ETC_MAin()));
        frameOf(ETC_MAin())->showMaximized();
        w->Item("N3")->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->grab().save(dir + "/tarvo_rp_chosen_again.png"));
    }
}

// The menu bar by keys, where its items are plain commands: Alt or F10 gives
// it the keyboard, the arrows move, and the item the keyboard stands on is
// drawn as a press of the mouse draws it; Enter opens that item's window.
// F10 works from a report window's field as well, and a second F10 gives the
// keyboard back. (Before, the bar marked no item, and F10 did nothing.)
TEST_F(RpLogOnE2E, TheMenuBarShowsAndOpensTheItemTheKeyboardStandsOn)
{
    ASSERT_NO_FATAL_FAILURE(startShown(true));
    QMenuBar *bar = w->menuBar();
    // each item as the mouse marks it while pressed, and as it stands unmarked
    const auto look = [this, bar](const char *item) {
        return bar->grab(bar->actionGeometry(w->Item(QString::fromLatin1(item)))).toImage();
    };
    QHash<QString, QImage> pressed, plain;
    for (const char *item : {"N5", "N2", "N3"}) {
        const QRect at = bar->actionGeometry(w->Item(QString::fromLatin1(item)));
        plain.insert(item, look(item));
        QTest::mousePress(bar, Qt::LeftButton, {}, at.center());
        pressed.insert(item, look(item));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 2, at.center().y())); // on no item
        ASSERT_NE(pressed[item], plain[item]) << item;
    }
    ASSERT_EQ(w->MdiArea->subWindowList().size(), 0);

    const struct {
        const char *name;
        Qt::Key opener;
        int rights; // Right presses after the bar took the keyboard
        const char *item;
        std::function<QWidget *()> window;
    } cases[] = {
        {"Alt", Qt::Key_Alt, 0, "N5", [] { return static_cast<QWidget *>(ARep_main()); }},
        {"F10 from a report window", Qt::Key_F10, 1, "N2", [] { return static_cast<QWidget *>(ETC_MAin()); }},
        {"F10 from another", Qt::Key_F10, 2, "N3", [] { return static_cast<QWidget *>(Fut_Rep_Mn()); }},
    };
    // a key where the keyboard is (the main window itself before any report window)
    const auto key = [this](Qt::Key k) {
        QWidget *f = QApplication::focusWidget();
        QTest::keyClick(f ? f : w.get(), k);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *before = QApplication::focusWidget();
        key(c.opener);
        ASSERT_TRUE(bar->hasFocus());
        ASSERT_EQ(bar->activeAction(), w->Item("N5"));
        for (int i = 0; i < c.rights; ++i)
            key(Qt::Key_Right);
        ASSERT_EQ(bar->activeAction(), w->Item(QString::fromLatin1(c.item)));
        EXPECT_EQ(look(c.item), pressed[c.item]);
        if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty() && c.rights == 1) {
            EXPECT_TRUE(w->grab().save(dir + "/tarvo_rp_menu_by_keys.png"));
        }
        // F10 again: the bar gives the keyboard back, then takes it once more
        if (c.opener == Qt::Key_F10) {
            key(Qt::Key_F10);
            EXPECT_FALSE(bar->hasFocus());
            EXPECT_EQ(QApplication::focusWidget(), before);
            EXPECT_EQ(look(c.item), plain[c.item]);
            key(Qt::Key_F10);
            for (int i = 0; i < c.rights; ++i)
                key(Qt::Key_Right);
            ASSERT_EQ(bar->activeAction(), w->Item(QString::fromLatin1(c.item)));
        }
        key(Qt::Key_Return);
        ASSERT_NE(c.window(), nullptr);
        EXPECT_EQ(w->MdiArea->activeSubWindow(), c.window()->parentWidget());
        EXPECT_FALSE(bar->hasFocus());
        EXPECT_EQ(look(c.item), plain[c.item]);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.window()->isAncestorOf(QApplication::focusWidget()); }));
    }
    EXPECT_EQ(w->MdiArea->subWindowList().size(), 3);
}

// F10 with no report window in the main area, right after the log-in and
// after the last window has closed, with the keys going through the window
// system to whatever has the keyboard: F10 marks the bar's first item, Right
// the next one, Enter opens that item's window. (Before, F10 marked nothing:
// no control had the keyboard to hear it.)
TEST_F(RpLogOnE2E, F10WorksWithNoReportWindowOpen)
{
    ASSERT_NO_FATAL_FAILURE(startShown(true));
    QMenuBar *bar = w->menuBar();
    const auto key = [this](Qt::Key k) { QTest::keyClick(w->windowHandle(), k); };
    for (const bool afterAWindow : {false, true}) {
        SCOPED_TRACE(afterAWindow ? "after the last window closed" : "after the log-in");
        if (afterAWindow) {
            w->MdiArea->closeAllSubWindows();
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->MdiArea->subWindowList().isEmpty(); }));
        }
        ASSERT_EQ(w->MdiArea->subWindowList().size(), 0);
        key(Qt::Key_F10);
        ASSERT_TRUE(bar->hasFocus());
        EXPECT_EQ(bar->activeAction(), w->Item("N5"));
        key(Qt::Key_Right);
        EXPECT_EQ(bar->activeAction(), w->Item("N2"));
        key(Qt::Key_Return);
        ASSERT_NE(ETC_MAin(), nullptr);
        EXPECT_EQ(w->MdiArea->activeSubWindow(), ETC_MAin()->parentWidget());
        EXPECT_FALSE(bar->hasFocus());
    }
}

// The ETS forms printed from the window the menu opens, with the output and
// the buttons clicked as a user does: the main-session deal register extract,
// the older register extract and the current blocked-funds report come out on
// A4 portrait, as their layouts fit it; the session extracts, wider than a
// portrait page, stay landscape. (Before, one row of the registers' group
// header and two explanation lines of the blocked-funds report ran past a
// portrait page, so these three turned landscape.)
TEST_F(RpLogOnE2E, EtsFormsPrintOnTheirPagesOrientation)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    w->resize(1400, 900);
    w->show();
    w->Item("N2")->trigger();
    TETC_MAin *ets = ETC_MAin();
    ASSERT_NE(ets, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ets));
    const int usd = ets->DBLookupComboBox1->findText("USD_TOD");
    ASSERT_GE(usd, 0);
    ets->DBLookupComboBox1->setCurrentIndex(usd);
    auto *printer = ets->findChild<QAbstractButton *>("RG_0");
    ASSERT_NE(printer, nullptr);
    QTest::mouseClick(printer, Qt::LeftButton, {}, QPoint(6, printer->height() / 2)); // "Printer"
    ASSERT_EQ(ets->Output(), TOutput::Printer);
    const struct {
        const char *name;
        QDate date;
        QPushButton *button;
        bool portrait;
    } cases[] = {
        {"f1uko", QDate(2009, 4, 13), ets->Button13, true},
        {"f1", QDate(2009, 4, 12), ets->Button13, true},
        {"block_uko", QDate(2009, 4, 13), ets->Button9, true},
        {"block_old", QDate(2009, 4, 12), ets->Button9, true},
        {"f2uko", QDate(2009, 4, 13), ets->Button15, false},
        {"f2", QDate(2009, 4, 12), ets->Button15, false},
    };
    const QString keep = qEnvironmentVariable("TARVO_REPORT_PDFS");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = work.file(QStringLiteral("print_") + QString::fromLatin1(c.name));
        QDir().mkpath(folder);
        qputenv("TARVO_PRINT_PDF_DIR", folder.toUtf8());
        ets->DTP->setDate(c.date);
        QTest::mouseClick(c.button, Qt::LeftButton);
        qunsetenv("TARVO_PRINT_PDF_DIR");
        EXPECT_EQ(ets->LastResult(), TRunResult::Printed) << seen().toStdString();
        const QStringList pdfs = QDir(folder).entryList({"*.pdf"});
        ASSERT_EQ(pdfs.size(), 1);
        QFile pdf(QDir(folder).filePath(pdfs.first()));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        // every page's box: 595 x 842 points on portrait A4, 842 x 595 on landscape
        static const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
        int pages = 0;
        for (auto m = box.globalMatch(QString::fromLatin1(bytes)); m.hasNext();) {
            const auto one = m.next();
            ++pages;
            EXPECT_EQ(one.captured(1).toDouble() < one.captured(2).toDouble(), c.portrait)
                << one.captured(0).toStdString();
        }
        EXPECT_GT(pages, 0);
        if (!keep.isEmpty())
            QFile::copy(pdf.fileName(), keep + "/ets_" + QString::fromLatin1(c.name) + ".pdf");
    }
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
}

namespace {

// The most Tab presses a walk to a control takes.
constexpr int kMostTabs = 60;
using testsupport::pressKey;
using testsupport::tabTo;

// The control of the list that holds the focus (the control itself or the
// field inside it), else the focused widget's own name.
QString focusedOf(const QList<QWidget *> &controls)
{
    QWidget *f = QApplication::focusWidget();
    for (QWidget *c : controls)
        if (f && (f == c || c->isAncestorOf(f)))
            return c->objectName();
    return f ? QStringLiteral("<%1>").arg(f->objectName()) : QStringLiteral("<none>");
}

// A click on a radio button's circle, where a user clicks it.
void clickRadio(QAbstractButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// What a control shows that a key could change: a box's entry, a button's
// check, the text of anything else that has one.
QString shownBy(QWidget *c)
{
    if (auto *box = qobject_cast<QComboBox *>(c))
        return QString::number(box->currentIndex()) + ":" + box->currentText();
    if (auto *b = qobject_cast<QAbstractButton *>(c))
        return b->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    return c->property("text").toString();
}

// The different values of a text field over every record of a DBF table.
QStringList dbfValues(const QString &path, const QString &field)
{
    auto table = platform::OpenDbfFile(path);
    if (!table)
        return {"error: " + table.error().text};
    DBFHandle h = table.value().get();
    int column = -1;
    for (int f = 0; f < DBFGetFieldCount(h); ++f)
        if (platform::DbfFieldName(h, f) == field)
            column = f;
    if (column < 0)
        return {"no field " + field};
    QStringList values;
    for (int r = 0; r < DBFGetRecordCount(h); ++r)
        if (!values.contains(platform::DbfText(h, r, column)))
            values << platform::DbfText(h, r, column);
    return values;
}

} // namespace

// Every report window as the menu opens it: Tab goes through its controls
// in the order the window shows them, top to bottom (the report buttons,
// the boxes, "Дата" in its place, then the output group on the chosen
// output), and Shift+Tab goes back the same way. (Before, the date and the
// output group came first, so in the common reports Tab went from the
// buttons to "Сектор", "Код клиента" and only then to "Дата" above it.)
TEST_F(RpLogOnE2E, TabWalksEachReportWindowInTheOrderItShows)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    w->resize(1400, 900);
    w->show();
    const auto rg = [](QWidget *x) { return x->findChild<QWidget *>("RG_2"); };
    const struct {
        const char *item;
        std::function<QList<QWidget *>()> order;
    } cases[] = {
        {"N5",
         [&] {
             TARep_main *r = ARep_main();
             return QList<QWidget *>{r->ExchInfBtn, r->RetrTrBtn, r->OnDilBtn, r->TransBtn,
                                     r->CBSectors, r->DTP, r->CodesLCB, rg(r)};
         }},
        {"N2",
         [&] {
             TETC_MAin *e = ETC_MAin();
             return QList<QWidget *>{e->Button16, e->DBLookupComboBox1, e->Button10, e->Button9,
                                     e->Button13, e->Button15, e->DTP, rg(e)};
         }},
        {"N3",
         [&] {
             TFut_Rep_Mn *f = Fut_Rep_Mn();
             return QList<QWidget *>{f->Button7, f->Button1, f->Button3, f->DTP, rg(f)};
         }},
        {"N6",
         [] {
             TCBRep_mn *c = CBRep_mn();
             return QList<QWidget *>{c->Edit1, c->Button1, c->Button2};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        w->Item(QString::fromLatin1(c.item))->trigger();
        QCoreApplication::processEvents();
        const QList<QWidget *> order = c.order();
        QStringList expected;
        for (QWidget *x : order) {
            ASSERT_NE(x, nullptr);
            expected << x->objectName();
        }
        // the next control the keys reach (Tab walks the date's parts first)
        const auto step = [&](bool back) {
            const QString from = focusedOf(order);
            for (int i = 0; i < 3 && focusedOf(order) == from; ++i)
                pressKey(back ? Qt::Key_Backtab : Qt::Key_Tab,
                         back ? Qt::ShiftModifier : Qt::NoModifier);
            return focusedOf(order);
        };
        order.first()->setFocus(Qt::MouseFocusReason);
        QStringList forth{focusedOf(order)};
        for (int i = 1; i < order.size(); ++i)
            forth << step(false);
        EXPECT_EQ(forth.join(", ").toStdString(), expected.join(", ").toStdString());
        QStringList back{focusedOf(order)};
        for (int i = 1; i < order.size(); ++i)
            back.prepend(step(true));
        EXPECT_EQ(back.join(", ").toStdString(), expected.join(", ").toStdString());
    }
}

// The common reports worked by keys alone, as the menu opens them: the date
// typed as "15.01.2013" into "Дата" is the report's date; Tab to
// "Устройство вывода" lands on the output chosen, an arrow chooses the next
// one; Tab to "Информация по итогам торгов" and Enter runs the report to
// that output (the save dialog proposes the name of the day's report).
// Before, the typed date read 15.12.2026 and the report found nothing; Tab
// landed on "Printer" while the window stood on "PreView", and an arrow
// moved only the focus frame, so the report went to the preview; and Enter
// on the button did nothing.
TEST_F(RpLogOnE2E, TheCommonReportsRunByKeysForTheTypedDateToTheChosenOutput)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    w->resize(1400, 900);
    w->show();
    const struct {
        const char *name;
        TOutput start; // the output the window opens on, or one a click chose
        Qt::Key arrow;
        TOutput chosen;
        const char *proposal; // the save dialog's proposed name
        const char *written;  // what the typed name becomes
    } cases[] = {
        {"Up from the preview", TOutput::PreView, Qt::Key_Up, TOutput::File, "150113bi", "up.txt"},
        {"Down from a clicked printer", TOutput::Printer, Qt::Key_Down, TOutput::File, "150113bi", "down.txt"},
        {"Down from the preview", TOutput::PreView, Qt::Key_Down, TOutput::DBF, "ex150113.dbf", "down_dbf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rptest::ScopedAnswers answers;
        // a new window from the menu each time, on "PreView" as it opens
        if (TARep_main *was = ARep_main()) {
            was->parentWidget()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(ARep_main(), nullptr);
        }
        w->Item("N5")->trigger();
        TARep_main *rep = ARep_main();
        ASSERT_NE(rep, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rep));
        ASSERT_EQ(rep->Output(), TOutput::PreView);
        QAbstractButton *start = rep->RG->Button(int(c.start));
        if (c.start != TOutput::PreView)
            clickRadio(start);
        else
            rep->ExchInfBtn->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(rep->Output(), c.start);
        ASSERT_TRUE(tabTo(rep->DTP, kMostTabs)) << focusedOf({}).toStdString();
        if (QWidget *f = QApplication::focusWidget())
            QTest::keyClicks(f, "15.01.2013");
        EXPECT_EQ(rep->DTP->date(), QDate(2013, 1, 15));
        ASSERT_TRUE(tabTo(rep->RG, kMostTabs));
        EXPECT_EQ(QApplication::focusWidget(), start) << focusedOf({}).toStdString();
        pressKey(c.arrow);
        EXPECT_EQ(rep->Output(), c.chosen);

        const QString path = work.file(QStringLiteral("keys_") + QString::fromLatin1(c.written).section('.', 0, 0));
        QString proposal, title;
        answers.next([&](QWidget *m) {
            if (auto *name = m->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                proposal = name->text();
            if (!testsupport::typeIntoFileDialog(m, path, title))
                m->close();
        });
        ASSERT_TRUE(tabTo(rep->ExchInfBtn, kMostTabs));
        QTest::keyClick(rep->ExchInfBtn, Qt::Key_Return);
        // the keyboard comes back to the window once the save dialog has gone
        EXPECT_TRUE(QTest::qWaitFor([rep] { return rep->isActiveWindow(); }));
        EXPECT_TRUE(proposal.endsWith(QString::fromLatin1(c.proposal))) << proposal.toStdString();
        const QString file = c.chosen == TOutput::File ? path + ".txt" : path;
        EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
    }
}

// "Дата" of every report window as the menu opens it: F4 and Alt+Down open
// the calendar and leave the date as it was; Esc closes it. The ETS forms
// printed after that keep the date's layout: 13.04.2009 prints the current
// main-session extract, on a portrait page. (Before, F4 did nothing and
// Alt+Down made 13.04.2009 into 12.04.2009, whose older form is another
// layout.)
TEST_F(RpLogOnE2E, TheDateKeysOpenTheCalendarAndKeepTheDate)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    w->resize(1400, 900);
    w->show();
    const struct {
        const char *item;
        std::function<TReportWindow *()> window;
    } cases[] = {
        {"N5", [] { return static_cast<TReportWindow *>(ARep_main()); }},
        {"N2", [] { return static_cast<TReportWindow *>(ETC_MAin()); }},
        {"N3", [] { return static_cast<TReportWindow *>(Fut_Rep_Mn()); }},
    };
    const QDate date(2009, 4, 13);
    for (const auto &c : cases) {
        w->Item(QString::fromLatin1(c.item))->trigger();
        TReportWindow *rep = c.window();
        ASSERT_NE(rep, nullptr) << c.item;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rep));
        rep->RG->Button(0)->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(tabTo(rep->DTP, kMostTabs)) << c.item;
        if (QWidget *f = QApplication::focusWidget())
            QTest::keyClicks(f, "13.04.2009");
        ASSERT_EQ(rep->DTP->date(), date) << c.item;
        for (const auto &[key, mods, name] : {std::tuple{Qt::Key_F4, Qt::KeyboardModifiers(), "F4"},
                                              std::tuple{Qt::Key_Down, Qt::KeyboardModifiers(Qt::AltModifier), "Alt+Down"}}) {
            SCOPED_TRACE(std::string(c.item) + " " + name);
            pressKey(key, mods);
            QWidget *popup = QApplication::activePopupWidget();
            EXPECT_TRUE(popup && popup->isVisible() && rep->DTP->calendarWidget()->isVisible());
            EXPECT_EQ(rep->DTP->date(), date);
            if (popup) {
                QTest::keyClick(popup, Qt::Key_Escape);
                if (popup->isVisible())
                    popup->close();
            }
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            EXPECT_EQ(rep->DTP->date(), date);
        }
    }
    // the ETS window's main-session extract of that date, printed by keys
    TETC_MAin *ets = ETC_MAin();
    ets->DBLookupComboBox1->setCurrentIndex(ets->DBLookupComboBox1->findText("USD_TOD"));
    clickRadio(ets->RG->Button(int(TOutput::Printer)));
    const QString folder = work.file("print_keys");
    QDir().mkpath(folder);
    qputenv("TARVO_PRINT_PDF_DIR", folder.toUtf8());
    ASSERT_TRUE(tabTo(ets->Button13, kMostTabs));
    QTest::keyClick(ets->Button13, Qt::Key_Return);
    qunsetenv("TARVO_PRINT_PDF_DIR");
    EXPECT_EQ(ets->LastResult(), TRunResult::Printed) << seen().toStdString();
    const QStringList pdfs = QDir(folder).entryList({"*.pdf"});
    ASSERT_EQ(pdfs.size(), 1);
    QFile pdf(QDir(folder).filePath(pdfs.first()));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    static const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    const auto m = box.match(QString::fromLatin1(pdf.readAll()));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_LT(m.captured(1).toDouble(), m.captured(2).toDouble()); // portrait
}

// "Дата" of every report window as the menu opens it, typed by keys from
// any part the keyboard came into, is the day of the table the report writes:
// the save dialog proposes the day's name, the trading results carry it in
// TODAY, and the ETS and futures registers are written only when the exchange
// answers rows, which it has for their own days only. Typed are a whole date
// from the month (by Tab, Shift+Tab, Right or a click on either digit) with
// any separator, in one-digit parts, in eight or six digits, the year alone
// ended by a separator (by Shift+Tab or a click), and the parts one by one
// with Tab, Shift+Tab or Right between them: a part that ended by itself
// takes the keyboard on and the Tab after it adds no second step, a separator
// before the first digit goes on a part, and a Tab with nothing typed in the
// year leaves for the next control, which keeps what it had. A click on the
// report's button ends the typing. (Before, "15.1.2013" typed from the month
// was the 15th month of 1201, "13." typed in the year over 15.01.2016 the 13th
// of January 2016, and "17" Tab "03" Tab "2027" in the ETS window 17.05.2003.)
TEST_F(RpLogOnE2E, AReportDateTypedFromAnyPartIsTheDayOfTheTableWritten)
{
    startShown(true);
    // the ETS main-session register and the futures register on a day of
    // their own each, besides the days of the demo data
    rowsAlsoOn("nkcff", "2009-04-13", "2027-03-17");
    rowsAlsoOn("fut_all", "2013-01-15", "2027-07-20");
    using enum testsupport::DateWayIn;
    const struct {
        const char *item;
        testsupport::DateWayIn way;
        const char *before;   // typed first, from the day
        const char *typed;    // then where the way brought the keyboard
        const char *date;     // the report's date
        const char *proposal; // the end of the name proposed
        bool leaves = false;  // the keys leave the picker for the next control
    } cases[] = {
        {"N5", MonthByClickFirst, "17.05.2016", "15.1.2013", "15.01.2013", "ex150113.dbf"},
        {"N5", MonthByTab, "17.05.2016", "15/01/13", "15.01.2013", "ex150113.dbf"},
        {"N5", MonthByRight, "17.05.2016", "15012013", "15.01.2013", "ex150113.dbf"},
        {"N5", YearByShiftTab, "15.01.2016", "13.", "15.01.2013", "ex150113.dbf"},
        {"N5", DayByTab, "17.05.2016", "20⇥7⇥2027", "20.07.2027", "ex200727.dbf"},
        {"N5", DayByTab, "17.05.2016", "15⇥03⇥⇥", "15.03.2016", "ex150316.dbf", true},
        {"N5", YearByShiftTab, "17.05.2016", "2027⇤03⇤15", "15.03.2027", "ex150327.dbf"},
        {"N5", DayByTab, "17.05.2016", "→4.27", "17.04.2027", "ex170427.dbf"},
        {"N5", DayByTab, "30.01.2027", ".3", "30.03.2027", "ex300327.dbf"},
        {"N5", DayByTab, "30.01.2027", "..28", "30.01.2028", "ex300128.dbf"},
        {"N2", MonthByShiftTabs, "17.05.2016", "13-04-2009", "13.04.2009", "130409_F1UKO_1.dbf"},
        {"N2", MonthByClickSecond, "17.05.2016", "130409", "13.04.2009", "130409_F1UKO_1.dbf"},
        {"N2", YearByClick, "13.04.2016", "2009.", "13.04.2009", "130409_F1UKO_1.dbf"},
        {"N2", DayByTab, "13.05.2016", "17⇥03⇥2027", "17.03.2027", "170327_F1UKO_1.dbf"},
        {"N2", DayByTab, "17.05.2016", "13⇥4⇥2009", "13.04.2009", "130409_F1UKO_1.dbf"},
        {"N2", DayByTab, "17.05.2009", "12⇥04⇥⇥", "12.04.2009", "120409_F1_1.dbf", true},
        {"N2", YearByShiftTab, "17.05.2016", "2009⇤04⇤13", "13.04.2009", "130409_F1UKO_1.dbf"},
        {"N2", DayByTab, "13.05.2016", "→4.2009", "13.04.2009", "130409_F1UKO_1.dbf"},
        {"N2", DayByTab, "13.05.2009", ".4", "13.04.2009", "130409_F1UKO_1.dbf"},
        {"N3", MonthByTab, "17.05.2016", "15 01 2013", "15.01.2013", "150113.dbf"},
        {"N3", MonthByClickFirst, "17.05.2016", "15.01.13", "15.01.2013", "150113.dbf"},
        {"N3", YearByShiftTab, "15.01.2016", "2013.", "15.01.2013", "150113.dbf"},
        {"N3", DayByTab, "17.05.2016", "20⇥7⇥2027", "20.07.2027", "200727.dbf"},
        {"N3", DayByTab, "17.05.2013", "15⇥01⇥⇥", "15.01.2013", "150113.dbf", true},
        {"N3", YearByShiftTab, "17.05.2016", "2013⇤01⇤15", "15.01.2013", "150113.dbf"},
        {"N3", DayByTab, "15.05.2016", "→1.2013", "15.01.2013", "150113.dbf"},
        {"N3", DayByTab, "15.01.2016", "..2013", "15.01.2013", "150113.dbf"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.typed + " " + testsupport::wayName(c.way));
        rptest::ScopedAnswers answers;
        w->Item(QString::fromLatin1(c.item))->trigger();
        TReportWindow *rep = c.item == std::string("N5")   ? static_cast<TReportWindow *>(ARep_main())
                             : c.item == std::string("N2") ? static_cast<TReportWindow *>(ETC_MAin())
                                                           : static_cast<TReportWindow *>(Fut_Rep_Mn());
        ASSERT_NE(rep, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rep));
        QPushButton *run = nullptr;
        // the control after the picker: the client code, or the output chosen
        QWidget *next = rep->RG->Button(int(TOutput::DBF));
        if (auto *common = qobject_cast<TARep_main *>(rep)) {
            run = common->ExchInfBtn;
            next = common->CodesLCB;
        }
        if (auto *ets = qobject_cast<TETC_MAin *>(rep)) {
            ets->DBLookupComboBox1->setCurrentIndex(ets->DBLookupComboBox1->findText("USD_TOD"));
            run = ets->Button13;
        }
        if (auto *fut = qobject_cast<TFut_Rep_Mn *>(rep))
            run = fut->Button7;
        ASSERT_NE(run, nullptr);
        clickRadio(rep->RG->Button(int(TOutput::DBF)));
        // the keyboard back in the program once the save dialog has gone; a
        // date of another year first, typed from the day
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }));
        rep->DTP->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(testsupport::enterDatePicker(rep->DTP, DayByTab));
        QTest::keyClicks(rep->DTP, QString::fromLatin1(c.before));
        ASSERT_EQ(rep->DTP->date().toString("dd.MM.yyyy").toStdString(), c.before);
        const QString nextHad = shownBy(next);
        ASSERT_TRUE(testsupport::enterDatePicker(rep->DTP, c.way));
        testsupport::typeKeys(QString::fromUtf8(c.typed));
        if (c.leaves) {
            EXPECT_EQ(QApplication::focusWidget(), next) << focusedOf({}).toStdString();
            EXPECT_EQ(shownBy(next), nextHad);
        }

        const QString path = work.file(QStringLiteral("typed_%1.dbf").arg(++n));
        QString proposal, title;
        answers.next([&](QWidget *m) {
            if (auto *name = m->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                proposal = name->text();
            if (!testsupport::typeIntoFileDialog(m, path, title))
                m->close();
        });
        QTest::mouseClick(run, Qt::LeftButton);
        EXPECT_EQ(rep->DTP->date().toString("dd.MM.yyyy").toStdString(), c.date);
        EXPECT_TRUE(proposal.endsWith(QString::fromLatin1(c.proposal))) << proposal.toStdString();
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
        if (c.item == std::string("N5")) {
            EXPECT_EQ(dbfValues(path, "TODAY").join(", ").toStdString(), c.date);
        }
        rep->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(script->boxes.filter(QStringLiteral("Дата")).isEmpty()) << seen().toStdString();
}

// What "Дата" of every report window shows after an edit is the day of the
// table the report writes (the name the save dialog proposes, TODAY of the
// trading results; the ETS and futures registers are written only for a day
// the exchange has rows of): a digit of the day deleted or replaced at the
// caret, then Tab, a dot or Right; a part typed again after Shift+Tab or
// Left; the parts typed with no separator. A click on the report's button
// ends the typing. (Before, Home, Delete, Tab over 15.03.2027 made
// 15.05.2027, and "1532027" shown as 15.03.2027 was refused as seven digits
// in a row.)
TEST_F(RpLogOnE2E, WhatAReportDateShowsAfterAnEditIsTheDayOfTheTableWritten)
{
    startShown(true);
    using enum testsupport::DateWayIn;
    const std::vector<testsupport::DateEdit> edits = testsupport::dateEdits(2027);
    // the ETS main-session register and the futures register on the days meant
    QSet<QDate> days;
    for (const testsupport::DateEdit &c : edits)
        days.insert(c.meant);
    for (const QDate &d : days) {
        const QByteArray day = d.toString(Qt::ISODate).toLatin1();
        rowsAlsoOn("nkcff", "2009-04-13", day.constData());
        rowsAlsoOn("fut_all", "2013-01-15", day.constData());
    }
    const QString dmy = QStringLiteral("dd.MM.yyyy");
    int n = 0;
    for (const char *item : {"N5", "N2", "N3"}) {
        for (const testsupport::DateEdit &c : edits) {
            SCOPED_TRACE(std::string(item) + " " + c.name);
            rptest::ScopedAnswers answers;
            w->Item(QString::fromLatin1(item))->trigger();
            TReportWindow *rep = item == std::string("N5")   ? static_cast<TReportWindow *>(ARep_main())
                                 : item == std::string("N2") ? static_cast<TReportWindow *>(ETC_MAin())
                                                             : static_cast<TReportWindow *>(Fut_Rep_Mn());
            ASSERT_NE(rep, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(rep));
            QPushButton *run = nullptr;
            QString proposal = c.meant.toString(QStringLiteral("ddMMyy")) + QStringLiteral(".dbf");
            if (auto *common = qobject_cast<TARep_main *>(rep)) {
                run = common->ExchInfBtn;
                proposal = QStringLiteral("ex") + proposal;
            }
            if (auto *ets = qobject_cast<TETC_MAin *>(rep)) {
                ets->DBLookupComboBox1->setCurrentIndex(ets->DBLookupComboBox1->findText("USD_TOD"));
                run = ets->Button13;
                proposal = c.meant.toString(QStringLiteral("ddMMyy")) + QStringLiteral("_F1UKO_1.dbf");
            }
            if (auto *fut = qobject_cast<TFut_Rep_Mn *>(rep))
                run = fut->Button7;
            ASSERT_NE(run, nullptr);
            clickRadio(rep->RG->Button(int(TOutput::DBF)));
            // the keyboard back in the program once the save dialog has gone;
            // the date before the edit typed whole from the day
            w->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }));
            rep->DTP->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(testsupport::enterDatePicker(rep->DTP, DayByTab));
            QTest::keyClicks(rep->DTP, c.before.toString(dmy));
            ASSERT_EQ(rep->DTP->date(), c.before);
            ASSERT_TRUE(testsupport::enterDatePicker(rep->DTP, DayByTab));
            if (!c.paste.isEmpty())
                QApplication::clipboard()->setText(c.paste);
            testsupport::typeKeys(c.typed);
            // the date shown (a two-digit year may show as typed)
            EXPECT_THAT(rep->DTP->text().toStdString(),
                        testing::AnyOf(c.meant.toString(dmy).toStdString(),
                                       c.meant.toString(QStringLiteral("dd.MM.yy")).toStdString()));

            const QString path = work.file(QStringLiteral("edited_%1.dbf").arg(++n));
            QString proposed, title;
            answers.next([&](QWidget *m) {
                if (auto *name = m->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    proposed = name->text();
                if (!testsupport::typeIntoFileDialog(m, path, title))
                    m->close();
            });
            script->boxes.clear();
            QTest::mouseClick(run, Qt::LeftButton);
            EXPECT_EQ(rep->DTP->date().toString(dmy).toStdString(), c.meant.toString(dmy).toStdString());
            EXPECT_TRUE(proposed.endsWith(proposal)) << proposed.toStdString() << " " << proposal.toStdString();
            EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
            if (item == std::string("N5")) {
                EXPECT_EQ(dbfValues(path, "TODAY").join(", ").toStdString(), c.meant.toString(dmy).toStdString());
            }
            EXPECT_TRUE(script->boxes.filter(QStringLiteral("Дата")).isEmpty()) << seen().toStdString();
            rep->parentWidget()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(RpLogOnE2E, RefusedSecondStartWritesNothing)
{
    const QByteArray before = "[Pathes]\r\nCommonReps=/data/common/\r\nETSReps=/data/ets/\r\n";
    work.write("tarvo_rp.ini", before);
    // the first copy holds the guard both programs share
    platform::SingleInstance first(QString::fromUtf8(xlink::kSingleInstanceName), work.file("lock"));
    ASSERT_FALSE(first.anotherRunning());
    makeWindow();
    EXPECT_FALSE(w->StartUp({}));
    EXPECT_TRUE(platform::startupAborted());
    w.reset();
    QFile f(work.file("tarvo_rp.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(RpLogOnE2E, Trader3WithoutRightsSeesOnlyHelpExitAndTheXmlItem)
{
    makeWindow();
    asTrader3();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    EXPECT_EQ(RptSession.PartId, 2);
    for (const char *item : {"N5", "N2", "N3", "N_F", "N_V", "N6", "N1"})
        EXPECT_FALSE(visible(item)) << item;
    for (const char *item : {"XML1", "N4", "N8"})
        EXPECT_TRUE(visible(item)) << item;
    EXPECT_EQ(w->PartType, "1");
}

TEST_F(RpLogOnE2E, WrongPasswordThenTheRightOneReachesTheExchangeAgain)
{
    makeWindow();
    script->passwords = {"wrong1", "secret"};
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    EXPECT_EQ(script->loginShown, 2);
    EXPECT_TRUE(script->boxes.contains("Неверный пароль !"));
    // the second gate was built from the configured list, not from the loopback one
    EXPECT_EQ(w->GateRemoteList(), "127.0.0.2");
    EXPECT_EQ(RptSession.LoginFailures, 0);
}

TEST_F(RpLogOnE2E, ThreeWrongPasswordsEndTheProgram)
{
    makeWindow();
    script->passwords = {"wrong1", "wrong2", "wrong3", "secret"};
    EXPECT_FALSE(w->StartUp({}));
    EXPECT_TRUE(w->Terminated());
    EXPECT_EQ(script->loginShown, 3);
    EXPECT_EQ(script->boxes.count("Неверный пароль !"), 3) << seen().toStdString();
}

TEST_F(RpLogOnE2E, OutOfDateVersionShowsOneMessageAndEnds)
{
    simSql("UPDATE rpt_settings SET min_version = 20017");
    makeWindow();
    EXPECT_FALSE(w->StartUp({}));
    EXPECT_TRUE(w->Terminated());
    EXPECT_EQ(script->loginShown, 1);
    EXPECT_EQ(script->boxes, QStringList{"Ваша версия программы устарела ! Сделайте обновление"});
}

TEST_F(RpLogOnE2E, RefusedTradingPortHidesTheRegisterItems)
{
    // a socket holds the local trading port without listening: the relay
    // cannot take it and a connection there is refused
    QTcpSocket blocker;
    ASSERT_TRUE(blocker.bind(QHostAddress(QStringLiteral("127.0.0.1")), sqlPort, QAbstractSocket::DontShareAddress));
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    EXPECT_FALSE(w->TradeServerUp);
    EXPECT_TRUE(script->boxes.contains("Не удалось установить соединение с торговым сервером.")) << seen().toStdString();
    EXPECT_EQ(w->StatusPanel[1]->text(), " Торговый сервер: Не доступен");
    for (const char *item : {"N_F", "N_V", "XML1"})
        EXPECT_FALSE(visible(item)) << item;
    for (const char *item : {"N5", "N2", "N3"})
        EXPECT_TRUE(visible(item)) << item;
}

// Left unanswered, the reconnect question gives way to the exit timer.
TEST_F(RpLogOnE2E, StoppedExchangeAndAnUnansweredQuestionEndByTheExitTimer)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    sim().stop();
    guardedQuery();
    EXPECT_TRUE(w->Terminated());
    EXPECT_EQ(script->reconnectSeen, 1) << seen().toStdString();
    EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Не доступен");
    EXPECT_EQ(w->StatusPanel[1]->text(), " Торговый сервер: Не доступен");
    const QStringList want{"Разрыв соединения с сервером. Восстановить соединение ?",
                           "Время для восстановление соединения истекло. Программа будет завершена."};
    EXPECT_EQ(script->boxes, want);
}

TEST_F(RpLogOnE2E, DroppedConnectionYesLogsInAgain)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    script->reconnectYes = 1;
    sim().runOnSimThread([&] {
        // the link goes while the next query waits for its reply
        static_cast<sim::SqlServer *>(sim().service(sim::SimCore::Service::Report))->dropOnNextRequest();
    });
    guardedQuery();
    EXPECT_FALSE(w->Terminated()) << seen().toStdString();
    EXPECT_EQ(script->reconnectSeen, 1);
    EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Соединение установлено");
    EXPECT_EQ(RptSession.UserId, 101);
    // the session answers again
    script->boxes.clear();
    guardedQuery();
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
}

namespace {

// Runs the trading results to a PDF of the test's folder.
TRunResult printTradingResults(TARep_main *rep, const QString &folder)
{
    QDir().mkpath(folder);
    qputenv("TARVO_PRINT_PDF_DIR", folder.toUtf8());
    rep->DTP->setDate(QDate(2013, 1, 15));
    rep->SetOutput(TOutput::Printer);
    rep->ExchInfClick();
    qunsetenv("TARVO_PRINT_PDF_DIR");
    return rep->LastResult();
}

} // namespace

// The exchange restarts between two reports: the next report meets the
// broken connection, the status bar says so and the program asks to
// reconnect; after "Да" and the new log-in the reports run again.
TEST_F(RpLogOnE2E, ARestartBetweenTwoReportsAsksToReconnect)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    w->Item("N5")->trigger();
    TARep_main *rep = ARep_main();
    ASSERT_NE(rep, nullptr);
    script->boxes.clear();
    ASSERT_EQ(printTradingResults(rep, work.file("print1")), TRunResult::Printed) << seen().toStdString();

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

    QStringList panelsAsked;
    script->reconnectYes = 1;
    script->onReconnect = [&] { panelsAsked << w->StatusPanel[0]->text() << w->StatusPanel[1]->text(); };
    EXPECT_NE(printTradingResults(rep, work.file("print2")), TRunResult::Printed);
    EXPECT_EQ(script->reconnectSeen, 1) << seen().toStdString();
    EXPECT_EQ(script->boxes, QStringList{"Разрыв соединения с сервером. Восстановить соединение ?"});
    EXPECT_EQ(panelsAsked, (QStringList{" Отчетный сервер: Не доступен", " Торговый сервер: Не доступен"}));
    EXPECT_TRUE(QDir(work.file("print2")).entryList({"*.pdf"}).isEmpty());
    EXPECT_FALSE(w->Terminated());
    EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Соединение установлено");

    script->boxes.clear();
    EXPECT_EQ(printTradingResults(rep, work.file("print3")), TRunResult::Printed) << seen().toStdString();
    EXPECT_EQ(QDir(work.file("print3")).entryList({"*.pdf"}).size(), 1);
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
    w.reset();
    restarted.stop();
}

// The link goes while the session loads: "Да" and a new log-in, and the
// program loads its session and goes on.
TEST_F(RpLogOnE2E, ALinkLostWhileTheSessionLoadsLogsInAgainAndGoesOn)
{
    makeWindow();
    script->reconnectYes = 1;
    // the wait message of the load shows: the exchange drops the link on the
    // next request (once)
    struct DropOnLoad : QObject {
        std::function<void()> drop;
        int drops = 0;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && dynamic_cast<xlink::TWaitMsg *>(o) && drops++ == 0)
                drop();
            return false;
        }
    } drop;
    drop.drop = [this] {
        sim().runOnSimThread([this] {
            static_cast<sim::SqlServer *>(sim().service(sim::SimCore::Service::Report))->dropOnNextRequest();
        });
    };
    qApp->installEventFilter(&drop);
    const bool started = w->StartUp({});
    qApp->removeEventFilter(&drop);
    ASSERT_GE(drop.drops, 1);
    EXPECT_TRUE(started) << seen().toStdString();
    EXPECT_FALSE(w->Terminated());
    EXPECT_TRUE(w->LoggedIn());
    EXPECT_EQ(script->reconnectSeen, 1) << seen().toStdString();
    EXPECT_EQ(script->loginShown, 1);
    EXPECT_EQ(RptSession.UserId, 101);
    EXPECT_EQ(RptSession.SessionDate, QDate::currentDate());
    EXPECT_EQ(w->PartType, "3");
    for (const char *item : {"N5", "N2", "N3", "N6"})
        EXPECT_TRUE(visible(item)) << item;
    EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Соединение установлено");
    // the session answers
    script->boxes.clear();
    guardedQuery();
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
}

namespace {

TEST_F(RpLogOnE2E, ForgottenSessionIsALostLinkAndLogsInAgain)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    // the link comes back by itself to a report server that does not know
    // the session any more (as after its restart)
    w->DODConnectionRPT->SetActive(false);
    w->DODConnectionRPT->SetActive(true);
    script->reconnectYes = 1;
    script->boxes.clear();
    guardedQuery();
    EXPECT_FALSE(w->Terminated()) << seen().toStdString();
    EXPECT_EQ(script->reconnectSeen, 1) << seen().toStdString();
    EXPECT_EQ(script->boxes, QStringList{"Разрыв соединения с сервером. Восстановить соединение ?"});
    EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Соединение установлено");
    // the session answers again
    script->boxes.clear();
    guardedQuery();
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
}

} // namespace

namespace {

// A new log-in after "Да" that fails ends the program after its reason.
class RpFailedReloginE2E : public RpLogOnE2E, public ::testing::WithParamInterface<testsupport::FailedRelogin> {};

TEST_P(RpFailedReloginE2E, EndsTheProgramAfterItsReason)
{
    const testsupport::FailedRelogin &c = GetParam();
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    script->reconnectYes = 1;
    testsupport::BreakForRelogin(c, sim());
    guardedQuery();
    EXPECT_TRUE(w->Terminated());
    EXPECT_EQ(script->reconnectSeen, 1);
    EXPECT_EQ(script->boxes, testsupport::FailedReloginBoxes(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, RpFailedReloginE2E, ::testing::ValuesIn(testsupport::kFailedRelogins),
                         testsupport::FailedReloginName);

// The exchange's gate ends a relay session that sends nothing for two seconds.
class RpIdleRelayE2E : public RpLogOnE2E {
protected:
    static constexpr int kIdleSeconds = 2;
    void adjust(sim::SimConfig &cfg) override
    {
        RpLogOnE2E::adjust(cfg);
        cfg.gateIdleSeconds = kIdleSeconds;
    }
    // The report server's sessions open now.
    int reportSessions()
    {
        int n = -1;
        sim().runOnSimThread([&] {
            if (sim::SqlServer *s = sim::SqlServer::listeningOn(sim().port(sim::SimCore::Service::Report)))
                n = s->connectionCount();
        });
        return n;
    }
    // Waits past the idle limit: the exchange has ended the report session.
    void idleSpell()
    {
        QTest::qWait(kIdleSeconds * 1000 + 600);
        ASSERT_TRUE(QTest::qWaitFor([this] { return reportSessions() == 0; }, 5000))
            << "the exchange kept the idle report session";
    }
};

} // namespace

// The program keeps its report session open through the exchange's idle
// limit: after an idle spell the report runs on the same session, without a
// reconnect question or an error.
TEST_F(RpIdleRelayE2E, AnIdleSpellKeepsTheReportSessionOpen)
{
    makeWindow();
    w->KeepAliveMs = 500;
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    w->Folders.CommonReps = work.path() + "/common/";
    w->Item("N5")->trigger();
    TARep_main *rep = ARep_main();
    ASSERT_NE(rep, nullptr);
    script->boxes.clear();
    EXPECT_EQ(reportSessions(), 1);
    QTest::qWait(kIdleSeconds * 1000 + 600);
    EXPECT_EQ(reportSessions(), 1) << "the exchange ended the report session";

    // printed into a PDF of the test's folder
    QDir().mkpath(work.file("print"));
    qputenv("TARVO_PRINT_PDF_DIR", work.file("print").toUtf8());
    rep->DTP->setDate(QDate(2013, 1, 15));
    rep->SetOutput(TOutput::Printer);
    rep->ExchInfClick();
    qunsetenv("TARVO_PRINT_PDF_DIR");
    EXPECT_EQ(rep->LastResult(), TRunResult::Printed) << seen().toStdString();
    EXPECT_EQ(QDir(work.file("print")).entryList({"*.pdf"}).size(), 1);
    // TARVO_SCREENSHOT_DIR names a folder to keep a picture of the window
    if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        w->resize(1400, 800);
        w->show();
        QTest::qWait(300);
        EXPECT_TRUE(w->grab().save(dir + "/tarvo_rp_after_idle.png"));
    }
    EXPECT_EQ(script->reconnectSeen, 0) << seen().toStdString();
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
    EXPECT_FALSE(w->Terminated());
    EXPECT_EQ(reportSessions(), 1);
}

// Without the session kept open the exchange ends it, and the user has been
// suspended meanwhile: nothing opens a new session behind the user's back and
// no statement runs; the program asks to reconnect instead of going on.
TEST_F(RpIdleRelayE2E, AnEndedIdleSessionIsNotReopenedBehindTheUser)
{
    makeWindow();
    w->KeepAliveMs = 0;
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    simSql("UPDATE traders SET blocked = 1 WHERE login = 'trader1'");
    script->boxes.clear();
    idleSpell();

    bool ran = false;
    w->Guarded([&] {
        xlink::TZAQQuery q;
        q.SetSQL("select country_name, i3 \nfrom country_codes\norder by country_name");
        q.Open();
        ran = true;
    });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(w->Terminated()); // the question was left open: the exit timer ended the program
    EXPECT_EQ(script->boxes, (QStringList{"Разрыв соединения с сервером. Восстановить соединение ?",
                                          "Время для восстановление соединения истекло. Программа будет завершена."}));
}

namespace {

// The exchange stops answering without closing its links, as behind a
// dropped VPN or a pulled cable: its thread stands still until resumed (a
// minute at the longest).
class StalledExchange {
public:
    explicit StalledExchange(sim::SimCore &sim) : m_sim(sim)
    {
        QObject *onSimThread = nullptr;
        sim.runOnSimThread([&] { onSimThread = static_cast<sim::SqlServer *>(sim.service(sim::SimCore::Service::Report)); });
        QMetaObject::invokeMethod(
            onSimThread,
            [this] {
                m_stalled.release();
                m_resume.tryAcquire(1, 60000);
            },
            Qt::QueuedConnection);
        m_stalled.acquire();
    }
    ~StalledExchange() { resume(); }
    void resume()
    {
        if (m_resumed)
            return;
        m_resumed = true;
        m_resume.release();
        m_sim.runOnSimThread([] {}); // the exchange runs again
    }

private:
    sim::SimCore &m_sim;
    QSemaphore m_stalled, m_resume;
    bool m_resumed = false;
};

// How long at most the keep-alive holds the window on a stalled link (the
// README's promise), and the room a loaded machine may add to it.
constexpr qint64 kPromisedHoldMs = 5000;
constexpr qint64 kSchedulingSlackMs = 1000;

// The longest spell the window thread went without running its timers.
class WindowThreadWatch {
public:
    WindowThreadWatch()
    {
        m_tick.setInterval(20);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] {
            m_longest = std::max(m_longest, m_since.restart());
            ++m_ticks;
        });
        m_since.start();
        m_tick.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_since.elapsed()); }
    int ticks() const { return m_ticks; }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

} // namespace

// The exchange stops answering without closing the link: the keep-alive holds
// the window only for its short wait, then the status bar says that the report
// server is lost; nothing is asked behind the user's back, and the next report
// asks to reconnect; after "Да" and the new log-in the reports run again.
TEST_F(RpLogOnE2E, AStalledLinkNeverHoldsTheWindowAndTheNextReportAsksToReconnect)
{
    makeWindow();
    w->KeepAliveMs = 300;
    ASSERT_TRUE(w->StartUp({})) << seen().toStdString();
    w->Item("N5")->trigger();
    TARep_main *rep = ARep_main();
    ASSERT_NE(rep, nullptr);
    script->boxes.clear();
    QTest::qWait(700); // the keep-alive answers on a live link
    ASSERT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Соединение установлено");

    const QString lost = QStringLiteral(" Отчетный сервер: Не доступен");
    {
        StalledExchange stall(sim());
        WindowThreadWatch watch;
        QElapsedTimer sinceStall;
        sinceStall.start();
        const bool shown = QTest::qWaitFor([&] { return w->StatusPanel[0]->text() == lost; }, 30000);
        const qint64 shownAfter = sinceStall.elapsed();
        // the window goes on with its events while the link stays stalled
        const int ticks = watch.ticks();
        QTest::qWait(1500);
        EXPECT_GT(watch.ticks(), ticks + 10);
        EXPECT_TRUE(shown) << "after " << shownAfter << " ms: " << w->StatusPanel[0]->text().toStdString();
        // no longer than the keep-alive's promised wait, with a little room
        // for a busy machine's scheduling
        EXPECT_LE(watch.longestMs(), kPromisedHoldMs + kSchedulingSlackMs);
        EXPECT_LE(shownAfter, w->KeepAliveMs + kPromisedHoldMs + kSchedulingSlackMs);
        RecordProperty("longest_window_hold_ms", int(watch.longestMs()));
        RecordProperty("lost_shown_after_ms", int(shownAfter));
        EXPECT_EQ(script->reconnectSeen, 0);
        EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
        // the reports' statements keep the connection's own time-out
        EXPECT_EQ(w->DODConnectionRPT->TimeOut, 600000);
        // TARVO_SCREENSHOT_DIR names a folder to keep a picture of the window
        if (const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            w->resize(1000, 600);
            w->show();
            QTest::qWait(300);
            EXPECT_TRUE(w->grab().save(dir + "/tarvo_rp_stalled_link.png"));
        }
    }

    // the link is back: the next report meets the closed connection and asks
    script->reconnectYes = 1;
    EXPECT_NE(printTradingResults(rep, work.file("print1")), TRunResult::Printed);
    EXPECT_EQ(script->reconnectSeen, 1) << seen().toStdString();
    EXPECT_EQ(script->boxes, QStringList{"Разрыв соединения с сервером. Восстановить соединение ?"});
    EXPECT_FALSE(w->Terminated());
    EXPECT_EQ(w->StatusPanel[0]->text(), " Отчетный сервер: Соединение установлено");
    script->boxes.clear();
    EXPECT_EQ(printTradingResults(rep, work.file("print2")), TRunResult::Printed) << seen().toStdString();
    EXPECT_TRUE(script->boxes.isEmpty()) << seen().toStdString();
}
