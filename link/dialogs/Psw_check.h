#pragma once

// TPsw_Check: the modal log-in dialog. It asks for the user name and password,
// the key container and its PIN, proves the container and the PIN, and hands
// the user name and the password digest to whoever opens the trading link.

#include "link/crypto/Psw_cryptopro.h"
#include "link/pki/pki_update.h"
#include "platform/result.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace xlink {

class LoginKeyChecks;

// A login name may become part of a file name (<login>.ini, <login>.lim):
// only Latin letters, digits, "_" and "-" (not first), 1 to 11 characters.
bool IsSafeLoginName(const QString &name);

// The application ends: the start-up sees the abort flag and stops.
void TerminateApplication();

class TPsw_Check : public QDialog {
    Q_OBJECT
public:
    // The dialog closes with this code after a refused PIN or certificate.
    static constexpr int mrNo = 7;
    // Which program: the workstation keeps the container list between shows and
    // hands the log-in to the trading stream; the report programs do neither.
    enum class Variant { Workstation,
                         Reports };

    explicit TPsw_Check(LoginKeyChecks *keys, Variant variant = Variant::Workstation, QWidget *parent = nullptr);
    ~TPsw_Check() override;

    // Controls
    QGroupBox *MainGB = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QCheckBox *UseCryptoGateCB = nullptr;
    QGroupBox *GBCryptoPro = nullptr;
    QComboBox *cmContCryptoPro = nullptr;
    QLabel *lb_passw = nullptr;
    QLineEdit *ed_passw = nullptr;
    QPushButton *btnKeyInfo = nullptr;

    // Fields
    xlink::TDateTime CertValidTo = 0;
    QString CertSerial;
    bool ContainersLoaded = false;
    xlink::TCertPathStoreSPREDO PkiConfig;
    // The container the list selects when it is filled (the configured or
    // the last chosen one); the first entry when it is not in the list.
    QString PreferredContainer;

    // The password digest of (password, user name); the 12-character code
    // (MakePasswordDigest unless a test sets another).
    std::function<QString(const QString &password, const QString &userName)> MakeDigest;
    // TTradeStream.SetLogin of the process-wide trading stream.
    std::function<void(const QString &userName, const QString &digest)> SetLogin;
    // The clock (days since 30.12.1899, local time); tests set it.
    std::function<double()> Now;

    void SetCryptoType(std::uint8_t Value);
    std::uint8_t GetCryptoType() const;
    // Selects the list entry of that container (the entry's text, or the
    // container's name alone as a settings file may give it) and keeps it as
    // the choice that every later filling of the list selects again; before
    // the list is filled it only records the choice.
    void SelectContainer(const QString &Text);
    QString GetContainerText() const;
    QString GetKeyText() const { return QString(); }
    // The crypto gate and key container of the shared configuration
    // (CryptoGateType, CryptoGateKey) shown as the dialog's choice.
    void ShowCryptoGateChoice();
    // The user's choice put back into CryptoGateType, CryptoGateKey and
    // CryptoGateKeyText, and written to IniFileName (WriteCryptoGateConfig).
    platform::Status KeepCryptoGateChoice(const QString &IniFileName);
    xlink::TDateTime GetCertValidTo() const { return CertValidTo; }
    QString GetCertSerial() const { return CertSerial; }

    // Handlers
    void FormShow();
    void BitBtn1Click();
    void cmContCryptoProClick();
    void UseCryptoGateCBClick();
    void btnKeyInfoClick() {}

    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The entry of the list for a container text or name; -1 when none.
    int containerIndex(const QString &text) const;
    bool FillContainers(QComboBox *Box, QString &Msg);
    bool BindContainerCert();
    bool AcquireAndBind();
    bool GetUseCrypto() const;
    void SetUseCrypto(bool on);
    void AdjustSize();
    void AdjustHeight();
    bool FormClose();
    void Fail(const QString &text);
    void WipePin();

    LoginKeyChecks *m_keys;
    Variant m_variant;
};

} // namespace xlink
