#include "link/crypto/login_keys.h"

#include <QComboBox>

namespace xlink {

CryptoProLoginKeys::CryptoProLoginKeys(xlink::TCryptoPro *cryptoPro) : m_cryptoPro(cryptoPro) {}

void CryptoProLoginKeys::Open() { m_cryptoPro->Open(); }

bool CryptoProLoginKeys::FillContainers(QComboBox *box, QString &msg)
{
    QString last;
    return m_cryptoPro->FillContainerList(QStringLiteral("Tcb"), last, box, QStringLiteral("Edo"), msg);
}

bool CryptoProLoginKeys::AcquireProvider(const QString &containerText, QString &msg)
{
    return m_cryptoPro->AcquireProvider(containerText, xlink::TCryptoPro::ProviderHandle, msg);
}

bool CryptoProLoginKeys::InstallContainerCert(const QString &containerText, QString &msg)
{
    return m_cryptoPro->InstallContainerCert(containerText, xlink::kDornStoreName, xlink::TCryptoPro::DornStore,
                                             xlink::TCryptoPro::RootStore, msg);
}

bool CryptoProLoginKeys::InitContainerCertificate(const QString &name, const QString &containerText, QString &msg)
{
    return m_cryptoPro->InitContainerCertificate(name, containerText, xlink::kDornStoreName,
                                                 xlink::TCryptoPro::DornStore, xlink::TCryptoPro::ContainerCert, msg);
}

bool CryptoProLoginKeys::GetCertData(const QString &containerText, xlink::TCertData &data, QString &msg)
{
    return m_cryptoPro->GetCertData(containerText, xlink::TCryptoPro::ContainerCert, data, msg);
}

bool CryptoProLoginKeys::CheckContainerPin(const QString &pin, const QString &containerText,
                                           const xlink::TCertPathStoreSPREDO &config, QString &msg)
{
    return m_cryptoPro->CheckContainerPin(pin, containerText, xlink::kDornStoreName, config,
                                          xlink::TCryptoPro::ProviderHandle, xlink::TCryptoPro::ContainerCert,
                                          xlink::TCryptoPro::DornStore, xlink::TCryptoPro::RootStore,
                                          QStringLiteral("проверка подписи"), msg);
}

} // namespace xlink
