#include "clients/client_windows.h"

#include "clients/client_state.h"
#include "clients/PartClients2015.h"
#include "clients/PartClientsDlgs.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProxyStyle>
#include <QStyleFactory>

namespace clients {

namespace {

// A maximised register keeps its own title bar, with its buttons, above the
// list: put into the main window's menu bar they would take the room of its
// last items, and "Выход" would go behind the menu bar's overflow button.
class OwnTitleBarStyle : public QProxyStyle {
public:
    explicit OwnTitleBarStyle(QObject *parent) : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
        setParent(parent);
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Workspace_FillSpaceOnMaximize)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The style of the register windows of area, made once and living with it.
QStyle *registerFrameStyle(QMdiArea *area)
{
    auto *style = area->findChild<OwnTitleBarStyle *>(QString(), Qt::FindDirectChildrenOnly);
    return style ? style : new OwnTitleBarStyle(area);
}

} // namespace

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
    sub->setStyle(registerFrameStyle(area));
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
