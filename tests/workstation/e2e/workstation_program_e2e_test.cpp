// The workstation as its program builds it (the shell with the market, order
// and negotiated modules) against the simulated exchange: the exit with every
// window open, the menu items that open the price control and the off-system
// orders window, the export settings, the window menu and the REPO lists.
#include "market/quotes/quote_context.h"
#include "orders/Inp_or.h"
#include "orders/negotiated/Noff_ord.h"
#include "orders/radio_group.h"
#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/exports/Wrinfil.h"
#include "workstation/main/tarvo_tw_modules.h"
#include "workstation/shell/Sys_exit.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTest>

using namespace workstation;

namespace {

class WorkstationProgramE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { InstallModules(main); }

    bool logInTrader() { return logIn(QStringLiteral("trader1"), QStringLiteral("secret")); }
    TkwForm *window(const char *key) const { return w->Shell()->Windows.Find(QString::fromLatin1(key)); }
    TTradeStream *stream() const { return w->Stream(); }
    // The first active instrument of the table that the test asks for.
    int firstIssue(const std::function<bool(const TIssueRec &)> &which) const
    {
        const TIssueBuf &t = stream()->Issues();
        for (int i = 0; i < t.Count(); ++i)
            if (t[i].Active && which(t[i]))
                return i;
        return -1;
    }
    // Triggers a menu item the way the user can: only while it is shown and enabled.
    bool choose(const char *item)
    {
        QAction *a = w->Item(QString::fromLatin1(item));
        if (!a || !a->isVisible() || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    QStringList windowItems()
    {
        QMenu *menu = w->Item(QStringLiteral("N24"))->menu();
        emit menu->aboutToShow();
        QStringList r;
        for (QAction *a : menu->actions())
            if (a->objectName().startsWith(QLatin1String("WindowItem")))
                r << a->text();
        return r;
    }
};

} // namespace

// "Выход" - "Сохранить" with every kind of window open ends cleanly: the
// windows' last requests to the main window find nothing freed.
TEST_F(WorkstationProgramE2E, TheExitWithEveryWindowOpenEndsCleanly)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    WindowRegistry &reg = w->Shell()->Windows;
    for (const QString &key : reg.Keys()) {
        const WindowKind *k = reg.Kind(key);
        if (!reg.IsBuilt(key))
            continue;
        QAction *item = k->MenuItem.isEmpty() ? nullptr : w->Item(k->MenuItem);
        if (item && item->isVisible() && item->isEnabled())
            item->trigger();
        else
            reg.ShowOrCreate(key);
        EXPECT_TRUE(reg.IsOpen(key)) << key.toStdString();
    }
    TMarketWindows *market = w->Dispatcher()->MarketWindows();
    ASSERT_NE(market, nullptr);
    const int regular = firstIssue([](const TIssueRec &r) { return r.Mode != 'z' && r.SectorId != 19; });
    const int offSystem = firstIssue([](const TIssueRec &r) { return r.Mode == 'z'; });
    ASSERT_GE(regular, 0);
    ASSERT_GE(offSystem, 0);
    market->CreateForIssue(TIssueWindow::Quotes, regular);
    market->CreateForIssue(TIssueWindow::OffQuotes, offSystem);
    market->CreateForIssue(TIssueWindow::PriceChart, regular);
    QTest::qWait(300); // the data the windows asked for
    const int open = int(w->MdiArea->subWindowList().size());
    EXPECT_GE(open, int(reg.Keys().size()) + 2);

    exitWith(ecSave);
    QTRY_VERIFY(!w->isVisible());
    EXPECT_EQ(w->Stream(), nullptr);
    // the main window goes as at the end of the program, its container PIN reset included
    w.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    const QByteArray saved = work.read(QStringLiteral("trader1.ini"));
    EXPECT_TRUE(saved.contains("frmSh_dl=1")) << saved.left(400).toStdString();
    EXPECT_TRUE(saved.contains("frmOfferts=1"));
}

// "Сервис" - "Контроль заявки" for a trader: enabled, and its switches reach
// the options the order dialog reads.
TEST_F(WorkstationProgramE2E, ThePriceControlItemOpensTheSwitches)
{
    ASSERT_TRUE(logInTrader());
    MainShell *shell = w->Shell();
    const bool limitBefore = shell->Settings.Options.LimitControl;
    const bool confirmBefore = shell->Settings.Options.ConfirmActions;
    QString caption;
    testsupport::answerNextModal([&](QWidget *m) {
        caption = m->windowTitle();
        auto *rgc = m->findChild<orders::RadioGroup *>(QStringLiteral("RGc"));
        auto *rgr = m->findChild<orders::RadioGroup *>(QStringLiteral("RGr"));
        ASSERT_NE(rgc, nullptr);
        ASSERT_NE(rgr, nullptr);
        // the switches show the options: item 0 = on
        EXPECT_EQ(rgc->ItemIndex(), limitBefore ? 0 : 1);
        EXPECT_EQ(rgr->ItemIndex(), confirmBefore ? 0 : 1);
        rgc->Button(limitBefore ? 1 : 0)->click();
        rgr->Button(confirmBefore ? 1 : 0)->click();
        m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    ASSERT_TRUE(choose("N23"));
    EXPECT_EQ(caption, QStringLiteral("Контроль заявки"));
    EXPECT_EQ(shell->Settings.Options.LimitControl, !limitBefore);
    EXPECT_EQ(shell->Settings.Options.ConfirmActions, !confirmBefore);
    EXPECT_EQ(workstation::ConfirmActions(), !confirmBefore);
}

// The off-system orders and offers: the trader with off-system instruments
// sees the item, the window shows the exchange's offers, comes back at the
// next log-on, and the "Фильтры" item sets the window's filter.
TEST_F(WorkstationProgramE2E, TheOffSystemWindowOpensFromItsMenuAndComesBack)
{
    ASSERT_TRUE(logInTrader());
    ASSERT_TRUE(choose("N64"));
    auto *offers = qobject_cast<orders::negotiated::TfrmOfferts *>(window("frmOfferts"));
    ASSERT_NE(offers, nullptr);
    EXPECT_TRUE(stream()->Wants(wtOfferts));
    QTRY_VERIFY_WITH_TIMEOUT(offers->Rows->TopCount() >= 3, 10000);

    const int gazp = firstIssue([](const TIssueRec &r) { return r.Code.str().trimmed() == QLatin1String("OTC_GAZP"); });
    ASSERT_GE(gazp, 0);
    QStringList listed;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *cb = m->findChild<QComboBox *>(QStringLiteral("CBIs"));
        ASSERT_NE(cb, nullptr);
        for (int i = 0; i < cb->count(); ++i)
            listed << cb->itemText(i);
        cb->setCurrentIndex(cb->findText(QStringLiteral("OTC_GAZP")));
        m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    ASSERT_TRUE(choose("N65"));
    EXPECT_TRUE(listed.contains(QStringLiteral("OTC_SU26207"))) << listed.join(',').toStdString();
    EXPECT_EQ(offers->Filter->OtcFilterIssue, +stream()->Issues()[gazp].IssueId);

    exitWith(ecSave);
    endProgram();
    ASSERT_TRUE(logInTrader());
    ASSERT_NE(window("frmOfferts"), nullptr);
    EXPECT_TRUE(w->Item(QStringLiteral("N64"))->isVisible());
}

// Price files switched on during the session: the books are asked for and
// the files are written into the chosen folder, made when missing; switched
// off, the books are no longer asked for. A folder that cannot be made is
// named in a box.
TEST_F(WorkstationProgramE2E, PriceFilesSwitchedOnWriteIntoTheChosenFolder)
{
    ASSERT_TRUE(logInTrader());
    const int issue = firstIssue([](const TIssueRec &r) { return r.Code.str().trimmed() == QLatin1String("GAZP"); });
    ASSERT_GE(issue, 0);
    WsSession.IssFilter.SetBit(stream()->Issues()[issue].IssueId, fbPriceFiles, true);
    const QString folder = work.file(QStringLiteral("export/prices"));
    const auto exportDialog = [](const QString &priceFolder, bool on) {
        return [priceFolder, on](QWidget *m) {
            auto *d = qobject_cast<Twr_in_fl *>(m);
            ASSERT_NE(d, nullptr);
            d->CTCB->setChecked(on);
            d->Edct->setText(priceFolder);
            d->BitBtn1->click();
        };
    };
    testsupport::answerNextModal(exportDialog(folder, true));
    ASSERT_TRUE(choose("N34"));
    EXPECT_TRUE(stream()->Wants(wtBooks));
    EXPECT_TRUE(stream()->BookWanted(issue));
    const QString name = QFileInfo(WsSession.PriceExports[size_t(issue)].FileName).fileName();
    EXPECT_TRUE(name.startsWith(QLatin1String("GAZP "))) << name.toStdString();
    EXPECT_EQ(QFileInfo(WsSession.PriceExports[size_t(issue)].FileName).absolutePath(), folder);
    // the book arrives and is written
    QTRY_VERIFY_WITH_TIMEOUT(work.read(QStringLiteral("export/prices/") + name).count("\r\n") >= 2, 10000);
    EXPECT_FALSE(QFile::exists(work.file(name)));

    testsupport::answerNextModal(exportDialog(folder, false));
    ASSERT_TRUE(choose("N34"));
    EXPECT_FALSE(stream()->Wants(wtBooks));
    EXPECT_FALSE(stream()->BookWanted(issue));

    // a folder below a file cannot be made
    work.write(QStringLiteral("plain"), "x");
    testsupport::BoxRecorder boxes;
    testsupport::answerNextModal(exportDialog(work.file(QStringLiteral("plain/prices")), true));
    ASSERT_TRUE(choose("N34"));
    ASSERT_FALSE(boxes.texts().isEmpty());
    EXPECT_TRUE(boxes.texts().join('|').contains(QStringLiteral("Не удалось создать папку"))) << boxes.texts().join('|').toStdString();
}

namespace {

// The current folder for a test, given back after it.
class InFolder {
public:
    explicit InFolder(const QString &folder) : m_old(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~InFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

// The lines the program logs while it lives that hold a text.
class LogLines {
public:
    explicit LogLines(const QString &holding)
    {
        s_holding = holding;
        s_lines = &lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (s_lines && m.contains(s_holding))
                *s_lines << m;
        });
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static inline QStringList *s_lines = nullptr;
    static inline QString s_holding;
    QtMessageHandler m_previous;
};

} // namespace

// A price folder typed with "." and ".." in the export dialog is the folder
// it stands for, a relative one taken from the working folder: the books are
// written there. A price file that cannot be written is named once on the
// status line and in the log, however often its book is written.
TEST_F(WorkstationProgramE2E, APriceFolderTypedWithDotDotGetsItsFilesAndAFailureIsToldOnce)
{
    ASSERT_TRUE(logInTrader());
    const int issue = firstIssue([](const TIssueRec &r) { return r.Code.str().trimmed() == QLatin1String("GAZP"); });
    ASSERT_GE(issue, 0);
    WsSession.IssFilter.SetBit(stream()->Issues()[issue].IssueId, fbPriceFiles, true);
    const auto exportDialog = [this](const QString &priceFolder) {
        testsupport::answerNextModal([priceFolder](QWidget *m) {
            auto *d = qobject_cast<Twr_in_fl *>(m);
            ASSERT_NE(d, nullptr);
            d->CTCB->setChecked(true);
            d->Edct->setText(priceFolder);
            d->BitBtn1->click();
        });
        return choose("N34");
    };
    const QString root = QFileInfo(work.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/run")));
    const InFolder working(root + QStringLiteral("/run"));
    const struct {
        const char *name;
        QString typed;
        QString folder; // below the test's folder
    } cases[] = {
        {"a whole path through a folder and back", root + QStringLiteral("/export/sub/../Цены"),
         QStringLiteral("export/Цены")},
        {"up from the working folder", QStringLiteral("../prices"), QStringLiteral("prices")},
    };
    QString name;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exportDialog(c.typed));
        const QString path = WsSession.PriceExports[size_t(issue)].FileName;
        name = QFileInfo(path).fileName();
        EXPECT_TRUE(name.startsWith(QLatin1String("GAZP "))) << name.toStdString();
        EXPECT_EQ(path.toStdString(), (root + QLatin1Char('/') + c.folder + QLatin1Char('/') + name).toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(work.read(c.folder + QLatin1Char('/') + name).count("\r\n") >= 2, 10000);
    }

    // a folder where the price file should be: told once, though every
    // "Установить" writes the file again
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/blocked/") + name));
    LogLines log(QStringLiteral("Файл котировок"));
    auto *status = w->findChild<QLabel *>(QStringLiteral("StatusPanel1"));
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(exportDialog(QStringLiteral("../blocked")));
    EXPECT_EQ(status->text(), QStringLiteral("Файл котировок \"%1\" не записан").arg(name));
    status->clear();
    for (int again = 0; again < 2; ++again)
        ASSERT_TRUE(exportDialog(QStringLiteral("../blocked")));
    EXPECT_EQ(status->text(), QString());
    ASSERT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines[0].contains(root + QStringLiteral("/blocked/") + name)) << log.lines[0].toStdString();
}

// "Окна" lists the open windows and brings the chosen one to the front;
// "Упорядочить" lines the minimised windows up along the bottom and leaves
// the others as they are.
TEST_F(WorkstationProgramE2E, TheWindowMenuListsAndActivatesTheOpenWindows)
{
    ASSERT_TRUE(logInTrader());
    w->resize(1200, 800);
    ASSERT_TRUE(choose("N10"));
    ASSERT_TRUE(choose("N2"));
    ASSERT_TRUE(choose("N36"));
    TkwForm *deals = window("frmSh_dl");
    TkwForm *totals = window("frmRalTotal");
    TkwForm *messages = window("frmMess");
    ASSERT_TRUE(deals && totals && messages);
    const QStringList items = windowItems();
    ASSERT_EQ(items.size(), 3) << items.join(',').toStdString();
    EXPECT_EQ(items[0], QStringLiteral("&1 ") + deals->windowTitle());
    EXPECT_EQ(items[2], QStringLiteral("&3 ") + messages->windowTitle());
    EXPECT_EQ(w->MdiArea->activeSubWindow(), messages);
    w->findChild<QAction *>(QStringLiteral("WindowItem1"))->trigger();
    EXPECT_EQ(w->MdiArea->activeSubWindow(), deals);
    EXPECT_EQ(windowItems().size(), 3); // rebuilt, not added to

    messages->setGeometry(40, 30, 300, 200);
    deals->showMinimized();
    totals->showMinimized();
    deals->move(200, 10);
    totals->move(500, 60);
    const QRect messagesBefore = messages->geometry();
    ASSERT_TRUE(choose("ArrangeAll1"));
    const int bottom = w->MdiArea->viewport()->height();
    EXPECT_EQ(deals->geometry().bottom() + 1, bottom);
    EXPECT_EQ(totals->geometry().bottom() + 1, bottom);
    EXPECT_EQ(deals->x(), 0);
    EXPECT_EQ(totals->x(), deals->width());
    EXPECT_EQ(messages->geometry(), messagesBefore);
    // a minimised window chosen from the list comes back
    w->findChild<QAction *>(QStringLiteral("WindowItem2"))->trigger();
    EXPECT_FALSE(totals->isMinimized());
    EXPECT_EQ(w->MdiArea->activeSubWindow(), totals);
}

// Right after the log-on the deponents and clients of the trader's sectors
// are there (the exchange flags them only when they change): a futures order
// names its client and passes the dialog's check.
TEST_F(WorkstationProgramE2E, DeponentsAreThereRightAfterLogOn)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    EXPECT_EQ(WsSession.Deponents[5].size(), 3u); // the stock deponents of the demo firm
    EXPECT_EQ(WsSession.Deponents[18].size(), 1u);
    ASSERT_EQ(WsSession.Deponents[3].size(), 2u); // its active futures clients
    auto *dialog = w->findChild<orders::TOrd_in *>();
    ASSERT_NE(dialog, nullptr);
    const int future = firstIssue([](const TIssueRec &r) { return r.Mode == 'g' && r.SectorId == 3; });
    ASSERT_GE(future, 0);
    testsupport::BoxRecorder boxes;
    ResetOrderRecord();
    OrderParams.IssueId = stream()->Issues()[future].IssueId;
    OrderParams.Kind = 'g';
    dialog->show();
    dialog->FormShow();
    EXPECT_EQ(dialog->CBCliFut->count(), 2);
    dialog->findChild<QLineEdit *>(QStringLiteral("VolFut"))->setText(QStringLiteral("1"));
    dialog->findChild<QLineEdit *>(QStringLiteral("PrFut"))->setText(QStringLiteral("100"));
    dialog->done(QDialog::Accepted);
    EXPECT_FALSE(boxes.texts().contains(QStringLiteral("Клиент не определен !"))) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(OrderParams.ClientId, WsSession.Deponents[3][0].Id);
    dialog->hide();
}

// The instrument table asks for the REPO lists again when a REPO contract
// changes: they are read from the exchange and reach the order dialog.
TEST_F(WorkstationProgramE2E, TheRepoListsAreReadAgainDuringTheSession)
{
    ASSERT_TRUE(logInTrader());
    auto *dialog = w->findChild<orders::TOrd_in *>();
    ASSERT_NE(dialog, nullptr);
    const int before = dialog->CBrep->count();
    ASSERT_GT(before, 1); // the placeholder and the contracts
    const int part = workstation::WsSession.PartId;
    sim().runOnSimThread([&] {
        auto st = sim().db().query(QStringLiteral("DELETE FROM repo_iss WHERE part_id = ?1"), {part});
        ASSERT_TRUE(st.ok());
    });
    ASSERT_TRUE(market::Quotes().UpdateRepoLists);
    market::Quotes().UpdateRepoLists();
    EXPECT_EQ(dialog->CBrep->count(), 1);
    EXPECT_EQ(w->Session()->RepoContractCount, 0);
}

// Pictures for a look by eye (run under Xvfb with TARVO_SCREENSHOT_DIR set):
// "Окна" with three windows listed, the off-system window with its rows and
// "Контроль заявки"; skipped otherwise.
TEST_F(WorkstationProgramE2E, Screenshots)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    ASSERT_TRUE(logInTrader());
    w->resize(1280, 800);
    w->show();
    ASSERT_TRUE(choose("N10"));
    ASSERT_TRUE(choose("N2"));
    ASSERT_TRUE(choose("N64"));
    w->MdiArea->cascadeSubWindows();
    auto *offers = qobject_cast<orders::negotiated::TfrmOfferts *>(window("frmOfferts"));
    ASSERT_NE(offers, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(offers->Rows->TopCount() >= 3, 10000);
    QTest::qWait(800);

    // the window menu open over the main window
    QMenu *menu = w->Item(QStringLiteral("N24"))->menu();
    const QPoint at = w->menuBar()->mapTo(w.get(), w->menuBar()->actionGeometry(menu->menuAction()).bottomLeft());
    menu->popup(w->mapToGlobal(at));
    QTest::qWait(500);
    QPixmap shot = w->grab();
    {
        QPainter p(&shot);
        p.drawPixmap(at, menu->grab());
    }
    menu->hide();
    EXPECT_TRUE(shot.save(out + QStringLiteral("/window_menu.png")));

    offers->showMaximized();
    QTest::qWait(500);
    EXPECT_TRUE(w->grab().save(out + QStringLiteral("/offsystem_window.png")));

    testsupport::answerNextModal([out](QWidget *m) {
        QTest::qWait(500);
        EXPECT_TRUE(m->grab().save(out + QStringLiteral("/price_control.png")));
        m->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
    });
    ASSERT_TRUE(choose("N23"));
}
