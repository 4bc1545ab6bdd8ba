/*
 * Unpacks one expected file from a zip archive into a folder with libzip. UnzipToFolder takes the
 * entry name from the archive's file name and hands over to UnzipEntryToFolder. That function
 * checks the name, opens the archive read-only, lets findEntry vet every entry's path and pick the
 * single match, then reads the entry into memory under the size cap and writes it into folder.
 * Each failure returns false and, through fail, leaves its reason in why.
 */
#include "link/pki/WinZip.h"

#include "platform/whole_file.h"

#include <QDir>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace xlink {

namespace {

// Stores text in why when the caller asked for a reason and returns false, so an error path can
// end in a single return.
bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// An entry name that would write outside the destination if it were followed.
bool climbsOut(const QString &name)
{
    // Empty names, absolute paths, backslashes and colons all count as escaping, so Windows
    // separators and drive prefixes are refused too.
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(':'))
        return true;
    const auto parts = name.split('/');
    // Any ".." segment refuses the name: "a/../b" climbs out, while "a/..b" does not, since its
    // segment is "..b".
    for (const QString &p : parts)
        if (p == QLatin1String(".."))
            return true;
    return false;
}

struct ZipCloser {
    // zip_discard closes the archive without writing anything back; here the archive is only ever
    // opened read-only.
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// The index of the one entry named entry (case aside); -1 with the reason when
// the archive is empty or broken, holds an entry that climbs out, or holds
// entry not once.
zip_int64_t findEntry(zip_t *z, const QString &entry, QString *why)
{
    auto refuse = [why](const QString &text) {
        fail(why, text);
        return zip_int64_t(-1);
    };
    const zip_int64_t count = zip_get_num_entries(z, 0);
    if (count <= 0)
        return refuse(QStringLiteral("архив пуст"));
    zip_int64_t found = -1;
    // Every entry is checked, not just those up to the match. One escaping name anywhere refuses
    // the whole archive, and a second case-insensitive match of entry is caught.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            return refuse(QStringLiteral("архив повреждён: %1").arg(QString::fromUtf8(zip_strerror(z))));
        const QString n = QString::fromUtf8(raw);
        if (climbsOut(n))
            return refuse(QStringLiteral("архив отклонён: запись с недопустимым путём \"%1\"").arg(n));
        if (n.compare(entry, Qt::CaseInsensitive) == 0) {
            if (found >= 0)
                return refuse(QStringLiteral("архив отклонён: запись \"%1\" повторяется").arg(entry));
            found = i;
        }
    }
    return found < 0 ? refuse(QStringLiteral("в архиве нет файла \"%1\"").arg(entry)) : found;
}

} // namespace

bool IsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Accepts only ASCII letters, digits, '.', '_' and '-', so no separator, drive colon, blank or
    // non-ASCII character can occur: "crl.zip" passes, "a b" fails.
    for (QChar c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool UnzipToFolder(const QString &archive, const QString &folder, QString *why)
{
    const QString name = QFileInfo(archive).fileName();
    if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return fail(why, QStringLiteral("имя архива не оканчивается на .zip: \"%1\"").arg(name));
    // The entry is the file name minus its last four characters: "/tmp/list.crl.zip" gives
    // "list.crl", and "LIST.ZIP" gives "LIST".
    return UnzipEntryToFolder(archive, name.left(name.size() - 4), folder, why);
}

bool UnzipEntryToFolder(const QString &archive, const QString &entry, const QString &folder, QString *why)
{
    // The entry name becomes the output file name, so it is checked before the archive is touched.
    if (!IsPlainFileName(entry))
        return fail(why, QStringLiteral("недопустимое имя файла в архиве: \"%1\"").arg(entry));

    int err = 0;
    // On an open failure only the numeric err is set; it is turned into text through a temporary
    // zip_error_t.
    std::unique_ptr<zip_t, ZipCloser> z(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const QString text = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return fail(why, QStringLiteral("архив не открыт: %1").arg(text));
    }

    const zip_int64_t found = findEntry(z.get(), entry, why);
    if (found < 0)
        return false;

    zip_stat_t st;
    zip_stat_init(&st);
    // The declared uncompressed size is required, since it bounds both the cap check and the read
    // loop.
    if (zip_stat_index(z.get(), zip_uint64_t(found), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(why, QStringLiteral("архив повреждён: %1").arg(QString::fromUtf8(zip_strerror(z.get()))));
    if (st.size > zip_uint64_t(kMaxUnzippedSize))
        return fail(why, QStringLiteral("файл \"%1\" больше допустимого размера").arg(entry));

    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z.get(), zip_uint64_t(found), 0));
    if (!in)
        return fail(why, QStringLiteral("файл \"%1\" не читается: %2").arg(entry, QString::fromUtf8(zip_strerror(z.get()))));

    // The entry is read whole (its size is capped above), then written whole.
    QByteArray data;
    data.reserve(qsizetype(st.size));
    char buf[16384];
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
        if (n < 0)
            return fail(why, QStringLiteral("файл \"%1\" повреждён: %2").arg(entry, QString::fromUtf8(zip_file_strerror(in.get()))));
        if (n == 0)
            break;
        // Data beyond the declared size stops the read, so an entry that understates its size
        // still cannot grow past the cap.
        if (zip_uint64_t(data.size()) + zip_uint64_t(n) > st.size)
            return fail(why, QStringLiteral("файл \"%1\" не записан").arg(entry));
        data.append(buf, qsizetype(n));
    }
    // A short read is refused as well. The folder is created and the file written only once the
    // whole entry is in memory, so a broken archive leaves no partial file.
    if (zip_uint64_t(data.size()) != st.size)
        return fail(why, QStringLiteral("файл \"%1\" повреждён").arg(entry));

    if (!QDir().mkpath(folder))
        return fail(why, QStringLiteral("каталог не создан: \"%1\"").arg(folder));
    if (auto written = platform::writeFileWholeUnforced(QDir(folder).filePath(entry), data, QStringLiteral("файл \"%1\" не записан: %2"));
        !written)
        return fail(why, written.error().text);
    return true;
}

} // namespace xlink
