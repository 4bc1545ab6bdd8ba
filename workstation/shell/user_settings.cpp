/*
 * Keeps a user's settings in one in-memory INI store (platform::IniFile with auto flush off), so
 * writes reach disk only through Save. A new store is named kUnsaved and holds nothing; Load reads
 * the file at the path SetPath gave, and Save moves the entries into a file object of that path
 * before writing. Typed reads and writes sit on top of the store: strings quoted so blanks and
 * quotes survive, binary as upper-case hex, fonts as a section of Name, Pixels or Size, Style bits
 * and a packed Color. Keys are escaped as %XX, and UserIniPath builds the per-login file path.
 */
#include "workstation/shell/user_settings.h"

#include "link/dialogs/guarded_application.h"
#include "platform/ini_file.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>

namespace workstation {

namespace {

// The name of a store not read from any file yet (a resource path: no file
// is ever opened under it).
const QString kUnsaved = QStringLiteral(":/unsaved-user-settings");

// Example: "  a" is written as "\"  a\"", and "'x'" as "\"'x'\"", so the reader's trim and quote
// stripping give back exactly "  a" and "'x'".
QString quoteIfNeeded(QString value)
{
    // line breaks would end the entry: they travel as blanks
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // the reader trims blanks and strips one pair of outer quotes: keep both
    const bool quoted = value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                              (value.front() == '\'' && value.back() == '\''));
    const bool blanks = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    if (quoted || blanks)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

// Each line is split at its first '=', so a value may contain '='; the text is copied as stored,
// already quoted, without going through quoteIfNeeded again.
void copyEntries(const platform::IniFile &from, platform::IniFile &to)
{
    for (const QString &s : from.readSections()) {
        for (const QString &line : from.readSectionValues(s)) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            (void)to.writeString(s, line.left(eq), line.mid(eq + 1));
        }
    }
}

} // namespace

// Auto flush stays off on every store this class makes, so each write stays in memory until Save.
UserSettings::UserSettings() : m_ini(std::make_unique<platform::IniFile>(kUnsaved)) { m_ini->setAutoFlush(false); }

UserSettings::UserSettings(const QString &path) : UserSettings() { SetPath(path); }

UserSettings::~UserSettings() = default;

// The entries held so far are dropped for an empty unsaved store; Load must follow to read the
// file at the new path.
void UserSettings::SetPath(const QString &path)
{
    m_path = path;
    m_ini = std::make_unique<platform::IniFile>(kUnsaved);
    m_ini->setAutoFlush(false);
}

// Replaces the store with the file's content; entries not yet saved are lost.
void UserSettings::Load()
{
    m_ini = std::make_unique<platform::IniFile>(m_path);
    m_ini->setAutoFlush(false);
}

// The names differ when the store was never loaded (kUnsaved) or was loaded before SetPath changed
// the path; erasing the file's sections first makes the saved file hold only this store's entries.
platform::Status UserSettings::Save()
{
    // A store that was filled for a path it was not loaded from is copied into
    // a file object of that path first.
    if (m_ini->fileName() != m_path) {
        auto out = std::make_unique<platform::IniFile>(m_path);
        out->setAutoFlush(false);
        for (const QString &s : out->readSections())
            (void)out->eraseSection(s);
        copyEntries(*m_ini, *out);
        m_ini = std::move(out);
    }
    // A failure to create the file is returned as its Status, and updateFile is not called.
    if (!QFile::exists(m_path)) {
        // an empty store still leaves its (empty) file
        const platform::Status created = platform::writeFileWhole(m_path, {});
        if (!created)
            return created;
    }
    return m_ini->updateFile();
}

// Clear comes first, so sections that exist only here do not survive the copy; this store keeps
// its own path.
void UserSettings::CopyFrom(const UserSettings &other)
{
    Clear();
    copyEntries(*other.m_ini, *m_ini);
}

void UserSettings::Clear()
{
    for (const QString &s : m_ini->readSections())
        (void)m_ini->eraseSection(s);
}

bool UserSettings::SectionExists(const QString &section) const { return m_ini->sectionExists(section); }

bool UserSettings::ValueExists(const QString &section, const QString &key) const
{
    return m_ini->valueExists(section, key);
}

QStringList UserSettings::ValueNames(const QString &section) const { return m_ini->readSection(section); }

QStringList UserSettings::Sections() const { return m_ini->readSections(); }

void UserSettings::EraseSection(const QString &section) { (void)m_ini->eraseSection(section); }

void UserSettings::DeleteValue(const QString &section, const QString &key) { (void)m_ini->deleteKey(section, key); }

// "True" and "False" match in any case; otherwise an integer counts, so "2" gives true, "0" false
// and "yes" gives def.
bool UserSettings::ReadBool(const QString &section, const QString &key, bool def) const
{
    const QString v = m_ini->readString(section, key).trimmed();
    if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    int n = 0;
    return platform::IniFile::parseInteger(v, &n) ? n != 0 : def;
}

int UserSettings::ReadInteger(const QString &section, const QString &key, int def) const
{
    return m_ini->readInteger(section, key, def);
}

// The existence check makes a stored empty value return an empty string rather than def.
QString UserSettings::ReadString(const QString &section, const QString &key, const QString &def) const
{
    return m_ini->valueExists(section, key) ? m_ini->readString(section, key) : def;
}

// Example: "0aff" gives two bytes 0A FF; an odd length, more than maxBytes bytes or any non-hex
// character (non-ASCII counts as 0, which fails isxdigit) returns false with out left as it was.
bool UserSettings::ReadBinary(const QString &section, const QString &key, QByteArray &out, int maxBytes) const
{
    if (!m_ini->valueExists(section, key))
        return false;
    const QString text = m_ini->readString(section, key).trimmed();
    if (text.size() % 2 != 0 || text.size() / 2 > maxBytes)
        return false;
    for (QChar c : text)
        if (!isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            return false;
    out = QByteArray::fromHex(text.toLatin1());
    return true;
}

void UserSettings::WriteBool(const QString &section, const QString &key, bool value)
{
    (void)m_ini->writeBool(section, key, value);
}

void UserSettings::WriteInteger(const QString &section, const QString &key, int value)
{
    (void)m_ini->writeInteger(section, key, value);
}

void UserSettings::WriteString(const QString &section, const QString &key, const QString &value)
{
    (void)m_ini->writeString(section, key, quoteIfNeeded(value));
}

void UserSettings::WriteBinary(const QString &section, const QString &key, const QByteArray &value)
{
    (void)m_ini->writeString(section, key, QString::fromLatin1(value.toHex().toUpper()));
}

// Pixels wins over Size, and a value out of range is ignored. Style bits are 1 bold, 2 italic, 4
// underline and 8 strike-out. Color holds red in the low byte, so 255 is pure red; a negative
// value, such as the 0xFF000008 WriteFont stores for an invalid colour, gives an invalid QColor.
bool UserSettings::ReadFont(const QString &section, QFont &font, QColor *color) const
{
    if (!m_ini->sectionExists(section))
        return false;
    const QString name = ReadString(section, QStringLiteral("Name"), font.family()).trimmed();
    if (!name.isEmpty())
        font.setFamily(name);
    const int pixels = ReadInteger(section, QStringLiteral("Pixels"), 0);
    const int size = ReadInteger(section, QStringLiteral("Size"), 0);
    if (pixels > 0 && pixels < 200)
        font.setPixelSize(pixels);
    else if (size > 0 && size < 150)
        font.setPointSize(size);
    bool ok = false;
    const uint style = ReadString(section, QStringLiteral("Style")).toUInt(&ok);
    if (ok && style < 16) {
        font.setBold(style & 1);
        font.setItalic(style & 2);
        font.setUnderline(style & 4);
        font.setStrikeOut(style & 8);
    }
    if (color && ValueExists(section, QStringLiteral("Color"))) {
        const int c = ReadInteger(section, QStringLiteral("Color"), 0);
        if (c < 0) {
            *color = QColor(); // the system's text colour
        } else {
            const auto v = std::uint32_t(c);
            *color = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
        }
    }
    return true;
}

// Only one of Pixels and Size is kept, so ReadFont never takes a stale pixel size over a new point
// size.
void UserSettings::WriteFont(const QString &section, const QFont &font, const QColor &color)
{
    WriteString(section, QStringLiteral("Name"), font.family());
    if (font.pixelSize() > 0) {
        WriteInteger(section, QStringLiteral("Pixels"), font.pixelSize());
        DeleteValue(section, QStringLiteral("Size"));
    } else {
        WriteInteger(section, QStringLiteral("Size"), font.pointSize());
        DeleteValue(section, QStringLiteral("Pixels"));
    }
    const int style = (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                      (font.strikeOut() ? 8 : 0);
    WriteInteger(section, QStringLiteral("Style"), style);
    // a colour of the system (invalid here) keeps the Windows constant
    const int stored = color.isValid() ? int(std::uint32_t(color.red()) | (std::uint32_t(color.green()) << 8) |
                                             (std::uint32_t(color.blue()) << 16))
                                       : int(0xFF000008);
    WriteInteger(section, QStringLiteral("Color"), stored);
}

// Example: "a=b" becomes "a%3Db" and " x" becomes "%20x"; '%' is escaped too, so UnescapeKey can
// tell escapes from literal text.
QString UserSettings::EscapeKey(const QString &text)
{
    QString r;
    r.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool edge = (i == 0 || i == text.size() - 1) && c.isSpace();
        if (c == '%' || c == '=' || c == '[' || c == ']' || c == ';' || c == '\r' || c == '\n' || edge)
            r += QLatin1Char('%') + QStringLiteral("%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0')).toUpper();
        else
            r += c;
    }
    return r;
}

// A '%' not followed by two hex digits, as in "%zz", is kept literally.
QString UserSettings::UnescapeKey(const QString &key)
{
    QString r;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] == QLatin1Char('%') && i + 2 < key.size()) {
            bool ok = false;
            const int code = key.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                r += QChar(code);
                i += 2;
                continue;
            }
        }
        r += key[i];
    }
    return r;
}

// value stays false unless LoggedCall runs the read; the label names the section and key being
// read.
bool ReadSettingBool(const UserSettings &store, const QString &section, const QString &key)
{
    bool value = false;
    xlink::LoggedCall(QStringLiteral("setting %1/%2").arg(section, key),
                      [&] { value = store.ReadBool(section, key, false); });
    return value;
}

// The name may hold only letters, digits, '_', '-', '.' and inner blanks, so it cannot carry a
// path separator or climb out of workDir; "ivan" gives workDir/ivan.ini, and anything else gives
// error 1.
platform::Result<QString> UserIniPath(const QString &workDir, const QString &loginName)
{
    const auto refuse = [&] {
        return platform::Error{1, QStringLiteral("Недопустимое имя пользователя: \"%1\"").arg(loginName)};
    };
    if (loginName.isEmpty() || loginName.size() > 64 || loginName.startsWith(QLatin1Char('.')) ||
        loginName.trimmed() != loginName)
        return refuse();
    for (QChar c : loginName) {
        if (c.isLetterOrNumber() || c == '_' || c == '-' || c == '.' || c == ' ')
            continue;
        return refuse();
    }
    return QDir(workDir).filePath(loginName + QStringLiteral(".ini"));
}

} // namespace workstation
