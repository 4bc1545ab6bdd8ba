#include "clients/client_windows.h"

#include "clients/client_state.h"
#include "clients/PartClients2015.h"
#include "clients/PartClientsDlgs.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace clients {

TPartClientsForm2015 *OpenMarketRegister(QMdiArea *area, const QString &market, const QString &caption)
{
    if (TPartClientsForm2015 *open = ClientsSession.OpenRegisters.value(market)) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget())) {
            sub->showNormal();
            area->setActiveSubWindow(sub);
        }
        open->raise();
        return open;
    }
    auto *w = TPartClientsForm2015::CreateForMarket(market, caption);
    ClientsSession.OpenRegisters.insert(market, w);
    QMdiSubWindow *sub = area->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->FormCreate();
    return w;
}

void RegisterClientWindows(QMdiArea *area, QHash<QString, std::function<void()>> &openers,
                           reports::TReportFolders &folders)
{
    SetExportFolders(&folders, area->window());
    const auto opener = [area](const QString &item, const QString &market) {
        return [area, item, market] {
            const QAction *a = area->window()->findChild<QAction *>(item);
            OpenMarketRegister(area, market, a ? a->text() : QString());
        };
    };
    openers.insert(QStringLiteral("N_F"), opener(QStringLiteral("N_F"), QStringLiteral("F")));
    openers.insert(QStringLiteral("N_V"), opener(QStringLiteral("N_V"), QStringLiteral("C")));
}

} // namespace clients
