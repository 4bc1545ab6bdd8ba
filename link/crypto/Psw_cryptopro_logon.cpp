// TCryptoPro: key containers, the PIN and the certificate checks before a log-on.
#include "link/crypto/Psw_cryptopro.h"

#include "platform/codepage.h"
#include "platform/format.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

namespace xlink {

namespace pc = platform::crypto;

namespace {

QString quoted(const QString &v) { return '"' + v + '"'; }
QString lastErrorDecimal() { return QString::number(quint32(pc::lastError())); }

// Name of a provider error as the provider's documentation gives it.
QString providerErrorName(int code)
{
    switch (quint32(code)) {
    case 8: return QStringLiteral("ERROR_NOT_ENOUGH_MEMORY");
    case 87: return QStringLiteral("ERROR_INVALID_PARAMETER");
    case 0x80090006u: return QStringLiteral("NTE_BAD_SIGNATURE");
    case 0x80090009u: return QStringLiteral("NTE_BAD_FLAGS");
    case 0x8009000Eu: return QStringLiteral("NTE_NO_MEMORY");
    case 0x8009000Fu: return QStringLiteral("NTE_EXISTS");
    case 0x80090014u: return QStringLiteral("NTE_BAD_PROV_TYPE");
    case 0x80090016u: return QStringLiteral("NTE_BAD_KEYSET");
    case 0x80090017u: return QStringLiteral("NTE_PROV_TYPE_NOT_DEF");
    case 0x80090018u: return QStringLiteral("NTE_PROV_TYPE_ENTRY_BAD");
    case 0x80090019u: return QStringLiteral("NTE_KEYSET_NOT_DEF");
    case 0x8009001Au: return QStringLiteral("NTE_KEYSET_ENTRY_BAD");
    case 0x8009001Bu: return QStringLiteral("NTE_PROV_TYPE_NO_MATCH");
    case 0x8009001Cu: return QStringLiteral("NTE_SIGNATURE_FILE_BAD");
    case 0x8009001Du: return QStringLiteral("NTE_PROVIDER_DLL_FAIL");
    case 0x8009001Eu: return QStringLiteral("NTE_PROV_DLL_NOT_FOUND");
    case 0x8009001Fu: return QStringLiteral("NTE_BAD_KEYSET_PARAM");
    }
    return QStringLiteral("Неизвестная ошибка подключения к провайдеру");
}

// The containers of the provider's root, as a verify-only context lists them.
QStringList containerNames(const HProvider &prov)
{
    const QString root = prov ? prov->containersRoot() : QString();
    auto ctx = pc::ProviderContext::acquire(QString(), pc::ProviderContext::VerifyOnly, root);
    if (!ctx)
        return {};
    auto names = ctx.value()->enumContainers();
    return names ? names.value() : QStringList();
}

} // namespace

QString TCryptoPro::SerialFromContainerText(const QString &text)
{
    if (!text.contains(QLatin1String("(SN")))
        return text.trimmed().toLower();
    const qsizetype a = text.indexOf('`');
    const qsizetype b = a >= 0 ? text.indexOf('`', a + 1) : -1;
    return b > a ? text.mid(a + 1, b - a - 1).trimmed().toLower() : QString();
}

bool TCryptoPro::AcquireProvider(const QString &containerText, HProvider &prov, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    const QString root = prov ? prov->containersRoot() : QString();
    auto ctx = pc::ProviderContext::acquire(ContainerNameOnly(containerText), pc::ProviderContext::Silent, root);
    if (!ctx) {
        msg = QStringLiteral("Функция установки провайдера. Ошибка подключения к криптопровайдеру: %1").arg(providerErrorName(ctx.error().code));
        return false;
    }
    prov = ctx.value();
    msg = QStringLiteral("Глобальный криптопровайдер успешно подключен!");
    return true;
}

bool TCryptoPro::FindContainer(HProvider &prov, const QString &containerText)
{
    std::lock_guard lock(HandlesLock());
    const QString wanted = ContainerNameOnly(containerText).toLower();
    for (const QString &name : containerNames(prov)) {
        QString text;
        if (ContainerTextOf(name, text) && ContainerNameOnly(text).toLower() == wanted)
            return true;
    }
    QString msg;
    AcquireProvider(containerText, prov, msg);
    return false;
}

bool TCryptoPro::SetContainerPin(HProvider &prov, const QString &containerText, const QString &pin, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    const QString serial = SerialFromContainerText(containerText);
    const QString root = prov ? prov->containersRoot() : QString();
    auto ctx = pc::ProviderContext::acquire(ContainerNameOnly(containerText), pc::ProviderContext::Silent, root);
    if (!ctx) {
        msg = QStringLiteral("Криптопровайдер не подключен!");
        return false;
    }
    prov = ctx.value();
    const QStringList names = containerNames(prov);
    if (names.isEmpty()) {
        msg = QStringLiteral("Список контейнеров не заполнен! Проверьте носитель на наличие контейнеров!");
        return false;
    }
    QByteArray secret = platform::toCp1251(pin);
    auto wipeSecret = qScopeGuard([&] { pc::wipe(secret); });
    const HProvider kept = ProviderHandle;
    for (const QString &name : names) {
        QString text;
        ProviderHandle = prov;
        const bool known = ContainerTextOf(name, text);
        ProviderHandle = kept;
        if (!known) {
            msg = QStringLiteral("Контейнер, не обнаружен (\"%1\")").arg(name);
            continue;
        }
        if (SerialFromContainerText(text).toUpper() != serial.toUpper()) {
            msg = QStringLiteral("В списке контейнеров не найден сертификат (SN = \"%1\")").arg(serial);
            continue;
        }
        msg = QStringLiteral("Контейнер обнаружен, устанавливаем пароль");
        auto own = pc::ProviderContext::acquire(name, pc::ProviderContext::Silent, root);
        if (!own) {
            msg = QStringLiteral("Завершено исключением. Пароль на контейнер не установлен! Код ошибки: (\"%1\"). Контейнер, SN (\"%2\") - НЕ зачищен!").arg(lastErrorDecimal(), serial);
            continue;
        }
        if (!own.value()->setPin(secret)) {
            msg = LastErrorText(QStringLiteral("Пароль на контейнер - не установлен, не верный пароль!. Код ошибки: \"%1\"").arg(lastErrorDecimal()));
            continue;
        }
        prov = own.value();
        msg = QStringLiteral("Пароль на контейнер, сертификат SN  (\"%1\") - установлен!").arg(serial);
        return true;
    }
    return false;
}

bool TCryptoPro::ClearContainerPin(const QString &containerText, const QString &serial, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    (void)containerText;
    const QStringList names = containerNames(ProviderHandle);
    if (names.isEmpty()) {
        msg = QStringLiteral("Список контейнеров пуст!");
        return false;
    }
    const QString root = ProviderHandle ? ProviderHandle->containersRoot() : QString();
    for (const QString &name : names) {
        QString text;
        if (!ContainerTextOf(name, text)) {
            msg = QStringLiteral("Контейнер не обнаружен (\"%1\")").arg(name);
            continue;
        }
        if (SerialFromContainerText(text).toUpper() != serial.trimmed().toUpper()) {
            msg = QStringLiteral("Не найден контейнер с сертификатом (SN = \"%1\") - пароль не обнулен").arg(serial);
            continue;
        }
        msg = QStringLiteral("Контейнер обнаружен, обнуляем пароль");
        auto own = pc::ProviderContext::acquire(name, pc::ProviderContext::Silent, root);
        if (!own) {
            msg = QStringLiteral("Пароль на контейнер, сертификат SN  (\"%1\") - не обнулен!").arg(serial);
            continue;
        }
        own.value()->clearPin();
        msg = QStringLiteral("Пароль на контейнер, сертификат SN  (\"%1\") - обнулен!").arg(serial);
        return true;
    }
    return false;
}

namespace {

// A container's certificate may take a place in a store only when it chains to
// an installed root of the exchange that is within its dates, and a list of
// that root whose signature holds is there and does not revoke it.
bool vouchedByRoot(TCryptoPro &cp, const PCertContext &cert, const HCertStore &roots, QString &msg)
{
    const QString serial = cert.serialHex().toLower().trimmed();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const PCertContext &root : roots ? roots->certificates() : std::vector<PCertContext>()) {
        if (root.subjectDer() != cert.issuerDer() || !cert.verifySignedBy(root).ok() || now < root.notBefore() ||
            now > root.notAfter())
            continue;
        bool listed = false;
        for (const PCrlContext &crl : roots->crls()) {
            if (crl.issuerDer() != root.subjectDer() || !crl.verifySignedBy(root).ok())
                continue;
            listed = true;
            if (!TCryptoPro::CheckSerialInCrl(crl, serial, 0, msg))
                return false;
        }
        if (!listed) {
            // the refusal says what the search for the user's list finds
            QStringList rootKeyIds;
            if (QString id; TCryptoPro::SubjectKeyIdText(root, id))
                rootKeyIds << id;
            PCrlContext found;
            QString search;
            cp.FindUserCrl(rootKeyIds, {}, TCryptoPro::FileTimeToDateTime(now), cert, found, search);
            msg = TCryptoPro::NoCrlMessage(cert, serial, search);
            return false;
        }
        return true;
    }
    msg = QStringLiteral("Издатель сертификата (SN: %1) - не найден!").arg(quoted(serial));
    return false;
}

// The store holds this very certificate, in the file it writes for it, and no
// other of its issuer and serial: replacing it would write the same bytes again.
bool heldByStore(const pc::CertStore &store, const PCertContext &cert)
{
    bool same = false;
    for (const pc::Certificate &c : store.certificates()) {
        if (!c.sameIssuerAndSerial(cert))
            continue;
        if (!c.sameContent(cert))
            return false;
        same = true;
    }
    if (!same)
        return false;
    QFile f(store.path() + '/' + QString::fromLatin1(cert.sha1().toHex()) + QStringLiteral(".cer"));
    return f.open(QIODevice::ReadOnly) && f.size() == cert.der().size() && f.readAll() == cert.der();
}

} // namespace

bool TCryptoPro::InstallContainerCert(const QString &containerText, const QString &storeName, HCertStore &store,
                                      HCertStore &rootStore, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    bool result = false;
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Хранилище сертификатов не определено! (\"СЭД ДОРН\")");
    } else if (!ProviderHandle || ProviderHandle->verifyOnly()) {
        msg = QStringLiteral("Закрытый ключ сертификата пользователя на носителе - не определен");
    } else {
        auto cert = ProviderHandle->certificate();
        if (!cert) {
            msg = QStringLiteral("Контекст сертификата установленного ключа - не определен!");
        } else {
            const QString serial = cert.value().serialHex();
            for (const PCertContext &c : store->certificates()) {
                if (SameCertId(c, cert.value()) && KeyIdsMatch(c, cert.value())) {
                    msg = QStringLiteral("Сертификат с SN: \"%1\" ,уже установлен в хранилище (\"%2\")").arg(serial, storeName);
                    return true;
                }
                msg = QStringLiteral("Сертификат с SN: \"%1\" ,НЕ установлен в хранилище (\"%2\")").arg(serial, storeName);
            }
            // Binding takes no trust decision: a certificate that no root of the
            // exchange vouches for (or that its list revokes) stays out of the
            // store, the container is bound all the same, and the check before
            // the log-on refuses it with the reason.
            if (!rootStore)
                rootStore = OpenCertStore(kRootStoreName);
            if (QString reason; !vouchedByRoot(*this, cert.value(), rootStore, reason)) {
                msg += (msg.isEmpty() ? QString() : QStringLiteral("\r\n")) + reason;
                return true;
            }
        }
    }
    PCertContext cert;
    QString text;
    result = InstallContainerCertificate(true, false, text, rootStore, store, cert, storeName, containerText);
    msg += QStringLiteral("\r\n") + text;
    return result;
}

bool TCryptoPro::GetCertData(const QString &containerText, const PCertContext &cert, TCertData &certData, QString &msg)
{
    if (cert.isNull()) {
        msg = QStringLiteral("Внимание! Контекст сертификата не определен в функции определения параметров серт.");
        return false;
    }
    if (cert.simpleDisplayName().isEmpty()) {
        msg = QStringLiteral("Внимание! Ошибки при определении параметров сертификата");
        return false;
    }
    const QString issuer = cert.issuerText();
    certData.IssuerCN = ExtractCommonName(issuer);
    certData.IssuerO = ExtractOrganization(issuer);
    certData.Subject = cert.subjectText();
    certData.ValidFrom = FileTimeToDateTime(cert.notBefore());
    certData.ValidTo = FileTimeToDateTime(cert.notAfter());
    certData.KeyUsages = GetKeyUsages(cert);
    certData.Valid = true;
    certData.Serial = cert.serialHex().toLower().trimmed();
    msg = QStringLiteral("Успешно получены данные сертификата по контейнеру: \"%1\"").arg(containerText.trimmed());
    return true;
}

bool TCryptoPro::TestSignature(const HProvider &prov, const QString &containerText, const QString &text, QString &msg)
{
    (void)containerText;
    if (!prov || prov->verifyOnly() || !prov->hasUnlockedKey()) {
        pc::setLastError(pc::kErrNoKey);
        msg = LastErrorText(QStringLiteral("Функция инициализации приватного ключа , завершилась с ошибкой. Код ошибки: \"%1\"").arg(lastErrorDecimal()));
        return false;
    }
    auto sig = prov->signData(platform::toCp1251(text));
    if (!sig) {
        msg = LastErrorText(QStringLiteral("Функция подписи хеш-значения (CryptSignHash2), завершилась с ошибкой. Код ошибки: \"%1\"").arg(lastErrorDecimal()));
        return false;
    }
    if (sig.value().isEmpty())
        return false;
    msg = QStringLiteral("Функция подписи хеш-значения, завершилась успешно");
    return true;
}

bool TCryptoPro::CheckCertOIDs(const QStringList &certOids, const QStringList &necessary, const QStringList &oneOf,
                               bool checkOneOf, QString &msg)
{
    const qsizetype c = certOids.size(), n = necessary.size(), o = oneOf.size();
    if (n == 0) {
        msg = QStringLiteral("Внимание! Список необходимых OID-ов пуст! Обратитесь в техподдержку");
        return false;
    }
    if (n > c) {
        msg = QStringLiteral("Внимание! Количество OID-ов в сертификате меньше числа требуемых OID-ов!");
        return false;
    }
    for (const QString &oid : necessary) {
        if (!certOids.contains(oid)) {
            msg = QStringLiteral("Внимание! Количество OID-ов в сертификате не совпадает с числом требуемых OID-ов!");
            return false;
        }
    }
    if (!checkOneOf) {
        msg = QStringLiteral("Внимание! Проверка необязательных OID-ов отключена. Продолжаем");
        return true;
    }
    if (o == 0) {
        msg = QStringLiteral("Внимание! Список необязательных OID-ов пуст! Обратитесь в техподдержку");
        return false;
    }
    if (o > c) {
        msg = QStringLiteral("Внимание! Количество OID-ов в сертификате меньше числа необязательных OID-ов!");
        return false;
    }
    for (const QString &oid : oneOf) {
        if (certOids.contains(oid)) {
            msg = QStringLiteral("Проверки на совпадение и кол-во OID-ов завершены успешно");
            return true;
        }
    }
    msg = QStringLiteral("Внимание! Не найден OID в сертификате из числа необязательных OID-ов!");
    return false;
}

bool TCryptoPro::CheckContainerCertificate(const QString &storeName, const TCertPathStoreSPREDO &config,
                                           PCertContext &containerCert, HCertStore &dornStore, HCertStore &rootStore,
                                           const QString &containerText, QString &subject, QString &serial,
                                           QString &msg)
{
    std::lock_guard lock(HandlesLock());
    TCertData data;
    const TDateTime now = FileTimeToDateTime(QDateTime::currentDateTimeUtc());
    dornStore.reset();
    rootStore.reset();
    containerCert = PCertContext();
    QString text;
    if (!InstallContainerCertificate(true, true, text, rootStore, dornStore, containerCert, storeName, containerText)) {
        msg = text;
        return false;
    }
    HCertStore crlStore;
    text.clear();
    if (!CheckUserCertificate(containerText, storeName.trimmed(), dornStore, crlStore, containerCert, now, text, data,
                              config.RootKeyIds, config.CrlKeyIds)) {
        msg = text;
        return false;
    }
    QString details = QStringLiteral("Внимание! Обнаружены ошибки при определении параметров сертификата!\r\n"
                                     "Проверьте правильность параметров:\r\n"
                                     "Дата начала действия: %1\r\n"
                                     "Дата окончания действия: %2\r\n"
                                     "SN сертификата: %3\r\n"
                                     "Имя корневого сертификата: %4\r\n"
                                     "Область действия: ")
                          .arg(platform::dateTimeToStr(data.ValidFrom), platform::dateTimeToStr(data.ValidTo),
                               data.Serial, data.IssuerCN);
    for (const QString &u : data.KeyUsages)
        details += QStringLiteral(" || ") + u;
    if (data.ValidFrom == 0 || data.ValidTo == 0 || data.Serial.isEmpty() || data.Thumbprint.isEmpty() ||
        data.IssuerO.isEmpty() || data.KeyUsages.isEmpty()) {
        msg = QStringLiteral("Внимание! Общая ошибка сертификата!\r\n%1").arg(details);
        return false;
    }
    text.clear();
    if (!CheckRevocation(containerText, QStringLiteral("InputandSign"), data.Serial, storeName, dornStore, crlStore,
                         containerCert, now, text, config.RootKeyIds, config.CrlKeyIds)) {
        msg = text + QStringLiteral("\r\n") + details;
        return false;
    }
    text.clear();
    if (!CheckCertOIDs(data.KeyUsages, config.NecessaryOids, config.OneOfOids, false, text)) {
        msg = text + QStringLiteral("\r\n") + details;
        return false;
    }
    msg = QStringLiteral("Все проверки пройдены успешно!\r\n%1").arg(text);
    subject = data.Subject;
    serial = data.Serial.toLower().trimmed();
    return true;
}

bool TCryptoPro::CheckContainerPin(const QString &pin, const QString &containerText, const QString &storeName,
                                   const TCertPathStoreSPREDO &config, HProvider &prov, PCertContext &containerCert,
                                   HCertStore &dornStore, HCertStore &rootStore, const QString &testText, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    if (!SetContainerPin(prov, containerText, pin, msg))
        return false;
    ProviderHandle = prov;
    if (!TestSignature(ProviderHandle, containerText, testText, msg))
        return false;
    QString subject, serial;
    return CheckContainerCertificate(storeName, config, containerCert, dornStore, rootStore, containerText, subject,
                                     serial, msg);
}

bool TCryptoPro::InstallContainerCertificate(bool import, bool bind, QString &msg, HCertStore &rootStore,
                                             HCertStore &store, PCertContext &cert, const QString &storeName,
                                             const QString &containerText)
{
    std::lock_guard lock(HandlesLock());
    const QString name = ContainerNameOnly(containerText);
    const HProvider kept = ProviderHandle;
    auto restore = qScopeGuard([&] { ProviderHandle = kept; });
    const QString root = kept ? kept->containersRoot() : QString();
    if (!pc::ProviderContext::acquire(QString(), pc::ProviderContext::VerifyOnly, root)) {
        msg = QStringLiteral("Ошибки подключения к контексту провайдеру вх контейнера!");
        return false;
    }
    auto own = pc::ProviderContext::acquire(name, pc::ProviderContext::Silent, root);
    if (!own) {
        msg = QStringLiteral("Ошибки подключения к контексту провайдеру вх конт!");
        return false;
    }
    const HProvider ctx = own.value();
    bool result = false;
    for (int attempt = 0; attempt < 6; ++attempt) {
        pc::setLastError(pc::kOk);
        auto c = ctx->certificate();
        if (!c) {
            msg = QStringLiteral("Ошибки получения параметров сертификата секретного ключа контейнера! Код ошибки: %1").arg(quoted(lastErrorDecimal()));
            result = false;
        } else if (QDateTime::currentDateTimeUtc() >= c.value().notAfter()) {
            msg = QStringLiteral("Контекст сертификата (контейнера) НЕ получен или истек срок действия! Код ошибки: %1").arg(quoted(lastErrorDecimal()));
            return false;
        } else {
            cert = c.value();
            if (!import) {
                msg = QStringLiteral("Контекст сертификата пользователя, получен. (%1)").arg(quoted(containerText));
                result = true;
            } else {
                QString text;
                msg = bind ? QStringLiteral("Контекст сертификата (вх контейнера) успешно получен!") : QString();
                result = ImportCertificate(storeName, store, text, ctx, cert, bind, rootStore);
                // a refusal is the check's own text
                msg = msg.isEmpty() || !result ? text : msg + QStringLiteral("\r\n") + text;
            }
        }
        if (pc::lastError() == pc::kOk)
            break;
    }
    return result;
}

bool TCryptoPro::ImportCertificate(const QString &storeName, HCertStore &store, QString &msg, const HProvider &key,
                                   const PCertContext &cert, bool toCarrier, HCertStore &rootStore)
{
    std::lock_guard lock(HandlesLock());
    if (cert.isNull()) {
        msg = QStringLiteral("Контекст Сертификата загруженного контейнера не определен! Обратитесь к разработчикам");
        return false;
    }
    if (!store)
        store = OpenCertStore(storeName);
    if (!rootStore)
        rootStore = OpenCertStore(kRootStoreName);
    if (!store) {
        msg = QStringLiteral("Хранилище (%1) Сертификатов не определено! Обратитесь к разработчикам").arg(quoted(storeName));
        return false;
    }
    // the stored certificate stays unless this one is vouched for
    if (!vouchedByRoot(*this, cert, rootStore, msg))
        return false;
    if (toCarrier) {
        // a carrier that holds this very certificate is left as it is
        bool already = false;
        if (key) {
            const auto held = key->certificate();
            already = held && held.value().sameContent(cert);
        }
        if (!key || (!already && !key->setCertificate(cert))) {
            msg = QStringLiteral("Сертификат НЕ импортирован на носитель!");
            return false;
        }
        msg = QStringLiteral("Сертификат успешно импортирован на носитель");
    }
    if (!heldByStore(*store, cert) && !store->addCertificate(cert, pc::CertStore::Add::ReplaceExisting)) {
        msg = QStringLiteral("Сертификат не импортирован в хранилище! Обратитесь к разработчикам");
        return false;
    }
    msg = QStringLiteral("Сертификат импортирован в хранилище сертификатов!");
    return true;
}

} // namespace xlink
