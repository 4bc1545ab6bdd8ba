#pragma once

// The table windows the main menu opens: one entry per kind of window, by its
// settings key (the window's name). A window exists at most once; the menu
// shows it again while it exists and creates it otherwise, then runs its start
// steps (want bits, refill, a request at once). Windows are built by their
// own units, which give the registry a factory; until then the kind is known
// (its menu item exists and follows the rights) but stays disabled.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMdiArea;

namespace workstation {

class TkwForm;
class UserSettings;

struct WindowKind {
    QString Key;      // settings key and window name, e.g. "frmSh_dl"
    QString MenuItem; // the main menu's item that opens it, e.g. "N10"
    // The restore of the settings reopens a window of this kind that the file
    // names as open, and only while its menu item is shown (the user's menu
    // has it). A kind registered besides the standard ones never reopens.
    bool Restored = false;
    std::uint32_t Want = 0; // data-request bits the open window wants
    // Builds the window (a CreateForm<...>); null until the window exists.
    std::function<TkwForm *(UserSettings *store)> Create;
    // Start steps after creation besides the want bits (refill, flags).
    std::function<void(TkwForm *window)> Start;
    // The menu item opens this window first (the REPO contracts come with
    // the own deals).
    QString OpensFirst;
};

class WindowRegistry : public QObject {
    Q_OBJECT
public:
    WindowRegistry(QMdiArea *area, UserSettings *store, QObject *parent = nullptr);
    ~WindowRegistry() override;

    // The kinds of the workstation in the order the log-on restores them.
    static std::vector<WindowKind> StandardKinds();

    void Register(WindowKind kind);
    // Gives a known kind its factory and start steps.
    void SetFactory(const QString &key, std::function<TkwForm *(UserSettings *)> create,
                    std::function<void(TkwForm *)> start = {});
    const WindowKind *Kind(const QString &key) const;
    QStringList Keys() const; // restore order
    bool IsBuilt(const QString &key) const;

    // The open window of that key (a kind or any other base window of the MDI
    // area with that ConfigKey); null when not open.
    TkwForm *Find(const QString &key) const;
    bool IsOpen(const QString &key) const { return Find(key) != nullptr; }
    // Brings the window to the front, or creates it and runs its start steps;
    // requestNow runs only when the window was created. Null for a kind not
    // built.
    TkwForm *ShowOrCreate(const QString &key, bool requestNow = true);
    // Puts a window made elsewhere (per-instrument windows) into the area.
    void Adopt(TkwForm *window);

    // The open base windows from the back-most to the front-most.
    QList<TkwForm *> WindowsBackToFront() const;
    // Frees every MDI child, front-most first, without saving their layout.
    void CloseAll();

    // The menu item opens its kind; it is enabled only for a built kind.
    void BindMenu(QAction *item, const QString &key);
    void UpdateMenu();

    // What the start steps call (the main window's stream).
    std::function<void(std::uint32_t mask, bool on)> SetWant;
    std::function<void()> RequestNow;

    QMdiArea *Area() const { return m_area; }
    UserSettings *Store() const { return m_store; }

signals:
    void windowCreated(const QString &key, TkwForm *window);

private:
    QMdiArea *m_area;
    UserSettings *m_store;
    std::vector<WindowKind> m_kinds;
    QHash<QString, QPointer<TkwForm>> m_open;
    QList<QPair<QPointer<QAction>, QString>> m_menu;
};

} // namespace workstation
