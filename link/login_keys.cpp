/*
 * Passes the login flow's key operations through to a TCryptoPro instance. Each method forwards to
 * the matching TCryptoPro call and fills in the store name kDornStoreName and TCryptoPro's shared
 * ProviderHandle, DornStore, RootStore and ContainerCert handles. Because every method hands over
 * the same shared handles, a provider acquired by AcquireProvider or a certificate set up by
 * InitContainerCertificate is the state that GetCertData and CheckContainerPin later work on.
 */
#include "link/login_keys.h"

#include <QComboBox>

namespace xlink {

// The pointer is stored as given, and every method dereferences it without a check, so it must be
// non-null for as long as this object is used.
CryptoProLoginKeys::CryptoProLoginKeys(exlink::TCryptoPro *cryptoPro) : m_cryptoPro(cryptoPro) {}

void CryptoProLoginKeys::Open() { m_cryptoPro->Open(); }

bool CryptoProLoginKeys::FillContainers(QComboBox *box, QString &msg)
{
    // FillContainerList fills this argument, but this wrapper does not use the value.
    QString last;
    return m_cryptoPro->FillContainerList(QStringLiteral("Tcb"), last, box, QStringLiteral("Edo"), msg);
}

bool CryptoProLoginKeys::AcquireProvider(const QString &containerText, QString &msg)
{
    return m_cryptoPro->AcquireProvider(containerText, exlink::TCryptoPro::ProviderHandle, msg);
}

bool CryptoProLoginKeys::InstallContainerCert(const QString &containerText, QString &msg)
{
    return m_cryptoPro->InstallContainerCert(containerText, exlink::kDornStoreName, exlink::TCryptoPro::DornStore,
                                             exlink::TCryptoPro::RootStore, msg);
}

bool CryptoProLoginKeys::InitContainerCertificate(const QString &name, const QString &containerText, QString &msg)
{
    return m_cryptoPro->InitContainerCertificate(name, containerText, exlink::kDornStoreName,
                                                 exlink::TCryptoPro::DornStore, exlink::TCryptoPro::ContainerCert, msg);
}

bool CryptoProLoginKeys::GetCertData(const QString &containerText, exlink::TCertData &data, QString &msg)
{
    return m_cryptoPro->GetCertData(containerText, exlink::TCryptoPro::ContainerCert, data, msg);
}

bool CryptoProLoginKeys::CheckContainerPin(const QString &pin, const QString &containerText,
                                           const exlink::TCertPathStoreSPREDO &config, QString &msg)
{
    return m_cryptoPro->CheckContainerPin(pin, containerText, exlink::kDornStoreName, config,
                                          exlink::TCryptoPro::ProviderHandle, exlink::TCryptoPro::ContainerCert,
                                          exlink::TCryptoPro::DornStore, exlink::TCryptoPro::RootStore,
                                          QStringLiteral("проверка подписи"), msg);
}

} // namespace xlink
