#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <initializer_list>

#include <sys/xattr.h>

namespace testsupport {

// An access ACL as the kernel keeps it (system.posix_acl_access): a version,
// then each entry's tag, permissions and user or group.
inline QByteArray aclValue(std::initializer_list<std::array<quint32, 3>> entries)
{
    QByteArray v;
    auto put = [&v](quint32 x, int bytes) {
        for (int i = 0; i < bytes; ++i)
            v += char((x >> (8 * i)) & 0xff);
    };
    put(2, 4);
    for (const auto &e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return v;
}

// The access ACL of the file at path (a link there is not followed); empty
// when it has none.
inline QByteArray aclAt(const QString &path)
{
    char buf[1024];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

} // namespace testsupport
