#include "update/http_client.h"

#include "platform/thread_handoff.h"
#include "update/file_ops.h"

#include <QEventLoop>
#include <QFile>
#include <QMetaObject>

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace freshen {

namespace {

constexpr long kConnectTimeoutSec = 15;
constexpr long kMaxRedirects = 10;
constexpr qint64 kProgressEvery = 256 * 1024;

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

struct HttpClient::Transfer {
    HttpClient *client = nullptr;
    CURL *curl = nullptr;
    QByteArray *memory = nullptr;
    qint64 cap = 0;
    FileSink *sink = nullptr;
    QByteArray statusLine;
    QByteArray location; // of the last answer
    QString failure;
    qint64 sinceProgress = 0;
    bool started = false;
    bool delimited = false; // the last answer gave its body a length or chunks
};

HttpClient::HttpClient()
{
    globalInit();
    m_curl = curl_easy_init();
    // The cookie engine is switched on once for the client's life. The handle
    // is never reset: a reset drops the list of cookie files without freeing
    // it (a leak per request in this libcurl), so each request sets every
    // option it uses and clears the pointers into its own frame afterwards.
    if (m_curl)
        curl_easy_setopt(static_cast<CURL *>(m_curl), CURLOPT_COOKIEFILE, "");
}

HttpClient::~HttpClient()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

void HttpClient::RunOffThread(const std::function<void()> &fn)
{
    QEventLoop loop;
    std::thread worker([&] {
        fn();
        // Qt's queue orders the request's work before the quit
        platform::invokeHandedOff(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

platform::Result<QByteArray> HttpClient::Get(const QString &url, qint64 cap, const QList<QByteArray> &headers)
{
    QByteArray body;
    Transfer t;
    t.memory = &body;
    t.cap = cap;
    if (auto st = perform(url, headers, t); !st)
        return st.error();
    return body;
}

platform::Status HttpClient::GetToFile(const QString &url, const QList<QByteArray> &headers, FileSink &sink)
{
    Transfer t;
    t.sink = &sink;
    return perform(url, headers, t);
}

namespace {

size_t onHeader(char *data, size_t size, size_t n, void *p)
{
    auto *t = static_cast<HttpClient::Transfer *>(p);
    const QByteArray line = QByteArray(data, qsizetype(size * n)).trimmed();
    const QByteArray lower = line.toLower();
    if (line.startsWith("HTTP/")) {
        t->statusLine = line;
        t->location.clear();
        t->delimited = false;
    } else if (lower.startsWith("content-length:") || (lower.startsWith("transfer-encoding:") && lower.contains("chunked"))) {
        t->delimited = true;
    } else if (lower.startsWith("location:")) {
        // where a redirect leads, as the server wrote it
        t->location = line.mid(9).trimmed();
    }
    return size * n;
}

int onProgress(void *p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<HttpClient::Transfer *>(p);
    return t->client->Closed() ? 1 : 0;
}

// The body of one answer: a redirect's is dropped, an error's ends the transfer.
size_t onBody(char *data, size_t size, size_t n, void *p)
{
    auto *t = static_cast<HttpClient::Transfer *>(p);
    const qint64 len = qint64(size * n);
    if (t->client->Closed())
        return 0;
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 300 && code < 400)
        return size_t(len);
    if (code < 200 || code >= 300)
        return 0; // the status line becomes the error
    if (t->memory) {
        if (t->memory->size() + len > t->cap) {
            t->failure = QStringLiteral("ответ сервера больше %1 байт").arg(t->cap);
            return 0;
        }
        t->memory->append(data, len);
        return size_t(len);
    }
    FileSink &s = *t->sink;
    if (!t->started) {
        t->started = true;
        // a resumed request answered with the whole file: start the file anew
        if (s.position > 0 && code == 200) {
            if (!s.file->resize(0) || !s.file->seek(0)) {
                t->failure = s.file->errorString();
                return 0;
            }
            s.position = 0;
            s.crc = kListCrcStart;
            s.restarted = true;
        }
    }
    if (s.position + len > s.limit) {
        t->failure = QStringLiteral("получено больше %1 байт").arg(s.limit);
        s.exceeded = true;
        return 0;
    }
    // straight to the descriptor (the file is unbuffered): a block that fits
    // only in part still gives the system's reason, as "no space left"
    if (const int err = WriteAll(s.file->handle(), data, size_t(len)); err != 0) {
        t->failure = QStringLiteral("%1: %2").arg(s.path, QString::fromLocal8Bit(std::strerror(err)));
        return 0;
    }
    s.position += len;
    s.crc = UpdateListCrc(s.crc, data, len);
    t->sinceProgress += len;
    if (s.progress && (t->sinceProgress >= kProgressEvery || s.position == s.limit)) {
        t->sinceProgress = 0;
        s.progress(s.position);
    }
    return size_t(len);
}

} // namespace

platform::Status HttpClient::perform(const QString &url, const QList<QByteArray> &headers, Transfer &t)
{
    auto *c = static_cast<CURL *>(m_curl);
    if (!c)
        return platform::Error{1, QStringLiteral("не удалось открыть соединение")};
    if (m_closed)
        return platform::Error{1, QStringLiteral("Соединение закрыто")};
    t.client = this;
    t.curl = c;
    char err[CURL_ERROR_SIZE] = {};
    const QByteArray u = url.toUtf8();
    const QByteArray agent = m_settings.userAgent.toUtf8();
    const QByteArray user = m_settings.userName.toUtf8();
    QByteArray password = m_settings.password.toUtf8();
    const QByteArray proxy = m_settings.proxyHost.toUtf8();
    const QByteArray proxyUser = m_settings.proxyUserName.toUtf8();
    QByteArray proxyPassword = m_settings.proxyPassword.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    if (proxy.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_PROXYPORT, 0L);
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, nullptr);
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, long(m_settings.proxyPort));
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, m_lowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m_lowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_slist *list = nullptr;
    list = curl_slist_append(list, "Accept: text/html, */*");
    list = curl_slist_append(list, "Content-Type: text/html");
    for (const QByteArray &h : headers)
        list = curl_slist_append(list, h.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = CURLE_OK;
    RunOffThread([&] { rc = curl_easy_perform(c); });
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // no time limit is set but the connection's and the speed floor's: a
    // time-out once connected is the floor's
    curl_off_t connected = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
    const bool tooSlow = rc == CURLE_OPERATION_TIMEDOUT && (connected > 0 || !t.statusLine.isEmpty());
    // where a redirect that was not followed led (as the server named it: the
    // address curl makes of it carries the user name and the password)
    const QString redirectUrl = QString::fromLatin1(t.location);
    // nothing of this frame stays in the handle
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
    // the secrets leave the handle with the options
    curl_easy_setopt(c, CURLOPT_PASSWORD, "");
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, "");
    password.fill('\0');
    proxyPassword.fill('\0');

    if (t.sink)
        t.sink->closeDelimited = !t.delimited;
    if (m_closed)
        return platform::Error{1, QStringLiteral("Соединение закрыто")};
    if (!t.failure.isEmpty())
        return platform::Error{1, t.failure};
    if (rc == CURLE_TOO_MANY_REDIRECTS)
        return platform::Error{int(rc), QStringLiteral("переадресация отклонена: больше %1 переадресаций подряд (последняя - на %2, ответ \"%3\")")
                                            .arg(kMaxRedirects)
                                            .arg(redirectUrl, QString::fromLatin1(t.statusLine))};
    if (code >= 300 && code < 400 && rc == CURLE_UNSUPPORTED_PROTOCOL)
        return platform::Error{int(rc), QStringLiteral("переадресация на %1 отклонена: допустимы только адреса http и https (ответ \"%2\")")
                                            .arg(redirectUrl, QString::fromLatin1(t.statusLine))};
    if (code >= 300 || (rc == CURLE_OK && code < 200))
        return platform::Error{int(code), QString::fromLatin1(t.statusLine)};
    if (tooSlow)
        return platform::Error{int(rc), QStringLiteral("передача медленнее %1 байт/с дольше %2 с прервана").arg(m_lowSpeedBytes).arg(m_lowSpeedSeconds)};
    if (rc != CURLE_OK) {
        const QString detail = QString::fromUtf8(err).trimmed();
        return platform::Error{int(rc), detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : detail};
    }
    if (t.sink && t.sink->progress)
        t.sink->progress(t.sink->position);
    return {};
}

} // namespace freshen
