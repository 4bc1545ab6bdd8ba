#include "workstation/exports/Who_deal.h"
#include "workstation/exports/Wrinfil.h"

#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"

#include "platform/message_box.h"
#include "workstation/exports/TextExports.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace workstation {

namespace {

TMarketWindows *marketWindows(TRal_mn &w) { return w.Dispatcher() ? w.Dispatcher()->MarketWindows() : nullptr; }

// Makes the folder of an export (a file's folder, or the folder itself) with
// its parents; false, after telling the user, when it cannot be made.
bool makeExportFolder(const QString &path, bool isFile, QWidget *parent)
{
    const QString folder = isFile ? QFileInfo(path).absolutePath() : path;
    if (folder.isEmpty() || QDir().mkpath(folder))
        return true;
    platform::showError(
        QStringLiteral("Не удалось создать папку \"%1\". Запись в файл \"%2\" не выполняется: проверьте путь в "
                       "пункте меню \"Сервис\" - \"Запись в файл\".")
            .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(path)),
        parent);
    return false;
}

bool anyIssueChosen(const TIssueBuf &issues, int filterBit)
{
    for (int i = 0; i < issues.Count(); ++i)
        if (WsSession.IssFilter.GetBit(issues[i].IssueId, filterBit))
            return true;
    return false;
}

void runExportDialog(TRal_mn &w, QPointer<Twr_in_fl> &kept)
{
    if (!kept) {
        kept = new Twr_in_fl(&w);
        kept->ChooseIssues = [&w](int code) {
            TMarketWindows *m = marketWindows(w);
            return m && m->ChooseIssues(code, {});
        };
    }
    kept->FormShow();
    if (kept->exec() != QDialog::Accepted)
        return;
    MainShell *shell = w.Shell();
    TTradeStream *s = w.Stream();
    if (!shell || !s)
        return;
    const TExportSettings &e = WsSession.ExportSettings;
    const auto isOpen = [shell](const char *key) { return shell->Windows.IsOpen(QString::fromLatin1(key)); };
    const auto start = [&](int which) {
        if (shell->Settings.StartExport)
            shell->Settings.StartExport(which);
    };
    // 1, 2: the deals files, written anew; their data while an export or a
    // window shows them
    if (e.AllDeals && makeExportFolder(e.DealsFile, true, &w))
        start(0);
    if (e.AllDeals || isOpen("frmSh_dl"))
        s->SetWant(wtAllDeals, true);
    else
        shell->ReleaseAllDeals(); // the price charts may still want the deals
    if (e.OwnDeals && makeExportFolder(e.OwnDealsFile, true, &w))
        start(1);
    s->SetWant(wtOwnDeals,
               e.OwnDeals || isOpen("frmOwn_dl") || isOpen("frmRepoP_Trans") || isOpen("frmRepoDec_Ord"));
    // 3, 4: the books of the price files
    s->SubscribeAllQuotes(true);
    const TIssueBuf &issues = s->Issues();
    if (e.PriceFiles && makeExportFolder(e.PriceFolder, false, &w)) {
        AssignPriceFileNames(e.PriceFolder);
        if (anyIssueChosen(issues, fbPriceFiles)) {
            s->SetWant(std::uint32_t(s->QuoteSubscriptionKinds(3)) | wtBooks, true);
            if (TStreamDispatcher *d = w.Dispatcher(); d && d->WritePriceFile)
                for (int i = 0; i < issues.Count(); ++i)
                    if (WsSession.IssFilter.GetBit(issues[i].IssueId, fbPriceFiles))
                        d->WritePriceFile(i);
        }
    } else if (!e.PriceFiles && WsWindows.OpenQuoteWindows <= 0) {
        s->SetWant(wtBooks, false);
        // the orders export reads the orders too
        if (!isOpen("frmZav") && !e.Orders)
            s->SetWant(wtOrders, false);
        if (!isOpen("frmOfferts"))
            s->SetWant(wtOfferts, false);
    }
    // 5, 6: the totals
    s->SubscribeTotals(true);
    if (e.Totals) {
        if (makeExportFolder(e.TotalsFile, true, &w))
            start(3);
        s->SetWant(wtTools, true);
    } else {
        shell->ReleaseTotals();
    }
    // 7: the orders
    if (e.Orders) {
        if (makeExportFolder(e.OrdersFile, true, &w))
            start(2);
        s->SetWant(wtOrders, true);
    }
    s->RequestNow();
    // the totals file lists only the instruments its own filter chose: none
    // chosen leaves it empty
    if (e.Totals && !anyIssueChosen(issues, fbTotalsExport))
        platform::showWarning(
            QStringLiteral("Для записи в файл \"%1\" не выбран ни один инструмент: файл остается пустым. Выберите "
                           "инструменты кнопкой \"Фильтр\" в строке \"Финансовые инструменты\" пункта меню "
                           "\"Сервис\" - \"Запись в файл\".")
                .arg(QDir::toNativeSeparators(e.TotalsFile)),
            &w);
}

} // namespace

void InstallExportDialogs(TRal_mn &w)
{
    auto kept = std::make_shared<QPointer<Twr_in_fl>>();
    if (QAction *a = w.Item(QStringLiteral("N34"))) {
        a->setEnabled(true);
        QObject::connect(a, &QAction::triggered, &w, [&w, kept] { runExportDialog(w, *kept); });
    }
    if (QAction *a = w.Item(QStringLiteral("N49"))) {
        a->setEnabled(true);
        QObject::connect(a, &QAction::triggered, &w, [&w] {
            TWho_dl d(&w);
            d.FormShow();
            if (d.exec() != QDialog::Accepted)
                return;
            // the deal windows read their rows again for the traders now chosen
            if (MainShell *shell = w.Shell()) {
                shell->Settings.Filters.SetRebuildOwnDeals(1);
                shell->Settings.Filters.SetRebuildAllDeals(1);
            }
            if (TMarketWindows *m = marketWindows(w)) {
                m->RefreshData(TMarketWindow::Sh_dl);
                m->RefreshData(TMarketWindow::Own_dl);
            }
            // the deals of the traders now chosen are asked for at once
            if (TTradeStream *s = w.Stream())
                s->RequestNow();
        });
    }
    if (QAction *a = w.Item(QStringLiteral("N46"))) {
        a->setEnabled(true);
        QObject::connect(a, &QAction::triggered, &w, [&w] {
            MainShell *shell = w.Shell();
            if (!shell)
                return;
            TFil_col d(&w);
            d.TopColor = shell->Settings.Options.TopColor;
            d.BottomColor = shell->Settings.Options.BottomColor;
            d.FormShow();
            if (d.exec() != QDialog::Accepted)
                return;
            shell->Settings.Options.TopColor = d.TopColor;
            shell->Settings.Options.BottomColor = d.BottomColor;
            // the rows take the new colours in place: the selection stays
            if (TMarketWindows *m = marketWindows(w))
                m->FillAllTotals();
        });
    }
}

} // namespace workstation
