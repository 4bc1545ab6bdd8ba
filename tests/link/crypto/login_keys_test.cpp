// The log-in dialog's key checks on the CryptoPro object, with the demo PKI.
#include "link/dialogs/Psw_check.h"
#include "link/crypto/login_keys.h"
#include "platform/crypto_provider.h"
#include "link/crypto_fixture.h"
#include "support/demo_pki.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QComboBox>

using xlink::TCryptoPro;
namespace pc = platform::crypto;

namespace {

class LoginKeys : public testsupport::CryptoProFixture {
protected:
    // Member initialisation runs after the base fixture is built, so cp already exists when its
    // address is taken; SetUp, which sets the key and store roots, runs only after both.
    xlink::CryptoProLoginKeys keys{&cp};
};

} // namespace

TEST_F(LoginKeys, BindsTheContainerAndItsCertificate)
{
    QComboBox box;
    QString msg;
    ASSERT_TRUE(keys.FillContainers(&box, msg)) << msg.toStdString();
    // The combo box lists each container with the suffix " TARVO", and that same text is what the
    // later calls are given as the container's name.
    const QString text = pki.containerText(QStringLiteral("trader1")) + QStringLiteral(" TARVO");
    ASSERT_GE(box.findText(text), 0);
    ASSERT_TRUE(keys.AcquireProvider(text, msg)) << msg.toStdString();
    EXPECT_EQ(msg, QStringLiteral("Глобальный криптопровайдер успешно подключен!"));
    ASSERT_TRUE(keys.InstallContainerCert(text, msg)) << msg.toStdString();
    // A second install of a certificate that is already in the store still succeeds.
    ASSERT_TRUE(keys.InstallContainerCert(text, msg)) << msg.toStdString(); // already there
    ASSERT_TRUE(keys.InitContainerCertificate(QStringLiteral("trader1"), text, msg)) << msg.toStdString();
    xlink::TCertData data;
    ASSERT_TRUE(keys.GetCertData(text, data, msg)) << msg.toStdString();
    EXPECT_EQ(data.Serial, pki.serial(QStringLiteral("trader1")));
    EXPECT_GT(data.ValidTo, data.ValidFrom);

    // A text that names no container makes provider acquisition fail, and the message starts with
    // the fixed prefix followed by the provider's own error.
    EXPECT_FALSE(keys.AcquireProvider(QStringLiteral("nobody (SN=`00`)"), msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Функция установки провайдера. Ошибка подключения к криптопровайдеру: ")));
}

TEST_F(LoginKeys, PinCheckRefusesAWrongPinAndACertificateWithoutThePkiLists)
{
    const QString text = pki.containerText(QStringLiteral("trader1"));
    QString msg;
    // Both checks pass an empty PKI list set, so the only difference between them is the PIN.
    EXPECT_FALSE(keys.CheckContainerPin(QStringLiteral("00000000"), text, {}, msg));
    EXPECT_FALSE(msg.isEmpty());
    // the right PIN, but no PKI configuration to check the certificate against
    const QString pin = QString::fromLatin1(testsupport::DemoPki::pin(QStringLiteral("trader1")));
    msg.clear();
    EXPECT_FALSE(keys.CheckContainerPin(pin, text, {}, msg));
    EXPECT_FALSE(msg.isEmpty());
}
