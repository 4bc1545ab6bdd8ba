#pragma once

// TkwForm: an MDI child that keeps its position, size and state in the user
// settings under its ConfigKey (the window's name unless a per-instrument
// window set its own). A window that was never saved and has a template
// (quote windows: "Model", "ModelSwapQuot", "ModelSwapQuotShort") reads its
// layout from the template and saves into its own section.
//
// Create windows with CreateForm<T>(...): it builds the window, then runs
// FormCreate, which loads the settings before the window's own set-up.

#include <QMdiSubWindow>
#include <QString>

#include <functional>

namespace workstation {

class UserSettings;

class TkwForm : public QMdiSubWindow {
    Q_OBJECT
public:
    TkwForm(const QString &name, UserSettings *settings, QWidget *parent = nullptr);
    ~TkwForm() override;

    // The user settings store the window reads and writes (not owned).
    UserSettings *FElIniFile = nullptr;
    QString ConfigKey;
    // The form's Tag: 1 expands group rows never saved (TkwCustomForm).
    int Tag = 0;

    virtual void FormCreate();
    virtual void LoadConfigFile();
    // Writes the layout; with open set also "Windows\<ConfigKey>" = true.
    // key: a template section the window saves into instead of its own
    // (honoured by windows that have templates).
    virtual void SaveConfigFile(bool open, const QString &key = {});
    // The template section a window without a section of its own reads.
    virtual QString TemplateKey() const { return {}; }
    // The section the layout was read from (ConfigKey or a template).
    const QString &LoadKey() const { return m_loadKey; }
    // Runs when the user closes the window, before it is freed.
    virtual void FormClose() {}
    // True once the window was closed (it is freed a moment later).
    bool IsClosing() const { return m_closing; }

    // Runs activate and deactivate as the window gains and loses the MDI
    // area's focus. The MDI window's own destructor still reports the loss,
    // after the derived window's part is gone: a window that follows its
    // activation ends the following in its own destructor.
    void FollowActivation(std::function<void()> activate, std::function<void()> deactivate);
    // Ends the following; a window active now is deactivated here.
    void StopFollowingActivation();

protected:
    void closeEvent(QCloseEvent *event) override;
    // A window with no saved position that nobody moved takes the default
    // place on its first show: a step below and right of the window opened
    // before it.
    void showEvent(QShowEvent *event) override;
    // The section that SaveConfigFile writes: ConfigKey, or key when the
    // window honours templates and key is not empty.
    QString SaveKey(const QString &key) const;

    QString m_loadKey;
    bool m_closing = false;
    // The settings gave the window its position (or it was placed once).
    bool m_positioned = false;
    // Where the settings load left the window.
    QPoint m_loadedPos;
    QMetaObject::Connection m_activation;
    std::function<void()> m_deactivate;

private:
    void PlaceByDefault();
};

// Builds a window and runs its FormCreate (the settings load, then the
// window's own set-up).
template <class T, class... Args>
T *CreateForm(Args &&...args)
{
    auto *w = new T(std::forward<Args>(args)...);
    w->FormCreate();
    return w;
}

} // namespace workstation
