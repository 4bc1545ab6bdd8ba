#pragma once

// The updater's HTTP client over libcurl: Basic authentication on every
// request, an optional proxy, redirects followed, cookies kept for the run,
// custom request headers, a body into memory or onto the end of a file.
//
// A request runs on a worker thread while the calling (window) thread keeps
// its event loop running in a local loop, so the window stays responsive and
// Close() from a button can cut a transfer short.

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QFile;

namespace freshen {

struct HttpSettings {
    QString userAgent = QStringLiteral("TARVO Soft Freshen");
    QString userName;
    QString password; // never logged or shown
    QString proxyHost;
    int proxyPort = 0;
    QString proxyUserName;
    QString proxyPassword;
};

// A body that goes onto a file: bytes are written at the file's position.
struct FileSink {
    QFile *file = nullptr;
    QString path; // the file's name in a failure to write it
    // Bytes already in the file (sent as the resume position by the caller).
    qint64 position = 0;
    // More bytes than this in the file fail the transfer.
    qint64 limit = 0;
    // Called on the worker thread with the file's position after each block.
    std::function<void(qint64)> progress;
    // Set when the server sent more than limit: the transfer failed, and
    // what the file holds is no partial of the listed file.
    bool exceeded = false;
    // Set when the server answered a resumed request with the whole body
    // (200): the file was emptied and the body written from its start.
    bool restarted = false;
    // Set when the answer gave its body no length of its own (neither a
    // Content-Length nor chunks): the body ended with the connection, so
    // one that ends early looks whole to the transfer.
    bool closeDelimited = false;
    // The list's CRC-32 register of the file's bytes: set it for the bytes
    // already there; each block written carries it on.
    std::uint32_t crc = 0xFFFFFFFFu;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void SetSettings(const HttpSettings &s) { m_settings = s; }
    const HttpSettings &Settings() const { return m_settings; }

    // The floor of a transfer's speed: a transfer that stays below
    // bytesPerSecond for seconds on end is ended (also one that stalls).
    static constexpr long kLowSpeedBytesPerSecond = 1024;
    static constexpr long kLowSpeedSeconds = 60;
    void SetLowSpeedFloor(long bytesPerSecond, long seconds)
    {
        m_lowSpeedBytes = bytesPerSecond;
        m_lowSpeedSeconds = seconds;
    }

    // GET; the body (at most cap bytes) or the error: the status line of an
    // answer that is no success ("HTTP/1.1 401 Unauthorized"), else the
    // transfer's reason.
    platform::Result<QByteArray> Get(const QString &url, qint64 cap, const QList<QByteArray> &headers = {});
    platform::Status GetToFile(const QString &url, const QList<QByteArray> &headers, FileSink &sink);

    // Closes the connection: the running transfer, if any, fails, and so does
    // every later one until Reopen().
    void Close() { m_closed = true; }
    void Reopen() { m_closed = false; }
    bool Closed() const { return m_closed; }

    // Runs fn on a worker thread and keeps this thread's events flowing until
    // it returns.
    static void RunOffThread(const std::function<void()> &fn);

    struct Transfer; // one request's state, shared with libcurl's callbacks

private:
    platform::Status perform(const QString &url, const QList<QByteArray> &headers, Transfer &t);

    HttpSettings m_settings;
    long m_lowSpeedBytes = kLowSpeedBytesPerSecond;
    long m_lowSpeedSeconds = kLowSpeedSeconds;
    void *m_curl = nullptr;
    std::atomic<bool> m_closed{false};
};

} // namespace freshen
