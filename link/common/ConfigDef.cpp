#include "link/common/ConfigDef.h"

#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <memory>

namespace xlink {

namespace {
Q_LOGGING_CATEGORY(lcConfig, "tarvo.config")

const QString kServices = QStringLiteral("Services");
const QString kHosts = QStringLiteral("Hosts");
const QString kCryptoGate = QStringLiteral("CryptoGate");

std::uint16_t port(int value)
{
    return std::uint16_t(value & 0xFFFF); // a port above 65535 keeps its low 16 bits
}

bool stop(const QString &message)
{
    platform::showWarning(message);
    platform::requestStartupAbort();
    return false;
}

QString configError(const QString &name, const QString &what)
{
    return QStringLiteral("Ошибка в файле конфигурации %1: %2").arg(name, what);
}

// Owned here and dropped with the application object (or by ResetConfig).
std::unique_ptr<platform::SingleInstance> g_guard;
QString g_guardFolder;
} // namespace

const char *const kDefaultVerbaKey = "725364819273";
const char *const kSingleInstanceName = "!!! Торговая система ДОРН - v.11.1 &&& Торговая система ДОРН - v.11.1 !!!";

std::uint16_t ConfigTCPPort = 0;
std::uint16_t ConfigSQLPort = 0;
std::uint16_t ConfigRPTPort = 0;
QStringList ConfigGateList;
QString ConfigFirstGate;
QString ConfigIniName;

std::uint8_t CryptoGateType = 0;
std::uint16_t CryptoGateTCPPort = 0;
std::uint16_t CryptoGateSQLPort = 0;
std::uint16_t CryptoGateRPTPort = 0;
QString CryptoGateKey;
QString CryptoGateVerbaKey;
std::int32_t CryptoGateLogLevel = 0;
QString CryptoGateLogDir;
std::int32_t CryptoGateMTU = 0;

QString LoginUserName;
QString LoginDigest;
QString LoginCertSerial;
QString CryptoGateKeyText;

bool ReadConfigFile(const QString &BaseName, ConfigReader reader)
{
    return ReadConfigFileIn(QDir::currentPath(), BaseName, reader);
}

bool ReadConfigFileIn(const QString &folder, const QString &BaseName, ConfigReader reader)
{
    const QString name = QDir(folder).absoluteFilePath(BaseName + QStringLiteral(".ini"));
    if (!QFileInfo(name).isFile())
        return stop(QStringLiteral("Не найден файл конфигурации %1").arg(name));
    ConfigIniName = name;
    platform::IniFile ini(name);

    ConfigTCPPort = port(ini.readInteger(kServices, QStringLiteral("TCPPort"), 0));
    if (ConfigTCPPort == 0)
        return stop(configError(name, QStringLiteral("Секция Services/TCPPort")));

    // read once per run: a second read starts the list afresh
    ConfigGateList.clear();
    ConfigGateList << ini.readString(kHosts, QStringLiteral("Gate00"), QStringLiteral("-"));
    if (ConfigGateList.first().isEmpty() || ConfigGateList.first().startsWith('-'))
        return stop(configError(name, QStringLiteral("Секция Hosts/Gate00")));
    ConfigFirstGate = ConfigGateList.first().trimmed();
    for (const char *key : {"Gate01", "Gate02", "Gate03"})
        ConfigGateList << ini.readString(kHosts, QString::fromLatin1(key), QStringLiteral("-"));

    ConfigSQLPort = port(ini.readInteger(kServices, QStringLiteral("SQLPort"), 0));
    if (ConfigSQLPort == 0)
        return stop(configError(name, QStringLiteral("Секция Services/SQLPort")));

    if (reader == ConfigReader::Reports) {
        ConfigRPTPort = port(ini.readInteger(kServices, QStringLiteral("RPTPort"), 0));
        if (ConfigRPTPort == 0) {
            ConfigRPTPort = kDefaultRPTPort;
            const platform::Status written = ini.writeInteger(kServices, QStringLiteral("RPTPort"), kDefaultRPTPort);
            if (!written)
                qCWarning(lcConfig) << "cannot write RPTPort to" << name << ":" << written.error().text;
        }
        if (!(ConfigSQLPort < ConfigRPTPort))
            return stop(configError(name, QStringLiteral("Секция Services/RPTPort. Проверьте значения SQLPORT/RPTPPORT")));
    }

    CryptoGateType = std::uint8_t(ini.readInteger(kCryptoGate, QStringLiteral("Type"), 0) & 0xFF);
    CryptoGateTCPPort = port(ini.readInteger(kCryptoGate, QStringLiteral("TCPPort"), 0));
    if (CryptoGateTCPPort == 0)
        CryptoGateTCPPort = port(ini.readInteger(kServices, QStringLiteral("TCPPort"), 0));
    CryptoGateSQLPort = port(ini.readInteger(kCryptoGate, QStringLiteral("SQLPort"), ConfigSQLPort));
    if (CryptoGateSQLPort == 0)
        qCWarning(lcConfig) << "[CryptoGate] SQLPort is 0 in" << name << ": the SQL relay will connect to port 0";
    if (reader == ConfigReader::Reports)
        CryptoGateRPTPort = port(ini.readInteger(kCryptoGate, QStringLiteral("RPTPort"), ConfigRPTPort));
    CryptoGateKey = ini.readString(kCryptoGate, QStringLiteral("Key"), QString());
    CryptoGateVerbaKey = ini.readString(kCryptoGate, QStringLiteral("TarvoVerbaKey"), QString::fromLatin1(kDefaultVerbaKey));
    CryptoGateLogLevel = ini.readInteger(kCryptoGate, QStringLiteral("LogLevel"), 0);
    CryptoGateLogDir = ini.readString(kCryptoGate, QStringLiteral("LogFilesDir"), QString());
    CryptoGateMTU = ini.readInteger(kCryptoGate, QStringLiteral("MTU"), 0);
    return true;
}

platform::Status WriteCryptoGateConfig(const QString &IniFileName)
{
    platform::IniFile ini(IniFileName);
    ini.setAutoFlush(false);
    platform::Status st = ini.writeInteger(kCryptoGate, QStringLiteral("Type"), CryptoGateType);
    if (!st)
        return st;
    const qsizetype sn = CryptoGateKey.indexOf(QStringLiteral("(SN"));
    st = ini.writeString(kCryptoGate, QStringLiteral("Key"), sn >= 0 ? CryptoGateKey.left(sn).trimmed() : CryptoGateKey);
    if (!st)
        return st;
    return ini.updateFile();
}

bool CheckSingleInstance(bool StopIfRunning)
{
    if (!g_guard) {
        g_guard = std::make_unique<platform::SingleInstance>(QString::fromUtf8(kSingleInstanceName), g_guardFolder);
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, app, [] { g_guard.reset(); });
    }
    const bool another = g_guard->anotherRunning();
    if (another && StopIfRunning) {
        if (!g_guard->bringRunningToFront())
            platform::showWarning(QStringLiteral("Программа уже запущена !"));
        platform::requestStartupAbort();
    }
    return another;
}

bool StopIfRunningFor(const QStringList &arguments)
{
    return arguments.value(0) != QStringLiteral("ALLOW_MULTIPLY_START");
}

platform::SingleInstance *SingleInstanceGuard()
{
    return g_guard.get();
}

void SetSingleInstanceFolder(const QString &folder)
{
    g_guardFolder = folder;
}

void ResetConfig()
{
    ConfigTCPPort = ConfigSQLPort = ConfigRPTPort = 0;
    ConfigGateList.clear();
    ConfigFirstGate.clear();
    ConfigIniName.clear();
    CryptoGateType = 0;
    CryptoGateTCPPort = CryptoGateSQLPort = CryptoGateRPTPort = 0;
    CryptoGateKey.clear();
    CryptoGateVerbaKey.clear();
    CryptoGateLogLevel = 0;
    CryptoGateLogDir.clear();
    CryptoGateMTU = 0;
    LoginUserName.clear();
    LoginDigest.clear();
    LoginCertSerial.clear();
    CryptoGateKeyText.clear();
    g_guard.reset();
    g_guardFolder.clear();
}

} // namespace xlink
