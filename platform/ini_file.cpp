/*
 * Keeps a settings file in memory as its list of lines, so comments, blank lines and untouched
 * entries are written back as they were read. reload() reads the file as CP1251 and sorts each
 * line into a section header, a name=value entry or other text. Lookups find a section and then a
 * key among the lines up to the next header, comparing names without regard to case and taking the
 * first match. Writers change the list and call changed(), which marks it dirty and writes at once
 * only when m_autoFlush is set; otherwise updateFile() saves it, with CRLF line ends, as CP1251.
 */
#include "platform/ini_file.h"

#include "platform/codepage.h"
#include "platform/whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Files are read up to 16 MiB; anything beyond is not loaded.
constexpr qint64 kMaxIniSize = 16 * 1024 * 1024;

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Strips one pair of matching outer quotes, so 'a b' and "a b" both read as a b; a lone quote
// character is left as is.
QString unquote(const QString &v)
{
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName))
{
    reload();
}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_fileName);
}

void IniFile::reload()
{
    // Unsaved changes are dropped; a file that cannot be opened, or is not a regular file, leaves
    // an empty list.
    m_lines.clear();
    m_dirty = false;
    // only a regular file is read, and nothing at the name can hold the
    // reader: a FIFO there is opened without waiting for a writer and left
    const int fd = ::open(QFile::encodeName(m_fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    QFile f;
    // Once f owns fd with AutoCloseHandle it closes it; only the failing branch closes fd here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    // read what the file holds (up to the cap): reading by the cap alone sets
    // aside the whole cap for every settings file read
    QByteArray raw = f.read(std::min(f.size(), kMaxIniSize));
    const QString text = decode(raw, CodePage::Cp1251);
    // Splitting at '\n' and chopping '\r' reads CRLF and LF files alike.
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString l = lines[i];
        if (l.endsWith('\r'))
            l.chop(1);
        if (i == lines.size() - 1 && l.isEmpty())
            break; // the newline that ends the last line
        Line line;
        line.text = l;
        const QString t = l.trimmed();
        // A header is a trimmed line starting with '[' that has a ']'; its name is the trimmed
        // text up to the first ']', and anything after it is dropped on write.
        if (t.startsWith('[') && t.contains(']')) {
            line.kind = Line::Section;
            line.name = t.mid(1, t.indexOf(']') - 1).trimmed();
        } else if (!t.startsWith(';') && t.contains('=')) {
            const int eq = t.indexOf('=');
            line.kind = Line::Entry;
            line.name = t.left(eq).trimmed();
            line.value = t.mid(eq + 1).trimmed();
        }
        m_lines.push_back(std::move(line));
    }
}

int IniFile::findSection(const QString &section) const
{
    // The first match wins, so a second section of the same name is never found by the lookups.
    for (int i = 0; i < int(m_lines.size()); ++i)
        if (m_lines[size_t(i)].kind == Line::Section && sameName(m_lines[size_t(i)].name, section))
            return i;
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const
{
    int i = sectionLine + 1;
    while (i < int(m_lines.size()) && m_lines[size_t(i)].kind != Line::Section)
        ++i;
    return i;
}

int IniFile::findKey(int sectionLine, const QString &key) const
{
    // Entries above the first header belong to no section and are never found by key, though they
    // are kept on write.
    if (sectionLine < 0)
        return -1;
    const int end = sectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i)
        if (m_lines[size_t(i)].kind == Line::Entry && sameName(m_lines[size_t(i)].name, key))
            return i;
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int k = findKey(findSection(section), key);
    // Values are unquoted on read; writeString stores them without adding quotes.
    return k < 0 ? def : unquote(m_lines[size_t(k)].value);
}

// Accepts a sign, then decimal digits or hex after '$' or "0x"; decimal must fit a signed 32-bit
// int, hex up to 0xFFFFFFFF wraps into int, so "$FFFFFFFF" reads as -1.
bool IniFile::parseInteger(const QString &text, int *out)
{
    QString t = text.trimmed();
    bool neg = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        neg = t.startsWith('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith('$')) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith("0x", Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return false;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    const qlonglong s = neg ? -v : v;
    if (base == 10 && (s < INT32_MIN || s > INT32_MAX))
        return false;
    if (base == 16 && (v > 0xFFFFFFFFLL))
        return false;
    *out = base == 16 ? int(uint32_t(s)) : int(s);
    return true;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    int v = 0;
    // A missing key gives an empty string, which parseInteger rejects, so def is returned as for
    // any non-integer text.
    return parseInteger(readString(section, key), &v) ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Any non-zero integer is true; text such as "true" is no integer and gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(const QString &section, const QString &key, double def) const
{
    QString t = readString(section, key).trimmed();
    // A ',' is read as the decimal point, so "1,5" gives 1.5.
    t.replace(',', '.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : def;
}

Status IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    int s = findSection(section);
    // A missing section is appended as a header at the end of the list.
    if (s < 0) {
        Line sec;
        sec.kind = Line::Section;
        sec.name = section;
        m_lines.push_back(sec);
        s = int(m_lines.size()) - 1;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        // Compared with the stored raw value; an equal value leaves the list clean and nothing is
        // written.
        if (m_lines[size_t(k)].value == value)
            return {};
        m_lines[size_t(k)].value = value;
        // Clearing text makes updateFile rebuild the line as name=value without its old spacing.
        m_lines[size_t(k)].text.clear();
    } else {
        // after the last non-blank line of the section
        int pos = sectionEnd(s);
        // Steps back over trailing blank lines so the entry goes above the blanks before the next
        // header: with entries at 1 and 2, a blank at 3 and the next header at 4, it is inserted
        // at 3.
        while (pos - 1 > s && m_lines[size_t(pos - 1)].kind == Line::Other && m_lines[size_t(pos - 1)].text.trimmed().isEmpty())
            --pos;
        Line e;
        e.kind = Line::Entry;
        e.name = key;
        e.value = value;
        m_lines.insert(m_lines.begin() + pos, e);
    }
    return changed();
}

Status IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

Status IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return findKey(findSection(section), key) >= 0;
}

QStringList IniFile::readSections() const
{
    QStringList r;
    for (const Line &l : m_lines)
        if (l.kind == Line::Section)
            r << l.name;
    return r;
}

QStringList IniFile::entriesOf(const QString &section, QString (*text)(const Line &)) const
{
    QStringList r;
    const int s = findSection(section);
    if (s < 0)
        return r;
    for (int i = s + 1; i < sectionEnd(s); ++i)
        if (m_lines[size_t(i)].kind == Line::Entry)
            r << text(m_lines[size_t(i)]);
    return r;
}

QStringList IniFile::readSection(const QString &section) const
{
    return entriesOf(section, [](const Line &l) { return l.name; });
}

QStringList IniFile::readSectionValues(const QString &section) const
{
    // Values as stored, quotes included.
    return entriesOf(section, [](const Line &l) { return l.name + '=' + l.value; });
}

Status IniFile::eraseSection(const QString &section)
{
    const int s = findSection(section);
    if (s < 0)
        return {};
    // Removes the header and every line up to the next header, comments and blank lines too.
    m_lines.erase(m_lines.begin() + s, m_lines.begin() + sectionEnd(s));
    return changed();
}

Status IniFile::deleteKey(const QString &section, const QString &key)
{
    const int k = findKey(findSection(section), key);
    if (k < 0)
        return {};
    m_lines.erase(m_lines.begin() + k);
    return changed();
}

Status IniFile::changed()
{
    m_dirty = true;
    // Without auto-flush the change waits for an explicit updateFile().
    return m_autoFlush ? updateFile() : Status{};
}

Status IniFile::updateFile()
{
    if (!m_dirty)
        return {};
    QString text;
    for (const Line &l : m_lines) {
        switch (l.kind) {
        case Line::Section:
            // Headers are rewritten from the parsed name as [name], so other text on that line is
            // not kept.
            text += '[' + l.name + ']';
            break;
        case Line::Entry:
            text += l.text.isEmpty() ? l.name + '=' + l.value : l.text;
            break;
        case Line::Other:
            text += l.text;
            break;
        }
        text += QStringLiteral("\r\n");
    }
    const QString failure = QStringLiteral("Не удалось записать файл %1: %2");
    const QByteArray bytes = encode(text, CodePage::Cp1251);
    // m_followLinks selects writeFileWhole, otherwise writeFileReplacing; both get the same bytes,
    // the failure text and m_permissions.
    if (auto st = m_followLinks ? writeFileWhole(m_fileName, bytes, failure, m_permissions)
                                : writeFileReplacing(m_fileName, bytes, failure, m_permissions);
        !st)
        return st;
    // After a failed write m_dirty stays set, so a later updateFile() tries again.
    m_dirty = false;
    return {};
}

} // namespace platform
