#include "workstation/exports/Who_deal.h"
#include "workstation/exports/Wrinfil.h"

#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QPointer>

namespace workstation {

namespace {

TMarketWindows *marketWindows(TRal_mn &w) { return w.Dispatcher() ? w.Dispatcher()->MarketWindows() : nullptr; }

void runExportDialog(TRal_mn &w, QPointer<Twr_in_fl> &kept)
{
    if (!kept) {
        kept = new Twr_in_fl(&w);
        kept->ChooseIssues = [&w](int code) {
            TMarketWindows *m = marketWindows(w);
            return m && m->ChooseIssues(code, {});
        };
    }
    const TExportSettings before = ExportSettings;
    kept->FormShow();
    if (kept->exec() != QDialog::Accepted)
        return;
    MainShell *shell = w.Shell();
    TTradeStream *s = w.Stream();
    // An export switched on wants its data and writes its file at once.
    const struct {
        bool was, now;
        uint32_t want;
        int which;
    } lines[] = {{before.AllDeals, ExportSettings.AllDeals, wtAllDeals, 0},
                 {before.OwnDeals, ExportSettings.OwnDeals, wtOwnDeals, 1},
                 {before.Orders, ExportSettings.Orders, wtOrders, 2},
                 {before.Totals, ExportSettings.Totals, wtTools, 3}};
    for (const auto &l : lines) {
        if (!l.now || l.was)
            continue;
        if (s)
            s->SetWant(l.want, true);
        if (shell && shell->Settings.StartExport)
            shell->Settings.StartExport(l.which);
    }
    if (s) {
        if (ExportSettings.Totals)
            s->SubscribeTotals(true);
        if (ExportSettings.PriceFiles && !before.PriceFiles)
            s->SetWant(wtBooks, true);
        s->RequestNow();
    }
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
            if (TMarketWindows *m = marketWindows(w)) {
                m->RefreshData(TMarketWindow::Sh_dl);
                m->RefreshData(TMarketWindow::Own_dl);
            }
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
