#include "workstation/shell/kwForm.h"

#include "workstation/shell/user_settings.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QShowEvent>
#include <QStyle>

namespace workstation {

TkwForm::TkwForm(const QString &name, UserSettings *settings, QWidget *parent)
    : QMdiSubWindow(parent), FElIniFile(settings)
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
}

// A window that forgot to end the following is not deactivated, but the
// MDI window's destructor no longer reaches the part that is gone.
TkwForm::~TkwForm() { disconnect(m_activation); }

void TkwForm::FollowActivation(std::function<void()> activate, std::function<void()> deactivate)
{
    disconnect(m_activation);
    m_deactivate = deactivate;
    m_activation = connect(this, &QMdiSubWindow::windowStateChanged, this,
                           [activate = std::move(activate), deactivate = std::move(deactivate)](
                               Qt::WindowStates was, Qt::WindowStates now) {
                               if ((now & Qt::WindowActive) && !(was & Qt::WindowActive))
                                   activate();
                               else if (!(now & Qt::WindowActive) && (was & Qt::WindowActive))
                                   deactivate();
                           });
}

void TkwForm::StopFollowingActivation()
{
    if (!disconnect(m_activation))
        return;
    if ((windowState() & Qt::WindowActive) && m_deactivate)
        m_deactivate();
    m_deactivate = nullptr;
}

void TkwForm::FormCreate() { LoadConfigFile(); }

void TkwForm::LoadConfigFile()
{
    if (ConfigKey.isEmpty())
        ConfigKey = objectName();
    m_loadKey = ConfigKey;
    m_loadedPos = pos();
    if (!FElIniFile)
        return;
    // A window never saved reads its template, but keeps its own key: it
    // saves into its own section and is reopened by it.
    if (!FElIniFile->SectionExists(ConfigKey) && !TemplateKey().isEmpty())
        m_loadKey = TemplateKey();
    const QRect g = geometry();
    const int left = FElIniFile->ReadInteger(m_loadKey, QStringLiteral("Left"), g.x());
    const int top = FElIniFile->ReadInteger(m_loadKey, QStringLiteral("Top"), g.y());
    const int height = FElIniFile->ReadInteger(m_loadKey, QStringLiteral("Height"), g.height());
    const int width = FElIniFile->ReadInteger(m_loadKey, QStringLiteral("Width"), g.width());
    const int current = isMaximized() ? 2 : isMinimized() ? 1
                                                          : 0;
    const int state = FElIniFile->ReadInteger(m_loadKey, QStringLiteral("State"), current);
    // bounds a hand-edited file could make unusable are left as they are
    if (width > 0 && height > 0 && width < 20000 && height < 20000 && std::abs(left) < 20000 && std::abs(top) < 20000) {
        setGeometry(left, top, width, height);
        m_positioned = m_positioned || (FElIniFile->ValueExists(m_loadKey, QStringLiteral("Left")) &&
                                        FElIniFile->ValueExists(m_loadKey, QStringLiteral("Top")));
    }
    if (state == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
    else if (state == 1)
        setWindowState(windowState() | Qt::WindowMinimized);
    m_loadedPos = pos();
}

QString TkwForm::SaveKey(const QString &key) const
{
    return key.isEmpty() || TemplateKey().isEmpty() ? ConfigKey : key;
}

void TkwForm::SaveConfigFile(bool open, const QString &key)
{
    if (!FElIniFile)
        return;
    const QString k = SaveKey(key);
    // A maximised or minimised window keeps its last normal bounds.
    if (!isMaximized() && !isMinimized()) {
        const QRect g = geometry();
        FElIniFile->WriteInteger(k, QStringLiteral("Left"), g.x());
        FElIniFile->WriteInteger(k, QStringLiteral("Top"), g.y());
        FElIniFile->WriteInteger(k, QStringLiteral("Height"), g.height());
        FElIniFile->WriteInteger(k, QStringLiteral("Width"), g.width());
    }
    FElIniFile->WriteInteger(k, QStringLiteral("State"), isMaximized() ? 2 : isMinimized() ? 1
                                                                                           : 0);
    if (open)
        FElIniFile->WriteBool(QStringLiteral("Windows"), ConfigKey, true);
}

void TkwForm::showEvent(QShowEvent *event)
{
    if (!m_positioned && !event->spontaneous()) {
        m_positioned = true;
        // a window its opener put somewhere stays there
        if (!isMaximized() && !isMinimized() && pos() == m_loadedPos)
            PlaceByDefault();
    }
    QMdiSubWindow::showEvent(event);
}

void TkwForm::PlaceByDefault()
{
    QMdiArea *area = mdiArea();
    if (!area)
        return;
    // one title bar's height from the last window opened before this one
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    QPoint at(0, 0);
    const QList<QMdiSubWindow *> windows = area->subWindowList(QMdiArea::CreationOrder);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        QMdiSubWindow *w = *it;
        if (w == this || w->isHidden() || w->isMinimized() || w->isMaximized())
            continue;
        at = w->pos() + QPoint(step, step);
        break;
    }
    // a window that would leave the area starts again at the top left
    const QRect room = area->viewport()->rect();
    if (at.x() + width() > room.width() || at.y() + height() > room.height())
        at = QPoint(0, 0);
    move(at);
}

void TkwForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    QMdiSubWindow::closeEvent(event);
    m_closing = event->isAccepted();
}

} // namespace workstation
