#pragma once

// Tfrm_LoadandCheckCertRC: the borderless window that downloads and installs
// the exchange's PKI data before the log-in (configuration, root certificates,
// revocation lists, directory certificates) and shows what was done.

#include "link/crypto/Psw_cryptopro.h"
#include "link/pki/pki_update.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace xlink {

// One part of the PKI update ("INI", "ROOT", "CRL", "SPR"); lines receives the
// lines of the log on success.
class PkiPartUpdater {
public:
    virtual ~PkiPartUpdater() = default;
    virtual bool UpdatePki(const QString &mode, const QString &part, const QString &configPath,
                           const QString &containerName, const QString &host,
                           xlink::TCertPathStoreSPREDO &config, QStringList &lines, QString &msg) = 0;
};

// The update from the exchange's web endpoint through a CryptoPro object and
// its certificate stores.
class WebPkiPartUpdater : public PkiPartUpdater {
public:
    // settings: [Pki] of tarvo_edo.ini beside programFile (ReadPkiSettings).
    WebPkiPartUpdater(xlink::TCryptoPro *cryptoPro, QString programFile, xlink::PkiSettings settings);
    bool UpdatePki(const QString &mode, const QString &part, const QString &configPath, const QString &containerName,
                   const QString &host, xlink::TCertPathStoreSPREDO &config, QStringList &lines,
                   QString &msg) override;

private:
    xlink::TCryptoPro *m_cryptoPro;
    QString m_programFile;
    xlink::PkiSettings m_settings;
};

// The configuration path below the endpoint for a document-system type "0".."9";
// empty for anything else (not a number, out of range).
QString EdoConfigPath(const QString &edoType);

class Tfrm_LoadandCheckCertRC : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_LoadandCheckCertRC(PkiPartUpdater *updater, QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QListWidget *lbLog = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *btnExit = nullptr;
    QProgressBar *pbLoad = nullptr;

    // Fields
    QString ContainerName; // handed to every part after "INI"; the start-up leaves it empty
    QString LoadMode;      // empty means "EDO"
    xlink::TCertPathStoreSPREDO Config;
    // The gate address of the web endpoint (the first gate of the stream's table).
    QString Host;

    void LoadAndCheck(const QString &Mode);

    void FormShow();
    void BtnOkClick();
    void btnExitClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Fail(const QString &text);
    PkiPartUpdater *m_updater;
};

// Makes the updater of a start-up's PKI check; empty: the exchange's web
// endpoint with the settings beside the program.
using PkiUpdaterFactory = std::function<std::unique_ptr<PkiPartUpdater>(TCryptoPro *)>;

// The PKI check of a program's start-up: the certificate dialog for host
// brings the PKI data up to date. True when the user may go on; lists then
// holds the configuration that was loaded (its Loaded says whether the
// certificate policy lists came).
bool RunStartupPkiCheck(QWidget *parent, const QString &host, const PkiUpdaterFactory &makeUpdater,
                        TCertPathStoreSPREDO &lists);

// RunStartupPkiCheck under the program's splash titled title, as a program's
// start-up runs it; when the user went on but the certificate policy lists
// did not come, says so. True when the program may go on; lists then holds
// the configuration that was loaded.
bool RunStartupPkiCheckUnderSplash(QWidget *parent, const QString &title, const QString &host,
                                   const PkiUpdaterFactory &makeUpdater, TCertPathStoreSPREDO &lists);

} // namespace xlink
