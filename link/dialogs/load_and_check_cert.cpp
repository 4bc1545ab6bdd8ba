/*
 * Runs the start-up PKI download in a borderless dialog: four parts (INI, ROOT, CRL, SPR) go one
 * by one to a PkiPartUpdater, their log lines are listed and the bar moves a quarter per part.
 * showEvent queues FormShow, so LoadAndCheck starts once the dialog's event loop runs. Success
 * accepts the dialog; any failure goes through Fail, which shows the message, calls
 * TerminateApplication and rejects. RunStartupPkiCheck builds the updater, runs the dialog modally
 * and copies out its Config; RunStartupPkiCheckUnderSplash wraps that in a splash and checks that
 * the lists loaded.
 */
#include "link/dialogs/load_and_check_cert.h"

#include "link/dialogs/Psw_check.h"
#include "link/dialogs/splash.h"
#include "platform/message_box.h"
#include "platform/startup_abort.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace xlink {

WebPkiPartUpdater::WebPkiPartUpdater(xlink::TCryptoPro *cryptoPro, QString programFile,
                                     xlink::PkiSettings settings)
    : m_cryptoPro(cryptoPro), m_programFile(std::move(programFile)), m_settings(std::move(settings))
{
}

bool WebPkiPartUpdater::UpdatePki(const QString &mode, const QString &part, const QString &configPath,
                                  const QString &, const QString &host, xlink::TCertPathStoreSPREDO &config,
                                  QStringList &lines, QString &msg)
{
    // The container name argument is dropped; the program file and settings fixed at construction
    // are passed instead, with the lines list passed by address.
    return m_cryptoPro->UpdatePki(mode, part, configPath, m_programFile, host, m_settings, config, &lines, msg);
}

QString EdoConfigPath(const QString &edoType)
{
    static const char *const paths[] = {
        "/pki/ts/ts.ini",
        "/pki/edo_fk/edo_fk.ini",
        "/pki/edo_pfr/edo_pfr.ini",
        "/pki/prc/prc.ini",
        "/pki/prc.test/prc.ini",
        "/pki/ts/ts2.ini",
        "/pki/reserv/reserv6.ini",
        "/pki/reserv/reserv7.ini",
        "/pki/test/tedo.ini",
        "/pki/test/tts.ini",
    };
    bool ok = false;
    // trimmed() allows surrounding spaces: " 3 " gives index 3 and "/pki/prc/prc.ini", while "10",
    // "-1" or "a" give an empty path.
    const int index = edoType.trimmed().toInt(&ok);
    if (!ok || index < 0 || index > 9)
        return QString();
    return QString::fromLatin1(paths[index]);
}

Tfrm_LoadandCheckCertRC::Tfrm_LoadandCheckCertRC(PkiPartUpdater *updater, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_updater(updater)
{
    setObjectName(QStringLiteral("frm_LoadandCheckCertRC"));
    setFixedSize(920, 203);

    Label1 = new QLabel(QStringLiteral("Внимание! Идет загрузка данных:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f = Label1->font();
    f.setBold(true);
    f.setPointSize(16);
    Label1->setFont(f);
    QPalette lp = Label1->palette();
    lp.setColor(QPalette::WindowText, QColor(128, 128, 0)); // olive
    Label1->setPalette(lp);

    lbLog = new QListWidget(this);
    lbLog->setObjectName(QStringLiteral("lbLog"));
    lbLog->setSelectionMode(QAbstractItemView::ExtendedSelection);

    BtnOk = new QPushButton(QStringLiteral("Продолжить"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    connect(BtnOk, &QPushButton::clicked, this, &Tfrm_LoadandCheckCertRC::BtnOkClick);
    btnExit = new QPushButton(QStringLiteral("Выйти"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    connect(btnExit, &QPushButton::clicked, this, &Tfrm_LoadandCheckCertRC::btnExitClick);

    pbLoad = new QProgressBar(this);
    pbLoad->setObjectName(QStringLiteral("pbLoad"));
    pbLoad->setRange(0, 100);
    pbLoad->setValue(0);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(BtnOk);
    buttons->addWidget(btnExit);
    buttons->addStretch();
    auto *middle = new QHBoxLayout;
    middle->addWidget(lbLog, 1);
    middle->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->addWidget(Label1);
    layout->addLayout(middle, 1);
    layout->addWidget(pbLoad);

    // 0 equals QDialog::Rejected, so a dialog closed without accept() reads as rejected.
    setResult(0); // FormCreate: modal result none
}

void Tfrm_LoadandCheckCertRC::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred on the available area of its own screen each time it is shown.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // the sequence runs once the window has painted and its loop runs
    QMetaObject::invokeMethod(this, &Tfrm_LoadandCheckCertRC::FormShow, Qt::QueuedConnection);
}

void Tfrm_LoadandCheckCertRC::FormShow()
{
    // The queued call can arrive after the dialog was hidden or rejected; the sequence then does
    // not run.
    if (!isVisible())
        return;
    const QString mode = LoadMode.trimmed();
    LoadAndCheck(mode.isEmpty() ? QStringLiteral("EDO") : mode);
}

void Tfrm_LoadandCheckCertRC::BtnOkClick() { accept(); }

void Tfrm_LoadandCheckCertRC::btnExitClick() { reject(); }

void Tfrm_LoadandCheckCertRC::Fail(const QString &text)
{
    platform::messageBox(text, platform::captionError(), platform::BoxButtons::OkCancel, platform::BoxIcon::Error,
                         platform::BoxButton::Cancel, this);
    btnExit->setFocus();
    // The box's answer is not read: OK and Cancel both lead to TerminateApplication and a rejected
    // dialog, which RunStartupPkiCheck turns into false.
    TerminateApplication();
    reject();
}

void Tfrm_LoadandCheckCertRC::LoadAndCheck(const QString &Mode)
{
    // Pending events run and the dialog repaints, so it is drawn before the blocking downloads
    // start.
    QCoreApplication::processEvents();
    repaint();
    lbLog->clear();
    pbLoad->setValue(0);
    if (Mode != QLatin1String("EDO")) {
        // the start-up never sets another mode
        Fail(QStringLiteral("Режим обновления сертификатов не поддерживается (\"%1\")").arg(Mode));
        return;
    }
    // RunStartupPkiCheck sets EdoType to "0", which selects "/pki/ts/ts.ini".
    const QString configPath = EdoConfigPath(Config.EdoType);
    if (configPath.isEmpty()) {
        Fail(QStringLiteral("Значение ТИП - ЭДО системы указан неверно, проверьте конф. файл"));
        return;
    }
    struct Step {
        const char *part;
        bool dashContainer;
    };
    // Only INI is sent "-" as its container name; the other three parts get ContainerName.
    static const Step steps[] = {{"INI", true}, {"ROOT", false}, {"CRL", false}, {"SPR", false}};
    int done = 0;
    for (const Step &step : steps) {
        const QString part = QString::fromLatin1(step.part);
        // Queued events get a chance to run before ROOT and before CRL.
        if (part == QLatin1String("ROOT") || part == QLatin1String("CRL"))
            QCoreApplication::processEvents();
        QStringList lines;
        QString msg;
        // Config goes by reference to every part, so what one part writes into it is what the next
        // part receives.
        const bool ok = m_updater->UpdatePki(QStringLiteral("LOANDCHECK"), part, configPath,
                                             step.dashContainer ? QStringLiteral("-") : ContainerName, Host, Config,
                                             lines, msg);
        if (!ok) {
            Fail(msg);
            return;
        }
        lbLog->addItems(lines);
        // done counts finished parts: the bar reads 25 after INI, 50 after ROOT, 75 after CRL and
        // 100 after SPR.
        pbLoad->setValue(++done * 25);
        if (part == QLatin1String("CRL"))
            (BtnOk->isEnabled() ? BtnOk : btnExit)->setFocus();
    }
    if (lbLog->count() > 0)
        lbLog->setCurrentRow(lbLog->count() - 1);
    // accept() ends exec() in RunStartupPkiCheck with Accepted; a failure returned earlier through
    // Fail instead.
    accept();
}

bool RunStartupPkiCheck(QWidget *parent, const QString &host, const PkiUpdaterFactory &makeUpdater,
                        TCertPathStoreSPREDO &lists)
{
    // pkiCrypto lives in this frame; the updater and the dialog hold its address and are declared
    // after it, so both are destroyed before it.
    TCryptoPro pkiCrypto;
    std::unique_ptr<PkiPartUpdater> updater;
    if (makeUpdater) {
        updater = makeUpdater(&pkiCrypto);
    } else {
        const QString program = QCoreApplication::applicationFilePath();
        updater = std::make_unique<WebPkiPartUpdater>(&pkiCrypto, program, ReadPkiSettings(program));
    }
    Tfrm_LoadandCheckCertRC certs(updater.get(), parent);
    // Only the first 16 characters of host are kept.
    certs.Host = host.left(16);
    certs.Config.EdoType = QStringLiteral("0");
    // An accepted dialog still counts as refused when the start-up was aborted meanwhile.
    const bool accepted = certs.exec() == QDialog::Accepted && !platform::startupAborted();
    // lists receives Config on either outcome; its content matters only when true is returned.
    lists = certs.Config;
    return accepted;
}

bool RunStartupPkiCheckUnderSplash(QWidget *parent, const QString &title, const QString &host,
                                   const PkiUpdaterFactory &makeUpdater, TCertPathStoreSPREDO &lists)
{
    auto splash = std::make_unique<TfrmSplash>(title, parent);
    splash->show();
    splash->repaint();
    // Runs pending events so the splash is painted before the modal dialog's loop takes over.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const bool accepted = RunStartupPkiCheck(parent, host, makeUpdater, lists);
    // The splash is destroyed before the Loaded check, so it is gone before that message box
    // appears.
    splash.reset();
    if (!accepted)
        return false;
    if (!lists.Loaded) {
        platform::messageBox(
            QStringLiteral("Внимание! Не удалось загрузить список обязательных и не обязательных OID-ов "),
            platform::captionError(), platform::BoxButtons::OkCancel, platform::BoxIcon::Error,
            platform::BoxButton::Cancel, parent);
        return false;
    }
    return true;
}

} // namespace xlink
