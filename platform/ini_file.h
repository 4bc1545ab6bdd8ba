#pragma once

#include "platform/result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A settings file with the semantics of the Windows private-profile functions:
// sections and keys match without regard to case, the file keeps its order and
// its comments, a changed value is written where it stands, a new key goes to
// the end of its section and a new section to the end of the file. On disk the
// text is Windows-1251 with CR LF line ends. Every change is written to disk at
// once (temporary file, then rename) unless auto-flush is turned off, in which
// case updateFile() writes it.
namespace platform {

class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString &fileName() const { return m_fileName; }
    bool exists() const;

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;
    double readFloat(const QString &section, const QString &key, double def) const;

    Status writeString(const QString &section, const QString &key, const QString &value);
    Status writeInteger(const QString &section, const QString &key, int value);
    Status writeBool(const QString &section, const QString &key, bool value);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList readSections() const;
    QStringList readSection(const QString &section) const;       // key names
    QStringList readSectionValues(const QString &section) const; // "key=value" lines
    Status eraseSection(const QString &section);
    Status deleteKey(const QString &section, const QString &key);

    void setAutoFlush(bool on) { m_autoFlush = on; }
    // Off: the file written takes the place of a symbolic link, a hard-linked
    // file or anything else standing at its name, instead of being written to
    // the file the link points at (a program whose settings file is its own).
    // On by default.
    void setFollowLinks(bool on) { m_followLinks = on; }
    // The permission bits the file written gets from its start (0600 for a
    // file holding a password); unset, it keeps the mode of the file it
    // replaces (see writeFileReplacing) or gets 0666 less the umask.
    void setPermissions(std::optional<unsigned> bits) { m_permissions = bits; }
    Status updateFile();
    // Re-reads the file from disk, dropping unwritten changes.
    void reload();

    // Parses an integer the way the settings readers do: decimal with an
    // optional sign, or hex written "$1F" / "0x1F"; false when it does not parse.
    static bool parseInteger(const QString &text, int *out);

private:
    struct Line {
        enum Kind { Other,
                    Section,
                    Entry } kind = Other;
        QString text;  // the whole line as read, for Other
        QString name;  // section name or key
        QString value; // for Entry
    };

    int findSection(const QString &section) const;
    int findKey(int sectionLine, const QString &key) const;
    int sectionEnd(int sectionLine) const;
    // One text per entry line of the section, in file order.
    QStringList entriesOf(const QString &section, QString (*text)(const Line &)) const;
    Status changed();

    QString m_fileName;
    std::vector<Line> m_lines;
    bool m_autoFlush = true;
    bool m_followLinks = true;
    std::optional<unsigned> m_permissions;
    bool m_dirty = false;
};

} // namespace platform
