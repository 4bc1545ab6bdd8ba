// The sidecar freshen keeps beside a download in the update folder: whatever
// it holds (it may be left by another program, cut off, or tampered with),
// reading it is no fault, and the values the engine sets before a download are
// the ones it reads back after writing the sidecar again, so a download is
// resumed only for the listed file it belongs to.
#include "fuzz_file.h"

#include "update/freshen_engine.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzfile::write(QStringLiteral("file.exe.cfg"), data, size);
    QStringList lines = freshen::ReadSidecar(path);
    if (qint64(size) > freshen::kMaxSidecarSize && !lines.isEmpty())
        std::abort();
    for (const QString &name : {QStringLiteral("Version"), QStringLiteral("DateTime"), QStringLiteral("CRC")})
        (void)freshen::SidecarValue(lines, name);

    const QString version = QStringLiteral("5.2.0.17"), date = QStringLiteral("14.12.2026 10:30:00"), crc = QStringLiteral("-1234567");
    freshen::SetSidecarValue(lines, QStringLiteral("Version"), version);
    freshen::SetSidecarValue(lines, QStringLiteral("DateTime"), date);
    freshen::SetSidecarValue(lines, QStringLiteral("CRC"), crc);
    if (!freshen::WriteSidecar(path, lines))
        std::abort();
    const QStringList back = freshen::ReadSidecar(path);
    // a sidecar grown past the cap reads as none: the download starts over
    if (QFileInfo(path).size() > freshen::kMaxSidecarSize) {
        if (!back.isEmpty())
            std::abort();
        return 0;
    }
    if (back != lines || freshen::SidecarValue(back, QStringLiteral("Version")) != version ||
        freshen::SidecarValue(back, QStringLiteral("DateTime")) != date || freshen::SidecarValue(back, QStringLiteral("CRC")) != crc)
        std::abort();
    return 0;
}
