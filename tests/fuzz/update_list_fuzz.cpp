// Feeds arbitrary bytes to the updater's list parser, as a hostile update
// server could send them. A list that parses holds only files of its own
// groups, each with a relative path without ".." parts, and a status, and no
// path beside the same path with ".cfg" appended (the sidecar of its download).
#include "update/UpdateList.h"

#include <QByteArray>
#include <QDir>
#include <QSet>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    // an installation folder that does not exist: every file is missing
    auto list = freshen::ParseUpdateList(body, QDir::tempPath() + QStringLiteral("/tarvo-fuzz-no-such-folder"));
    if (!list) {
        if (!list.error().text.startsWith(QStringLiteral("Ошибка в списке обновлений: ")))
            std::abort();
        return 0;
    }
    QSet<QString> paths;
    for (const auto &g : list.value().Groups)
        for (const auto &f : g->Files) {
            if (f->GroupId != g->Id || f->Path.isEmpty() || f->Path.startsWith('/') || f->Path.contains('\\') ||
                f->Path.split('/').contains(QStringLiteral("..")) || f->Status != freshen::fsRequired)
                std::abort();
            paths.insert(f->Path);
        }
    for (const QString &p : paths)
        if (paths.contains(p + QLatin1String(freshen::kSidecarSuffix)))
            std::abort();
    return 0;
}
