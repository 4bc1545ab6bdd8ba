// Feeds arbitrary bytes to the PKI configuration parser and the change-marker
// reader, as the web endpoint could send them. A parse that reports the
// configuration loaded must hold at least one non-blank entry in every list.
#include "link/pki/pki_update.h"

#include <QDir>
#include <QTemporaryFile>

#include <cstdlib>

namespace {

// The file the parser reads: made once per process, rewritten for every input,
// in memory where the system offers a folder for it (a disk file written and
// cut back for every input spends its time in the file system).
QFile *configFile()
{
    static QTemporaryFile file(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/pki_config_fuzz")
                                                                         : QDir::tempPath() + "/pki_config_fuzz");
    static const bool opened = file.open();
    return opened ? &file : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile *f = configFile();
    if (!f || !f->resize(0) || !f->seek(0))
        return 0;
    f->write(reinterpret_cast<const char *>(data), qint64(size));
    f->flush();
    xlink::TCertPathStoreSPREDO cfg;
    QString msg;
    const bool ok = xlink::ParsePkiConfig(f->fileName(), cfg, msg);
    if (ok != cfg.Loaded || msg.isEmpty())
        std::abort();
    if (ok) {
        for (const QStringList *l : {&cfg.RootFiles, &cfg.CrlFiles, &cfg.CertFiles, &cfg.NecessaryOids, &cfg.OneOfOids})
            if (l->isEmpty() || l->first().trimmed().isEmpty())
                std::abort();
        if (cfg.CrlMarkers.size() != cfg.CrlFiles.size() || cfg.CrlKeyIds.size() != cfg.CrlFiles.size())
            std::abort();
    }
    const QString marker = xlink::ReadChangeFile(f->fileName());
    if (!marker.startsWith('-') && !marker.startsWith(QStringLiteral("Ошибка доступа")))
        std::abort();
    return 0;
}
