#include "platform/dbf_file.h"

#include "platform/byte_order.h"
#include "platform/codepage.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

Error dbfError(const QString &text) { return Error{1, text}; }

// The file under a table of CreateBufferedDbf: one window of the file kept in
// memory and written out when the next write falls outside it, before a read
// that the window does not hold, and at flush and close. shapelib rewrites the
// end-of-file mark after every record and seeks back over it for the next one,
// which stays inside the window.
class BufferedDbfFile {
public:
    static constexpr SAOffset kWindow = SAOffset(1) << 20;

    explicit BufferedDbfFile(int fd) : m_fd(fd) { m_buf.reserve(size_t(kWindow)); }

    SAOffset write(const char *p, SAOffset n)
    {
        if (!m_buf.empty() && (m_pos < m_start || m_pos > m_start + m_buf.size() || m_pos + n > m_start + kWindow))
            flush();
        if (m_failed)
            return 0;
        if (n > kWindow) {
            if (!writeAt(m_pos, p, n))
                return 0;
            m_pos += n;
            return n;
        }
        if (m_buf.empty())
            m_start = m_pos;
        const size_t at = size_t(m_pos - m_start);
        if (at + n > m_buf.size())
            m_buf.resize(at + size_t(n));
        std::memcpy(m_buf.data() + at, p, size_t(n));
        m_pos += n;
        return n;
    }

    SAOffset read(char *p, SAOffset n)
    {
        if (!m_buf.empty() && m_pos >= m_start && m_pos + n <= m_start + m_buf.size()) {
            std::memcpy(p, m_buf.data() + (m_pos - m_start), size_t(n));
            m_pos += n;
            return n;
        }
        if (!flush())
            return 0;
        SAOffset got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_fd, p + got, size_t(n - got), off_t(m_pos + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += SAOffset(r);
        }
        m_pos += got;
        return got;
    }

    bool seek(SAOffset offset, int whence)
    {
        switch (whence) {
        case SEEK_SET: m_pos = offset; return true;
        case SEEK_CUR: m_pos += offset; return true;
        case SEEK_END: m_pos = std::max(m_end, m_start + m_buf.size()) + offset; return true;
        default: return false;
        }
    }
    SAOffset tell() const { return m_pos; }

    bool flush()
    {
        if (!m_buf.empty() && !m_failed)
            writeAt(m_start, m_buf.data(), m_buf.size());
        m_buf.clear();
        return !m_failed;
    }

    // Flushes and closes; false when anything failed on the way.
    bool close()
    {
        flush();
        if (::close(m_fd) != 0)
            m_failed = true;
        m_fd = -1;
        if (m_report)
            *m_report = !m_failed;
        return !m_failed;
    }

    // Where close writes whether every byte reached the file.
    void reportTo(bool *ok) { m_report = ok; }

private:
    bool writeAt(SAOffset at, const char *p, SAOffset n)
    {
        SAOffset done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(m_fd, p + done, size_t(n - done), off_t(at + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                m_failed = true;
                return false;
            }
            done += SAOffset(w);
        }
        m_end = std::max(m_end, at + n);
        return true;
    }

    int m_fd;
    std::vector<char> m_buf;
    SAOffset m_start = 0; // file offset of m_buf[0]
    SAOffset m_pos = 0;
    SAOffset m_end = 0; // the end of what is on disk
    bool m_failed = false;
    bool *m_report = nullptr;
};

BufferedDbfFile *file(SAFile f) { return reinterpret_cast<BufferedDbfFile *>(f); }

SAFile bufferedOpen(const char *name, const char *access)
{
    const bool update = std::strchr(access, '+') != nullptr;
    int flags = O_CLOEXEC;
    if (access[0] == 'r')
        flags |= update ? O_RDWR : O_RDONLY;
    else
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | (access[0] == 'a' ? O_APPEND : O_TRUNC);
    const int fd = ::open(name, flags, 0666);
    if (fd < 0)
        return nullptr;
    return reinterpret_cast<SAFile>(new BufferedDbfFile(fd));
}

SAOffset bufferedRead(void *p, SAOffset size, SAOffset count, SAFile f)
{
    return size == 0 ? 0 : file(f)->read(static_cast<char *>(p), size * count) / size;
}

SAOffset bufferedWrite(void *p, SAOffset size, SAOffset count, SAFile f)
{
    return size == 0 ? 0 : file(f)->write(static_cast<const char *>(p), size * count) / size;
}

SAOffset bufferedSeek(SAFile f, SAOffset offset, int whence) { return file(f)->seek(offset, whence) ? 0 : SAOffset(-1); }

SAOffset bufferedTell(SAFile f) { return file(f)->tell(); }

int bufferedFlush(SAFile f) { return file(f)->flush() ? 0 : EOF; }

int bufferedClose(SAFile f)
{
    BufferedDbfFile *b = file(f);
    const bool ok = b->close();
    delete b;
    return ok ? 0 : EOF;
}

SAHooks *bufferedHooks()
{
    static SAHooks hooks = [] {
        SAHooks h;
        SASetupDefaultHooks(&h);
        h.FOpen = bufferedOpen;
        h.FRead = bufferedRead;
        h.FWrite = bufferedWrite;
        h.FSeek = bufferedSeek;
        h.FTell = bufferedTell;
        h.FFlush = bufferedFlush;
        h.FClose = bufferedClose;
        return h;
    }();
    return &hooks;
}

} // namespace

DBFHandle CreateBufferedDbf(const QString &path, const char *ldid)
{
    return DBFCreateLL(QFile::encodeName(path).constData(), ldid, bufferedHooks());
}

bool CloseBufferedDbf(DBFHandle h)
{
    if (!h)
        return false;
    bool ok = false;
    file(h->fp)->reportTo(&ok);
    DBFClose(h);
    return ok;
}

bool AddDbfFields(DBFHandle h, std::initializer_list<DbfColumn> fields)
{
    int index = 0;
    for (const DbfColumn &f : fields) {
        if (DBFAddField(h, f.name, f.type, f.width, f.decimals) != index)
            return false;
        ++index;
    }
    return true;
}

Status WriteDbfFile(const QString &path, const std::function<bool(DBFHandle)> &fill)
{
    const QFileInfo target(path);
    const QString temp =
        target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() + QStringLiteral(".part.dbf");
    QFile::remove(temp);
    DBFHandle h = CreateBufferedDbf(temp, "LDID/0");
    if (!h)
        return dbfError(QStringLiteral("Не удалось создать файл %1").arg(path));
    const QDate today = QDate::currentDate();
    DBFSetLastModifiedDate(h, today.year() - 1900, today.month(), today.day());
    const bool filled = fill(h);
    const bool written = CloseBufferedDbf(h);
    if (!filled || !written) {
        QFile::remove(temp);
        return dbfError(QStringLiteral("Ошибка записи файла %1").arg(path));
    }
    // rename replaces the old file in one step: there is never a moment without one
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        return dbfError(QStringLiteral("Не удалось создать файл %1").arg(path));
    }
    return {};
}

namespace {

// The header's record count against what the file holds: a count larger than
// the file (a cut-off copy, or a forged header) would have every reader loop
// over records that are not there and read them as blanks. Reads the open file
// fd by position, so the stream over it still starts at its first byte.
Status checkDbfRecords(const QString &path, int fd)
{
    struct stat st {};
    uint8_t p[12] = {};
    if (::fstat(fd, &st) != 0 || ::pread(fd, p, sizeof p, 0) != ssize_t(sizeof p) ||
        getLE16(p + 10) == 0 || getLE16(p + 8) < 32 || getLE16(p + 8) > st.st_size)
        return dbfError(QStringLiteral("Файл %1 не является таблицей dBase").arg(path));
    const qint64 size = st.st_size;
    const qint64 records = getLE32(p + 4);
    const qint64 headerLength = getLE16(p + 8), recordLength = getLE16(p + 10);
    const qint64 whole = (size - headerLength) / recordLength;
    if (records <= whole)
        return {};
    // Records are counted from 1, as the user sees them. The byte after the
    // last record may be the end-of-file mark.
    qint64 tail = (size - headerLength) % recordLength;
    char last = 0;
    if (tail == 1 && ::pread(fd, &last, 1, off_t(size - 1)) == 1 && last == '\x1a')
        tail = 0;
    if (tail != 0)
        return dbfError(QStringLiteral("Файл %1 повреждён: запись %2 из %3 обрезана").arg(path).arg(whole + 1).arg(records));
    return dbfError(QStringLiteral("Файл %1 повреждён: записи с %2 по %3 отсутствуют").arg(path).arg(whole + 1).arg(records));
}

// shapelib opens a table by a name it makes itself: the given name with its
// extension replaced by ".dbf" (then ".DBF"), and a code-page sidecar of the
// same base name (".cpg", ".CPG"). The reader hands it the stream of the file
// the user chose instead: the table's first open gets that stream, every other
// name shapelib asks for (another spelling of the table, the sidecar) is not
// there. The text's code page is the program's own (CP866), so no sidecar is
// wanted.
thread_local FILE *t_chosenTable = nullptr;

bool isTableName(const char *name)
{
    const size_t n = std::strlen(name);
    return n >= 4 && (std::strcmp(name + n - 4, ".dbf") == 0 || std::strcmp(name + n - 4, ".DBF") == 0);
}

SAFile chosenOpen(const char *name, const char *access)
{
    if (access[0] != 'r' || std::strchr(access, '+') || !isTableName(name) || !t_chosenTable) {
        errno = ENOENT;
        return nullptr;
    }
    FILE *f = std::exchange(t_chosenTable, nullptr);
    return reinterpret_cast<SAFile>(f);
}

SAHooks *chosenFileHooks()
{
    static SAHooks hooks = [] {
        SAHooks h;
        SASetupDefaultHooks(&h);
        h.FOpen = chosenOpen;
        return h;
    }();
    return &hooks;
}

} // namespace

Result<DbfTable> OpenDbfFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    FILE *f = std::fopen(name.constData(), "rbe");
    if (!f)
        return dbfError(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, qt_error_string(errno)));
    if (auto st = checkDbfRecords(path, ::fileno(f)); !st) {
        std::fclose(f);
        return st.error();
    }
    t_chosenTable = f;
    DBFHandle h = DBFOpenLL(name.constData(), "rb", chosenFileHooks());
    if (FILE *unused = std::exchange(t_chosenTable, nullptr))
        std::fclose(unused); // shapelib refused the name before it asked for the table
    if (!h)
        return dbfError(QStringLiteral("Не удалось открыть файл %1").arg(path));
    return DbfTable(h);
}

QString DbfFieldName(DBFHandle h, int field)
{
    char name[12] = {};
    int width = 0, decimals = 0;
    DBFGetFieldInfo(h, field, name, &width, &decimals);
    return QString::fromLatin1(name).trimmed().toUpper();
}

QString DbfText(DBFHandle h, int record, int field)
{
    return fromCp866(QByteArray(DBFReadStringAttribute(h, record, field))).trimmed();
}

double DbfNumber(DBFHandle h, int record, int field)
{
    return DBFIsAttributeNULL(h, record, field) ? 0.0 : DBFReadDoubleAttribute(h, record, field);
}

} // namespace platform
