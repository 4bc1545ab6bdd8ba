#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QObject;

// HTTP downloads of the PKI files (configuration, roots, revocation-list
// archives and their change markers) over libcurl.
namespace xlink {

// Status codes of a download thread.
enum TdlStatusCode : int {
    dlsError = 0,      // "Ошибка загрузки"
    dlsNoSize = 1,     // "Не получен размер файла"
    dlsDone = 2,       // "Загрузка успешно завершена"
    dlsLoading = 3,    // "Идет загрузка..."
    dlsStopped = 4,    // "Загрузка прервана"
    dlsConnecting = 5, // "Соединение..."
    dlsGotSize = 7,    // "Получен размер файла"
};

QString DownloadStatusText(int status);
// "скачано: <bytes> b     || <kb> Kb"
QString DownloadProgressText(quint64 bytes);

// A body larger than this is refused before it is fetched.
constexpr qint64 kMaxDownloadSize = 256LL * 1024 * 1024;
// The default time limit of one file's download, beside the 60-second limit
// on a body that sends nothing ([Pki] DownloadTimeLimit of tarvo_edo.ini).
constexpr int kDefaultDownloadTimeLimitSec = 300;

// Holder that the PKI update keeps around its downloads; it carries no state.
class TLoadDataWeb {};

// The body size that the server announces for url (a HEAD request); 0 when the
// server gives none, answers with an error status or cannot be reached. why, when
// given, receives the reason of a failure; timeLimitMs above 0 bounds the request.
qint64 GetUrlSize(bool useProxy, const QString &url, QString &msg, QString *why = nullptr, qint64 timeLimitMs = 0);

// One download: asks for the size, then collects the body (at most
// kMaxDownloadSize) and writes LocalFile whole only when exactly the announced
// number of bytes arrived. A short, long or failed body leaves LocalFile as it was.
class TdlThread {
public:
    TdlThread(bool useProxy, QString agentName, QString url, QString localFile);

    void Execute();
    // Asks a running Execute (on another thread) to stop at the next block.
    void Terminate() { m_terminated = true; }
    bool Terminated() const { return m_terminated.load(); }
    // Refreshes the status texts and hands them to OnStatus.
    void ShowStatus();

    bool Downloaded() const { return m_downloaded; }
    const QString &Error() const { return m_error; }

    qint64 Size = 0;      // announced body size
    quint32 Received = 0; // bytes received so far
    qint64 Rate = 0;      // bytes per second of the last block
    int Status = dlsGotSize;
    QString StatusText;
    QString ProgressText;
    qint64 Percent = 0;
    // The whole download (size request and body) ends unfinished after this
    // many seconds; 0: no limit but the stall limit.
    int TimeLimitSec = kDefaultDownloadTimeLimitSec;
    std::function<void(const TdlThread &)> OnStatus;

private:
    bool m_useProxy;
    QString m_agentName;
    QString m_url;
    QString m_localFile;
    std::atomic<bool> m_terminated{false};
    bool m_downloaded = false;
    QString m_error;
};

// Downloads url into localFile on a thread of its own and waits for it. True only
// when the whole announced body was written within timeLimitSec seconds. Owner
// and reserved have no effect. why, when given, receives the reason of a failure.
bool DownloadUrl(QObject *owner, void *reserved, bool useProxy, const QString &agentName, const QString &url,
                 QString &localFile, QString *why = nullptr, int timeLimitSec = kDefaultDownloadTimeLimitSec);

} // namespace xlink
