#pragma once

// What the log-in dialog asks of the key container and its certificate: the
// container list, the provider for a container, the container's certificate in
// the store, its data, and the check of the PIN. The dialog talks to this
// interface only; CryptoProLoginKeys puts it on TCryptoPro.

#include "link/crypto/Psw_cryptopro.h"
#include "link/pki/pki_update.h"

#include <QString>

class QComboBox;

namespace xlink {

class LoginKeyChecks {
public:
    virtual ~LoginKeyChecks() = default;
    // Marks the CryptoPro object active.
    virtual void Open() = 0;
    // Fills box with the texts of the containers whose certificates are valid
    // now, each followed by " TARVO".
    virtual bool FillContainers(QComboBox *box, QString &msg) = 0;
    virtual bool AcquireProvider(const QString &containerText, QString &msg) = 0;
    // Makes sure the container's certificate stands in the "СЭД ДОРН" store.
    // It takes no trust decision: a certificate the store does not take (no
    // root of the exchange vouches for it) is left out, and the bind goes on.
    virtual bool InstallContainerCert(const QString &containerText, QString &msg) = 0;
    // Binds the container to its certificate from the store, or to the one it
    // carries when the store did not take it.
    virtual bool InitContainerCertificate(const QString &name, const QString &containerText, QString &msg) = 0;
    virtual bool GetCertData(const QString &containerText, xlink::TCertData &data, QString &msg) = 0;
    // Sets the PIN, proves it by a signature, checks the certificate (trusted,
    // not revoked, its usages); msg tells why when it does not pass. The
    // caller wipes pin afterwards.
    virtual bool CheckContainerPin(const QString &pin, const QString &containerText,
                                   const xlink::TCertPathStoreSPREDO &config, QString &msg) = 0;
};

// The checks on the CryptoPro object of the log-on, with the process-wide
// handles (provider, "СЭД ДОРН" and root stores, the container's certificate).
class CryptoProLoginKeys : public LoginKeyChecks {
public:
    explicit CryptoProLoginKeys(xlink::TCryptoPro *cryptoPro);

    void Open() override;
    bool FillContainers(QComboBox *box, QString &msg) override;
    bool AcquireProvider(const QString &containerText, QString &msg) override;
    bool InstallContainerCert(const QString &containerText, QString &msg) override;
    bool InitContainerCertificate(const QString &name, const QString &containerText, QString &msg) override;
    bool GetCertData(const QString &containerText, xlink::TCertData &data, QString &msg) override;
    bool CheckContainerPin(const QString &pin, const QString &containerText,
                           const xlink::TCertPathStoreSPREDO &config, QString &msg) override;

private:
    xlink::TCryptoPro *m_cryptoPro;
};

} // namespace xlink
