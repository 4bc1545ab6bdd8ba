/*
 * Keeps the table of window kinds, shows each kind's window at most once in the MDI area, and
 * keeps bound menu items enabled only for kinds that have a factory. The constructor registers the
 * standard kinds, and modules then add factories through SetFactory or Register. ShowOrCreate
 * first looks for an open window through Find, which checks m_open and then scans the area.
 * Otherwise it calls the factory with the shared settings store, adds the window to the area, sets
 * its want bits, runs its start steps, emits windowCreated and may ask for data at once. Register
 * and SetFactory both refresh the menu so its enabled items follow the table.
 */
#include "workstation/shell/window_registry.h"

#include "workstation/TradeStream.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/kwForm.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace workstation {

WindowRegistry::WindowRegistry(QMdiArea *area, UserSettings *store, QObject *parent)
    : QObject(parent), m_area(area), m_store(store)
{
    // Registration follows StandardKinds order, which Keys later returns as the restore order.
    for (WindowKind &k : StandardKinds())
        Register(std::move(k));
}

WindowRegistry::~WindowRegistry() = default;

std::vector<WindowKind> WindowRegistry::StandardKinds()
{
    // Every standard kind is marked restored; a Want of zero makes ShowOrCreate skip SetWant for
    // that window.
    const auto kind = [](const char *key, const char *item, std::uint32_t want) {
        WindowKind k;
        k.Key = QString::fromLatin1(key);
        k.MenuItem = QString::fromLatin1(item);
        k.Restored = true;
        k.Want = want;
        return k;
    };
    std::vector<WindowKind> kinds{
        kind("frmRalTotal", "N2", wtTools),
        kind("frmZav", "N9", wtOrders),
        kind("frmIssue", "N4", 0),
        kind("frmSh_dl", "N10", wtAllDeals),
        kind("frmOwn_dl", "N33", wtOwnDeals),
        kind("frmRepoP_Trans", "N35", wtOwnDeals),
        kind("frmRepoDec_Ord", "N40", wtOwnDeals),
        kind("frmObes", "N59", wtPositions),
        kind("frmPosVal", "N15", 0),
        kind("frmMone", "N19", 0),
        kind("frmFut_Pos_Own", "N66", wtPositions),
        kind("frmFut_Pos_Cl", "N67", wtPositions),
        kind("frmOrde_T", "N11", 0),
        kind("frmOrde_A", "N29", 0),
        kind("frmMess", "N36", 0),
        kind("frmOfferts", "N64", wtOfferts),
        kind("bunch_ord", "N74", wtBunches),
        kind("frmGraphDoh", "N39", wtTools),
        kind("frmSwapOrder", "N70", wtSwaps),
        kind("frmFIndex", "N25", 0),
    };
    // Only frmRepoP_Trans gets OpensFirst, so its menu item shows or creates frmOwn_dl before it.
    for (WindowKind &k : kinds)
        if (k.Key == QLatin1String("frmRepoP_Trans"))
            k.OpensFirst = QStringLiteral("frmOwn_dl");
    return kinds;
}

void WindowRegistry::Register(WindowKind kind)
{
    // A known key is replaced in place and keeps its position in the restore order; a new key is
    // appended at the end.
    for (WindowKind &k : m_kinds)
        if (k.Key == kind.Key) {
            // a standard kind given again by its module still reopens
            kind.Restored = kind.Restored || k.Restored;
            k = std::move(kind);
            UpdateMenu();
            return;
        }
    m_kinds.push_back(std::move(kind));
    UpdateMenu();
}

void WindowRegistry::SetFactory(const QString &key, std::function<TkwForm *(UserSettings *)> create,
                                std::function<void(TkwForm *)> start)
{
    // An unknown key changes nothing, but the menu is still refreshed.
    for (WindowKind &k : m_kinds)
        if (k.Key == key) {
            k.Create = std::move(create);
            k.Start = std::move(start);
        }
    UpdateMenu();
}

const WindowKind *WindowRegistry::Kind(const QString &key) const
{
    for (const WindowKind &k : m_kinds)
        if (k.Key == key)
            return &k;
    return nullptr;
}

QStringList WindowRegistry::Keys() const
{
    QStringList r;
    for (const WindowKind &k : m_kinds)
        r << k.Key;
    return r;
}

bool WindowRegistry::IsBuilt(const QString &key) const
{
    const WindowKind *k = Kind(key);
    return k && k->Create;
}

TkwForm *WindowRegistry::Find(const QString &key) const
{
    // m_open holds QPointers, so a window deleted elsewhere reads as null here and the search
    // falls through to scan the area. That scan also finds adopted windows and compares ConfigKey
    // without regard to case.
    if (TkwForm *w = m_open.value(key); w && !w->IsClosing())
        return w;
    if (!m_area)
        return nullptr;
    for (QMdiSubWindow *s : m_area->subWindowList())
        if (auto *w = qobject_cast<TkwForm *>(s);
            w && !w->IsClosing() && w->ConfigKey.compare(key, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

void WindowRegistry::Adopt(TkwForm *window)
{
    if (!window)
        return;
    // The check keeps a window that is already a subwindow of the area from being added a second
    // time.
    if (m_area && !m_area->subWindowList().contains(window))
        m_area->addSubWindow(window);
    window->show();
}

TkwForm *WindowRegistry::ShowOrCreate(const QString &key, bool requestNow)
{
    if (TkwForm *w = Find(key)) {
        if (w->isMinimized())
            w->showNormal();
        if (m_area)
            m_area->setActiveSubWindow(w);
        w->raise();
        return w;
    }
    const WindowKind *k = Kind(key);
    if (!k || !k->Create)
        return nullptr;
    // the factory may not outlive a change of the table while it runs
    const auto create = k->Create;
    const auto start = k->Start;
    const std::uint32_t want = k->Want;
    // k may dangle once the factory has run, so only the copies made above are used from here on.
    TkwForm *w = create(m_store);
    if (!w)
        return nullptr;
    m_open.insert(key, w);
    if (m_area) {
        // the subwindow keeps the bounds it loaded from the settings
        const QRect g = w->geometry();
        const Qt::WindowStates state = w->windowState();
        m_area->addSubWindow(w);
        w->setGeometry(g);
        w->setWindowState(state);
    }
    w->show();
    // Want bits are set before the start steps or the refill run.
    if (want && SetWant)
        SetWant(want, true);
    // A window without start steps gets RefreshData instead, but only when it is a table form.
    if (start)
        start(w);
    else if (auto *table = qobject_cast<TkwCustomForm *>(w))
        table->RefreshData();
    emit windowCreated(key, w);
    // This is reached only for a new window, because an existing one returns early above.
    if (requestNow && RequestNow)
        RequestNow();
    return w;
}

QList<TkwForm *> WindowRegistry::WindowsBackToFront() const
{
    QList<TkwForm *> r;
    if (!m_area)
        return r;
    for (QMdiSubWindow *s : m_area->subWindowList(QMdiArea::StackingOrder))
        if (auto *w = qobject_cast<TkwForm *>(s); w && !w->IsClosing())
            r << w;
    return r;
}

void WindowRegistry::CloseAll()
{
    if (!m_area)
        return;
    QList<QMdiSubWindow *> all = m_area->subWindowList(QMdiArea::StackingOrder);
    // Walking the stacking order backwards frees the front-most window first.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        delete *it;
    m_open.clear();
}

void WindowRegistry::BindMenu(QAction *item, const QString &key)
{
    if (!item)
        return;
    m_menu.append({item, key});
    // The lambda captures the key rather than a kind pointer, so each trigger looks the kind up
    // again and follows later replacements.
    connect(item, &QAction::triggered, this, [this, key] {
        const WindowKind *k = Kind(key);
        if (k && !k->OpensFirst.isEmpty())
            ShowOrCreate(k->OpensFirst);
        ShowOrCreate(key);
    });
    item->setEnabled(IsBuilt(key));
}

void WindowRegistry::UpdateMenu()
{
    // Entries are never removed from m_menu, so a QAction deleted since binding reads as null and
    // is skipped.
    for (const auto &[item, key] : m_menu)
        if (item)
            item->setEnabled(IsBuilt(key));
}

} // namespace workstation
