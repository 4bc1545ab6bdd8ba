/*
 * Downloads one file over HTTP or HTTPS with libcurl. A HEAD request reads the declared size, then
 * a GET collects the body in memory and writes it to the local file in one piece.
 * TdlThread::Execute runs both steps under one time limit and updates Status, Received, Rate and
 * the texts that ShowStatus passes to OnStatus. The write callback stops the transfer when the
 * download is terminated or the body grows past the declared size. DownloadUrl runs Execute on a
 * worker thread and joins it at once, so the caller blocks until the result is known.
 */
#include "link/pki/web_download.h"

#include "platform/whole_file.h"

#include <QElapsedTimer>

#include <curl/curl.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace xlink {

namespace {

constexpr long kConnectTimeoutSec = 15;
constexpr long kStallSec = 60;          // a body that sends nothing for this long fails
constexpr long kBlockSize = 4097;       // read block of the body
constexpr quint64 kReportEvery = 10239; // progress report after more bytes than this

// curl_global_init runs exactly once, however many threads create handles first.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one curl handle and its header list for a single request; the destructor frees both, so
// every early return is covered. h stays null when curl_easy_init fails, and callers check it
// before setup.
struct Easy {
    CURL *h = nullptr;
    curl_slist *headers = nullptr;
    char err[CURL_ERROR_SIZE] = {};
    Easy()
    {
        globalInit();
        h = curl_easy_init();
    }
    ~Easy()
    {
        if (h)
            curl_easy_cleanup(h);
        if (headers)
            curl_slist_free_all(headers);
    }
    // Options of every request: plain GET or HEAD of this one URL, no redirects,
    // no cache, no proxy unless asked for, bounded waits.
    // timeLimitMs above 0 bounds the whole request.
    void setup(bool useProxy, const QString &agent, const QByteArray &url, qint64 timeLimitMs = 0)
    {
        if (timeLimitMs > 0)
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(timeLimitMs));
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent.toUtf8().constData());
        // An empty proxy string turns off every proxy, including one taken from the environment.
        if (!useProxy)
            curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // With this, an HTTP status of 400 or above fails the perform call, so an error page is
        // never taken as the file.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
        // A transfer slower than 1 byte per second for kStallSec seconds ends with a time-out.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSec);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    }
    // Prefers the detailed text curl wrote into err and falls back to the generic text for the
    // code.
    QString reason(CURLcode rc) const
    {
        const QString detail = QString::fromUtf8(err).trimmed();
        return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : detail;
    }
};

} // namespace

// Statuses without a case here give an empty text.
QString DownloadStatusText(int status)
{
    switch (status) {
    case dlsError: return QStringLiteral("Ошибка загрузки");
    case dlsNoSize: return QStringLiteral("Не получен размер файла");
    case dlsDone: return QStringLiteral("Загрузка успешно завершена");
    case dlsLoading: return QStringLiteral("Идет загрузка...");
    case dlsStopped: return QStringLiteral("Загрузка прервана");
    case dlsConnecting: return QStringLiteral("Соединение...");
    case dlsGotSize: return QStringLiteral("Получен размер файла");
    }
    return {};
}

QString DownloadProgressText(quint64 bytes)
{
    // For example, 3000 bytes gives "3000 b || 3 Kb", since 3000/1024 = 2.93 rounds to 3.
    return QStringLiteral("скачано: %1 b     || %2 Kb").arg(bytes).arg(qRound64(double(bytes) / 1024.0));
}

// Returns the Content-Length of a HEAD reply, or 0 on any failure with why (when given) saying
// what went wrong; msg is set only when no handle could be created.
qint64 GetUrlSize(bool useProxy, const QString &url, QString &msg, QString *why, qint64 timeLimitMs)
{
    Easy e;
    if (!e.h) {
        msg = QStringLiteral("Размер скачиваемого файла не определен, т к не удалось подключиться к ресурсу!");
        if (why)
            *why = msg;
        return 0;
    }
    e.setup(useProxy, QStringLiteral("GetUrlSize"), url.toUtf8(), timeLimitMs);
    curl_easy_setopt(e.h, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(e.h);
    if (rc != CURLE_OK) {
        if (why)
            *why = e.reason(rc);
        return 0;
    }
    long code = 0;
    curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t len = -1;
    curl_easy_getinfo(e.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    // Redirects are not followed and FAILONERROR already rejects 400 and above, so this rejects
    // the 1xx and 3xx replies that remain.
    if (code < 200 || code > 299) {
        if (why)
            *why = QStringLiteral("HTTP %1").arg(code);
        return 0;
    }
    // A missing length arrives as -1; a length of 0 is refused too, so an empty file cannot be
    // downloaded.
    if (len <= 0) {
        if (why)
            *why = QStringLiteral("сервер не сообщил размер файла");
        return 0;
    }
    return qint64(len);
}

namespace {

// Where the body's blocks go while curl runs.
struct BodySink {
    TdlThread *self;
    QByteArray body;
    QElapsedTimer clock;
    quint64 sinceReport = 0;
    // Separates an overrun from the other reasons the callback returns 0, since curl reports all
    // of them as the same write error.
    bool tooLong = false;
};

// curl's write callback: appends a block, keeps the counters and reports the
// progress now and then; 0 (curl stops) when stopped or beyond the size.
size_t collectBlock(char *data, size_t, size_t n, void *p)
{
    // Returning anything other than n makes curl abort the transfer.
    auto *s = static_cast<BodySink *>(p);
    TdlThread *t = s->self;
    if (t->Terminated())
        return 0;
    // Checked before appending. With Size 1000, Received 900 and a block of 200, 1100 > 1000
    // aborts, so the body never exceeds the declared size.
    if (qint64(t->Received) + qint64(n) > t->Size) {
        s->tooLong = true;
        return 0;
    }
    s->body.append(data, qsizetype(n));
    t->Received += quint32(n);
    // Rate is this block's bytes per second of time since the previous block; a 0 ms gap leaves
    // Rate as it was.
    const qint64 ms = s->clock.restart();
    if (ms > 0)
        t->Rate = qint64(n) * 1000 / ms;
    s->sinceReport += n;
    if (s->sinceReport > kReportEvery) {
        s->sinceReport = 0;
        t->ShowStatus();
    }
    return n;
}

} // namespace

TdlThread::TdlThread(bool useProxy, QString agentName, QString url, QString localFile)
    : m_useProxy(useProxy), m_agentName(std::move(agentName)), m_url(std::move(url)), m_localFile(std::move(localFile))
{
}

void TdlThread::ShowStatus()
{
    StatusText = DownloadStatusText(Status);
    ProgressText = DownloadProgressText(Received);
    // For example, Received 512 of Size 2048 gives 25.
    Percent = Size > 0 ? qRound64(double(Received) / double(Size) * 100.0) : 0;
    if (OnStatus)
        OnStatus(*this);
}

void TdlThread::Execute()
{
    // Every result field is reset, so a failed run reports only its own error.
    m_downloaded = false;
    m_error.clear();
    Received = 0;
    Status = dlsGotSize;

    // One time limit for the whole file, size request included: a slow
    // endpoint cannot hold the caller for ever.
    QElapsedTimer total;
    total.start();
    const qint64 limitMs = qint64(TimeLimitSec) * 1000;
    // libcurl's clock for the same limit may run out a few milliseconds
    // before ours: a time-out that close to the limit is the limit.
    auto overTime = [&] { return limitMs > 0 && total.elapsed() + 100 >= limitMs; };
    auto timeOutText = [&] { return QStringLiteral("загрузка не завершена за %1 с").arg(TimeLimitSec); };
    QString msg;
    // The size request gets the whole limit; a time-out near the limit is then reported as the
    // limit's text.
    Size = GetUrlSize(m_useProxy, m_url, msg, &m_error, limitMs);
    if (overTime())
        m_error = timeOutText();
    if (Size <= 0) {
        Status = dlsNoSize;
        ShowStatus();
        return;
    }
    if (Size > kMaxDownloadSize) {
        Status = dlsError;
        m_error = QStringLiteral("файл больше допустимого размера (%1 b)").arg(Size);
        ShowStatus();
        return;
    }

    Easy e;
    Status = dlsConnecting;
    if (!e.h) {
        Status = dlsError;
        m_error = QStringLiteral("не удалось открыть соединение");
        return;
    }
    // The GET gets what is left, at least 1 ms, because 0 would mean no limit in setup. A limit of
    // 30000 ms with 12000 ms spent leaves 18000.
    const qint64 leftMs = limitMs > 0 ? qMax<qint64>(1, limitMs - total.elapsed()) : 0;
    e.setup(m_useProxy, m_agentName, m_url.toUtf8(), leftMs);
    curl_easy_setopt(e.h, CURLOPT_BUFFERSIZE, kBlockSize);

    Status = dlsLoading;

    // The body is collected (its declared size is capped above) and the
    // finished file written whole: a failed or stopped download leaves
    // nothing behind.
    BodySink sink{this, {}, {}, 0, false};
    sink.clock.start();
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, collectBlock);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = curl_easy_perform(e.h);
    // Checked first, so a requested stop wins over the write error curl reports for it.
    if (m_terminated) {
        Status = dlsStopped;
        m_error = DownloadStatusText(dlsStopped);
        ShowStatus();
        return;
    }
    // An overrun comes first because it also ends in a curl error. The exact size is checked
    // before writing, so a short body leaves no file.
    if (sink.tooLong)
        m_error = QStringLiteral("получено больше объявленных %1 b").arg(Size);
    else if (rc == CURLE_OPERATION_TIMEDOUT && overTime())
        m_error = timeOutText();
    else if (rc != CURLE_OK)
        m_error = e.reason(rc);
    else if (qint64(Received) != Size)
        m_error = QStringLiteral("получено %1 b из объявленных %2 b").arg(Received).arg(Size);
    else if (auto st = platform::writeFileWholeUnforced(m_localFile, sink.body, QStringLiteral("cannot write %1: %2")); !st)
        m_error = st.error().text;
    if (!m_error.isEmpty()) {
        Status = dlsError;
        ShowStatus();
        return;
    }
    m_downloaded = true;
    Status = dlsDone;
    ShowStatus();
}

// owner and reserved are ignored. The result is true only when the whole file was written; why
// receives the error text.
bool DownloadUrl(QObject *owner, void *reserved, bool useProxy, const QString &agentName, const QString &url,
                 QString &localFile, QString *why, int timeLimitSec)
{
    (void)owner;
    (void)reserved;
    TdlThread dl(useProxy, agentName, url, localFile);
    dl.TimeLimitSec = timeLimitSec;
    std::thread worker([&dl] { dl.Execute(); });
    worker.join();
    if (why)
        *why = dl.Error();
    return dl.Downloaded();
}

} // namespace xlink
