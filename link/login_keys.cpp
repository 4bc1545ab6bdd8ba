#include "link/login_keys.h"

#include "platform/codepage.h"

#include <QComboBox>

namespace xlink {

namespace pc = platform::crypto;

CryptoProLoginKeys::CryptoProLoginKeys(exlink::TCryptoPro *cryptoPro) : m_cryptoPro(cryptoPro) {}

void CryptoProLoginKeys::Open() { m_cryptoPro->Open(); }

bool CryptoProLoginKeys::FillContainers(QComboBox *box, QString &msg)
{
    QString last;
    return m_cryptoPro->FillContainerList(QStringLiteral("Tcb"), last, box, QStringLiteral("Edo"), msg);
}

bool CryptoProLoginKeys::AcquireProvider(const QString &containerText, QString &msg)
{
    std::lock_guard lock(exlink::TCryptoPro::HandlesLock());
    auto ctx = pc::ProviderContext::acquire(exlink::TCryptoPro::ContainerNameOnly(containerText),
                                            pc::ProviderContext::Silent);
    if (!ctx) {
        const int code = pc::lastError();
        QString name = QStringLiteral("Неизвестная ошибка подключения к провайдеру");
        if (code == pc::kErrNotEnoughMemory)
            name = QStringLiteral("ERROR_NOT_ENOUGH_MEMORY");
        else if (code == pc::kErrInvalidParameter)
            name = QStringLiteral("ERROR_INVALID_PARAMETER");
        else if (code == pc::kErrBadKeyset)
            name = QStringLiteral("NTE_BAD_KEYSET");
        else if (code == pc::kErrProvDllNotFound)
            name = QStringLiteral("NTE_PROV_DLL_NOT_FOUND");
        msg = QStringLiteral("Функция установки провайдера. Ошибка подключения к криптопровайдеру: ") + name;
        return false;
    }
    exlink::TCryptoPro::ProviderHandle = ctx.value();
    msg = QStringLiteral("Глобальный криптопровайдер успешно подключен!");
    return true;
}

bool CryptoProLoginKeys::InstallContainerCert(const QString &, QString &msg)
{
    std::lock_guard lock(exlink::TCryptoPro::HandlesLock());
    auto &store = exlink::TCryptoPro::DornStore;
    if (!store)
        store = m_cryptoPro->OpenCertStore(exlink::kDornStoreName);
    if (!store) {
        msg = QStringLiteral("Хранилище сертификатов не определено! (\"СЭД ДОРН\")");
        return false;
    }
    const auto &prov = exlink::TCryptoPro::ProviderHandle;
    if (!prov) {
        msg = QStringLiteral("Закрытый ключ сертификата пользователя на носителе - не определен");
        return false;
    }
    auto cert = prov->certificate();
    if (!cert) {
        msg = QStringLiteral("Контекст сертификата установленного ключа - не определен!");
        return false;
    }
    const QString serial = cert.value().serialHex();
    for (const pc::Certificate &c : store->certificates()) {
        if (c.sameIssuerAndSerial(cert.value()) && c.sameContent(cert.value())) {
            msg = QStringLiteral("Сертификат с SN: \"") + serial + QStringLiteral("\" ,уже установлен в хранилище (\"") +
                  store->name() + QStringLiteral("\")");
            return true;
        }
    }
    const platform::Status added = store->addCertificate(cert.value(), pc::CertStore::Add::ReplaceExisting);
    if (!added) {
        msg = QStringLiteral("Сертификат с SN: \"") + serial + QStringLiteral("\" ,НЕ установлен в хранилище (\"") +
              store->name() + QStringLiteral("\")\r\n") + added.error().text;
        return false;
    }
    msg = QStringLiteral("Сертификат с SN: \"") + serial + QStringLiteral("\" установлен в хранилище (\"") +
          store->name() + QStringLiteral("\")");
    return true;
}

bool CryptoProLoginKeys::InitContainerCertificate(const QString &name, const QString &containerText, QString &msg)
{
    return m_cryptoPro->InitContainerCertificate(name, containerText, exlink::kDornStoreName,
                                                 exlink::TCryptoPro::DornStore, exlink::TCryptoPro::ContainerCert, msg);
}

bool CryptoProLoginKeys::GetCertData(const QString &containerText, exlink::TCertData &data, QString &msg)
{
    const pc::Certificate cert = exlink::TCryptoPro::ContainerCert;
    if (cert.isNull()) {
        msg = QStringLiteral("Внимание! Контекст сертификата не определен в функции определения параметров серт.");
        return false;
    }
    if (cert.simpleDisplayName().isEmpty()) {
        msg = QStringLiteral("Внимание! Ошибки при определении параметров сертификата");
        return false;
    }
    const QString issuer = cert.issuerText();
    data.IssuerCN = exlink::TCryptoPro::ExtractCommonName(issuer);
    data.IssuerO = exlink::TCryptoPro::ExtractOrganization(issuer);
    data.Subject = cert.subjectText();
    data.ValidFrom = exlink::TCryptoPro::FileTimeToDateTime(cert.notBefore());
    data.ValidTo = exlink::TCryptoPro::FileTimeToDateTime(cert.notAfter());
    data.KeyUsages = cert.enhancedKeyUsages();
    data.Valid = true;
    data.Serial = cert.serialHex().toLower().trimmed();
    msg = QStringLiteral("Успешно получены данные сертификата по контейнеру: \"") + containerText.trimmed() + '"';
    return true;
}

bool CryptoProLoginKeys::CheckContainerPin(const QString &pin, const QString &containerText,
                                           const exlink::TCertPathStoreSPREDO &, QString &msg)
{
    std::lock_guard lock(exlink::TCryptoPro::HandlesLock());
    auto ctx = pc::ProviderContext::acquire(exlink::TCryptoPro::ContainerNameOnly(containerText),
                                            pc::ProviderContext::Silent);
    if (!ctx) {
        msg = QStringLiteral("Криптопровайдер не подключен!");
        return false;
    }
    QByteArray pinBytes = platform::toCp1251(pin);
    const platform::Status set = ctx.value()->setPin(pinBytes);
    pc::wipe(pinBytes);
    if (!set) {
        msg = QStringLiteral("Пароль на контейнер - не установлен, не верный пароль!. Код ошибки: \"") +
              QString::number(quint32(pc::lastError())) + '"';
        return false;
    }
    if (!ctx.value()->signData(platform::toCp1251(QStringLiteral("проверка подписи")))) {
        ctx.value()->clearPin();
        msg = QStringLiteral("Функция подписи хеш-значения (CryptSignHash2), завершилась с ошибкой. Код ошибки: \"") +
              QString::number(quint32(pc::lastError())) + '"';
        return false;
    }
    // The certificate check before log-on (chain, revocation, policies) comes
    // with the PKI checks; without it no log-on may pass.
    ctx.value()->clearPin();
    msg = QStringLiteral("Внимание! Проверка сертификата контейнера недоступна в этой сборке.");
    return false;
}

} // namespace xlink
