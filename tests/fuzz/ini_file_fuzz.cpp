// Settings files are outside input (hand-edited, damaged, from another
// program). Whatever the file holds, every section and key reads, and a value
// written reads back as written after the file is written and read again.
#include "fuzz_file.h"

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzfile::write(QStringLiteral("settings.ini"), data, size);
    platform::IniFile ini(path);
    int keys = 0;
    for (const QString &section : ini.readSections()) {
        (void)ini.readSectionValues(section);
        for (const QString &key : ini.readSection(section)) {
            (void)ini.readString(section, key);
            (void)ini.readInteger(section, key, 0);
            (void)ini.readFloat(section, key, 0);
            (void)ini.readBool(section, key, false);
            ++keys;
        }
        if (keys > 100000)
            break;
    }
    ini.setAutoFlush(false);
    if (!ini.writeString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("value 1")) || !ini.updateFile())
        return 0;
    ini.reload();
    if (ini.readString(QStringLiteral("Fuzz"), QStringLiteral("Key")) != QLatin1String("value 1"))
        std::abort();
    return 0;
}
