#include "clients/client_windows.h"

#include "clients/PartClients2015.h"
#include "reports/Ral_Main.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace clients {

namespace {
QHash<QString, QPointer<TPartClientsForm2015>> g_open;
}

TPartClientsForm2015 *OpenMarketRegister(reports::TRal_mn &main, const QString &market, const QString &caption)
{
    if (TPartClientsForm2015 *open = g_open.value(market)) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget())) {
            sub->showNormal();
            main.MdiArea->setActiveSubWindow(sub);
        }
        open->raise();
        return open;
    }
    auto *w = TPartClientsForm2015::CreateForMarket(market, caption);
    g_open.insert(market, w);
    QMdiSubWindow *sub = main.MdiArea->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->FormCreate();
    return w;
}

void RegisterClientWindows(reports::TRal_mn &main)
{
    const auto opener = [&main](const QString &item, const QString &market) {
        return [&main, item, market] {
            const QAction *a = main.Item(item);
            OpenMarketRegister(main, market, a ? a->text() : QString());
        };
    };
    main.Openers.insert(QStringLiteral("N_F"), opener(QStringLiteral("N_F"), QStringLiteral("F")));
    main.Openers.insert(QStringLiteral("N_V"), opener(QStringLiteral("N_V"), QStringLiteral("C")));
}

} // namespace clients
