#include "platform/single_instance.h"

#include <QWidget>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

QString guardDir(const QString &dir)
{
    if (!dir.isEmpty())
        return dir;
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !QDir(runtime).exists())
        runtime = QDir::tempPath();
    return runtime;
}

} // namespace

QString SingleInstance::hashedName(const QString &mutexName)
{
    const QByteArray hash = QCryptographicHash::hash(mutexName.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tarvo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(24)));
}

SingleInstance::SingleInstance(const QString &mutexName, const QString &dir, QObject *parent)
    : QObject(parent)
{
    const QString folder = guardDir(dir);
    const QString base = QDir(folder).filePath(hashedName(mutexName));
    m_lockPath = base + QStringLiteral(".lock");
    m_socketPath = base + QStringLiteral(".sock");
    m_serverName = m_socketPath;
    // A socket's path holds at most sizeof(sun_path) - 1 bytes; a longer one
    // (a deep runtime or temporary folder) is reached through the folder this
    // guard holds open: the same socket in the same folder, by a short name.
    if (size_t(QFile::encodeName(m_socketPath).size()) >= sizeof(sockaddr_un::sun_path)) {
        m_folderFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folderFd >= 0)
            m_serverName = QStringLiteral("/proc/self/fd/%1/%2.sock").arg(m_folderFd).arg(hashedName(mutexName));
        else
            qWarning("single-instance guard: the socket path %s is too long and its folder cannot be opened: %s",
                     qPrintable(m_socketPath), strerror(errno));
    }
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

bool SingleInstance::holdsLock() const
{
    return m_lock && m_lock->isLocked();
}

bool SingleInstance::anotherRunning()
{
    if (holdsLock())
        return false;
    auto lock = std::make_unique<QLockFile>(m_lockPath);
    lock->setStaleLockTime(0); // held for the life of the process; a dead holder's lock is stale
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return true;
        // a folder that cannot hold the lock must not keep every copy from
        // starting: run unguarded and say so
        qWarning("single-instance guard unavailable: cannot create %s", qPrintable(m_lockPath));
        return false;
    }
    m_lock = std::move(lock);
    // holding the lock, any socket of that name is a dead copy's leftover
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(m_serverName))
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    else
        // this copy runs and is the one copy; a later copy cannot ask it to
        // come to the front and says so in its own box
        // the log names the socket as it stands in its folder, not the name
        // it is reached by through this process's open folder
        qWarning("single-instance guard: cannot listen on %s: %s", qPrintable(m_socketPath),
                 qPrintable(m_server->errorString()));
    return false;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto handle = [this, socket]() {
            if (socket->bytesAvailable() < qint64(qstrlen(kBringToFront)))
                return;
            const QByteArray text = socket->readAll();
            if (text.startsWith(kBringToFront))
                emit bringToFrontRequested();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        if (socket->bytesAvailable() > 0)
            handle();
    }
}

bool SingleInstance::bringRunningToFront(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kBringToFront);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // the first copy closes the connection once it has read the request:
    // this copy does not end before the request has arrived
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

void bringWindowBack(QWidget *window)
{
    if (!window)
        return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace platform
