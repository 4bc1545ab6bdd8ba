/*
 * A folder unique to the test under the system's temporary path, removed with its contents when
 * the object goes, with helpers that name, write and read files inside it.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A temporary folder that a test owns, removed with it.
class TempDir {
public:
    TempDir() : m_dir(QDir::tempPath() + "/tarvo-test-XXXXXX") {}
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Replaces the file's content and returns its path even when the file could not be opened, as
    // for a name whose subfolder does not exist yet.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString p = file(name);
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return p;
    }
    // Empty both for an empty file and for one that could not be opened.
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
