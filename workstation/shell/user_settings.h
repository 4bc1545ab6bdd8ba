#pragma once

// The user's settings store <login>.ini: sections whose names are paths with
// "\" between their levels, holding Boolean, integer, text, binary and font
// values in the order they were written. It stands on our IniFile (section
// and key order kept, Windows-1251, CR LF); binary values are written as hex
// digits, fonts as a few readable keys of their own section. Nothing goes to
// disk until Save, which writes the whole file at once (temporary file, then
// rename). A damaged or foreign file loads what it can: a value that does not
// parse reads as the default.

#include "platform/result.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {
class IniFile;
}

namespace workstation {

class UserSettings {
public:
    UserSettings();
    explicit UserSettings(const QString &path);
    ~UserSettings();
    UserSettings(const UserSettings &) = delete;
    UserSettings &operator=(const UserSettings &) = delete;

    const QString &Path() const { return m_path; }
    // Points the store at another file; its contents are read by Load.
    void SetPath(const QString &path);
    // Reads the file; a missing or unreadable file gives an empty store.
    void Load();
    // Writes the whole store to its file.
    platform::Status Save();
    // Empties the store (in memory; Save empties the file).
    void Clear();
    // Replaces this store's contents by a copy of another's (its path stays).
    void CopyFrom(const UserSettings &other);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // Value names of a section in file order.
    QStringList ValueNames(const QString &section) const;
    QStringList Sections() const;
    void EraseSection(const QString &section);
    void DeleteValue(const QString &section, const QString &key);

    bool ReadBool(const QString &section, const QString &key, bool def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;
    QString ReadString(const QString &section, const QString &key, const QString &def = {}) const;
    // At most maxBytes; a value that is not hex digits reads as missing.
    bool ReadBinary(const QString &section, const QString &key, QByteArray &out, int maxBytes = 65535) const;

    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteBinary(const QString &section, const QString &key, const QByteArray &value);

    // A font and its colour as the keys "Name", "Size", "Pixels", "Style" and
    // "Color" of a section of their own. False (font untouched) when the
    // section has no font.
    bool ReadFont(const QString &section, QFont &font, QColor *color = nullptr) const;
    void WriteFont(const QString &section, const QFont &font, const QColor &color);

    // A key named after free text (a group row's caption): "%", "=", "[",
    // "]", ";" and outer blanks are escaped so that any text is a key.
    static QString EscapeKey(const QString &text);
    static QString UnescapeKey(const QString &key);

private:
    QString m_path;
    std::unique_ptr<platform::IniFile> m_ini;
};

// Reads a Boolean of the store, false on any error or when it is missing.
bool ReadSettingBool(const UserSettings &store, const QString &section, const QString &key);

// The path of the user's settings file: the working folder and the log-in name
// followed by ".ini". The name must be a plain file name (letters, digits,
// "_", "-", "." and blanks, no leading dot, at most 64 characters): a name
// that would reach outside the working folder is refused.
platform::Result<QString> UserIniPath(const QString &workDir, const QString &loginName);

} // namespace workstation
