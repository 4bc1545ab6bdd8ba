#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QWidget;
class QLockFile;

// The single-instance guard: a stand-in for a named mutex that the programs
// share. The first copy takes a per-user lock file and listens on a local
// socket; both are named from a hash of the mutex name (which may hold any
// text), so every program that uses the same name shares one guard. A later
// copy finds the lock taken and can ask the first copy to come to the front
// by sending it the text "1124" (the number of the window message the
// programs used for that). The lock goes with the process that holds it,
// also when it dies. A guard that cannot listen says so in the log.
namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // dir: where the lock file and the socket live; empty = the per-user
    // runtime folder (or the temporary folder).
    explicit SingleInstance(const QString &mutexName, const QString &dir = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the guard. Returns true when another copy holds it already (this
    // copy then holds nothing). Calling it again repeats the test.
    bool anotherRunning();
    bool holdsLock() const;

    // Sends "1124" to the copy that holds the guard; true when it was
    // delivered.
    bool bringRunningToFront(int timeoutMs = 2000);

    static QString hashedName(const QString &mutexName);
    QString lockFilePath() const { return m_lockPath; }
    // The socket's path in its folder, as the log names it.
    QString socketPath() const { return m_socketPath; }
    // The name the socket is listened on and reached by: its path, or, when
    // that is too long for a socket address, the same socket through the
    // folder this guard holds open.
    QString serverName() const { return m_serverName; }

    static constexpr const char *kBringToFront = "1124";

signals:
    // Another copy asked this one to come to the front.
    void bringToFrontRequested();

private:
    void onNewConnection();

    QString m_lockPath;
    QString m_socketPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    int m_folderFd = -1; // the folder of a socket path too long to be given whole
};

// Brings the first copy's window back as the user left it: a minimised window
// returns to its earlier state (maximised stays maximised), a hidden one shows,
// and it comes to the front.
void bringWindowBack(QWidget *window);

} // namespace platform
