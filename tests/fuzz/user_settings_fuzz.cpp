// The user's settings file is outside input (hand-edited, damaged, written by
// another program): its values must read as the defaults or as values that
// write back the same, never crash.
#include "workstation/shell/cell_style.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("u.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    workstation::UserSettings s(path);
    s.Load();
    for (const QString &section : s.Sections()) {
        for (const QString &key : s.ValueNames(section)) {
            (void)s.ReadBool(section, key, false);
            (void)s.ReadInteger(section, key, 0);
            const QString raw = workstation::UserSettings::UnescapeKey(key);
            if (workstation::UserSettings::UnescapeKey(workstation::UserSettings::EscapeKey(raw)) != raw)
                std::abort();
            QByteArray bytes;
            if (s.ReadBinary(section, key, bytes)) {
                workstation::CellStyle style;
                if (workstation::DecodeCellStyle(bytes, style) != (bytes.size() == 84))
                    std::abort();
                if (bytes.size() == 84) {
                    // what was read writes back and reads as the same style
                    workstation::CellStyle again;
                    if (!workstation::DecodeCellStyle(workstation::EncodeCellStyle(style), again) ||
                        !(again.CellBkColor == style.CellBkColor && again.TextColor == style.TextColor &&
                          again.FontSize == style.FontSize && again.RowHeight == style.RowHeight &&
                          again.FontStyles == style.FontStyles))
                        std::abort();
                }
            }
            const QString text = s.ReadString(section, key);
            for (int sections : {1, 4, 12}) {
                const auto order = workstation::ParseSectionOrder(text, sections);
                if (!order)
                    continue;
                std::vector<bool> seen(size_t(sections), false);
                for (const auto &e : *order) {
                    if (e.Section < 0 || e.Section >= sections || seen[size_t(e.Section)])
                        std::abort();
                    seen[size_t(e.Section)] = true;
                }
            }
        }
    }
    return 0;
}
