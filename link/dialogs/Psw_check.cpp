/*
 * Runs the modal log-in: user name, password, a key container picked from a list, and that
 * container's PIN. The dialog works through a LoginKeyChecks object that it does not own. After
 * the dialog appears, FormShow is queued to fill the container list and bind the chosen
 * container's certificate. OK checks the PIN through the keys object, then closes through done. On
 * acceptance, FormClose validates the name and password, computes the digest, passes the log-in on
 * to SetLogin (workstation only) and warns about certificate expiry. The password and PIN controls
 * are cleared on show, on each pick, on every close and on destruction.
 */
#include "link/dialogs/Psw_check.h"

#include "link/common/CommProcMD5.h"
#include "link/common/ConfigDef.h"
#include "link/crypto/login_keys.h"
#include "platform/crypto_provider.h"
#include "platform/dialog_focus.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/password_edit.h"
#include "platform/soft_assert.h"
#include "platform/startup_abort.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace xlink {

namespace {

// This matches the pattern's limit: one leading character plus up to ten more gives eleven at
// most.
constexpr int kUserMax = 11;
constexpr int kPasswordMax = 20;
// The filler serial held whenever no certificate is bound.
const QString kNoSerial(34, QLatin1Char('~'));

// An OK-only box with a Cancel button, as the log-in's fatal errors show.
void errorBoxCancel(const QString &text, QWidget *parent)
{
    platform::messageBox(text, platform::captionError(), platform::BoxButtons::OkCancel, platform::BoxIcon::Error,
                         platform::BoxButton::Cancel, parent);
}

const QRegularExpression &loginNamePattern()
{
    // The first character may not be "-". The whole string must match, so an empty name or a name
    // with a space is refused.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]{0,10}$"));
    return re;
}

} // namespace

bool IsSafeLoginName(const QString &name) { return loginNamePattern().match(name).hasMatch(); }

// This only sets the abort flag; the caller still has to close the dialog itself, as Fail does.
void TerminateApplication() { platform::requestStartupAbort(); }

TPsw_Check::TPsw_Check(LoginKeyChecks *keys, Variant variant, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_keys(keys), m_variant(variant)
{
    setObjectName(QStringLiteral("Psw_Check"));
    setWindowTitle(QStringLiteral(" "));
    // shown again after a refused log-on: it opens on its first field again
    platform::OpensOnFirstField(this);
    // The clock and the digest are members, so a test can replace them before the dialog is shown.
    Now = [] { return platform::nowDateTime(); };
    MakeDigest = [](const QString &password, const QString &user) { return MakePasswordDigest(password, user); };

    MainGB = new QGroupBox(QStringLiteral("Вход в систему"), this);
    MainGB->setObjectName(QStringLiteral("MainGB"));

    Label1 = new QLabel(QStringLiteral("Имя"), MainGB);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(MainGB);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(kUserMax);
    // the name becomes part of file names: nothing outside the safe set is typed
    Edit1->setValidator(new QRegularExpressionValidator(loginNamePattern(), Edit1));
    Label1->setBuddy(Edit1);

    Label2 = new QLabel(QStringLiteral("Пароль"), MainGB);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit2 = new QLineEdit(MainGB);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(kPasswordMax);
    platform::makePasswordEdit(Edit2);
    Label2->setBuddy(Edit2);

    UseCryptoGateCB = new QCheckBox(QStringLiteral("Использовать эл. подпись"), MainGB);
    UseCryptoGateCB->setObjectName(QStringLiteral("UseCryptoGateCB"));
    // The box is set checked and disabled by FormShow; the container path is the only one this
    // dialog offers.
    UseCryptoGateCB->setEnabled(false);
    connect(UseCryptoGateCB, &QCheckBox::clicked, this, &TPsw_Check::UseCryptoGateCBClick);

    GBCryptoPro = new QGroupBox(QStringLiteral("КриптоПро - контейнер:"), MainGB);
    GBCryptoPro->setObjectName(QStringLiteral("GBCryptoPro"));
    cmContCryptoPro = new QComboBox(GBCryptoPro);
    cmContCryptoPro->setObjectName(QStringLiteral("cmContCryptoPro"));
    cmContCryptoPro->setEditable(false);
    // Long container names never widen the dialog; the drop-down shows them whole.
    cmContCryptoPro->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmContCryptoPro->setMinimumContentsLength(1);
    QFont bold = cmContCryptoPro->font();
    bold.setBold(true);
    cmContCryptoPro->setFont(bold);
    // The filter (see eventFilter) stops typed letters from changing the selection.
    cmContCryptoPro->installEventFilter(this);
    connect(cmContCryptoPro, &QComboBox::activated, this, &TPsw_Check::cmContCryptoProClick);
    lb_passw = new QLabel(QStringLiteral("Пароль"), GBCryptoPro);
    lb_passw->setObjectName(QStringLiteral("lb_passw"));
    ed_passw = new QLineEdit(GBCryptoPro);
    ed_passw->setObjectName(QStringLiteral("ed_passw"));
    platform::makePasswordEdit(ed_passw);
    lb_passw->setBuddy(ed_passw);
    btnKeyInfo = new QPushButton(QStringLiteral("..."), GBCryptoPro);
    btnKeyInfo->setObjectName(QStringLiteral("btnKeyInfo"));
    connect(btnKeyInfo, &QPushButton::clicked, this, &TPsw_Check::btnKeyInfoClick);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), MainGB);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TPsw_Check::BitBtn1Click);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), MainGB);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *cryptoLayout = new QGridLayout(GBCryptoPro);
    cryptoLayout->setContentsMargins(6, 4, 6, 6);
    cryptoLayout->addWidget(cmContCryptoPro, 0, 0, 1, 3);
    cryptoLayout->addWidget(lb_passw, 1, 0);
    cryptoLayout->addWidget(ed_passw, 1, 1);
    cryptoLayout->addWidget(btnKeyInfo, 1, 2);

    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *main = new QVBoxLayout(MainGB);
    main->setContentsMargins(8, 6, 8, 8);
    main->addLayout(grid);
    main->addWidget(UseCryptoGateCB);
    main->addLayout(buttons);
    main->addWidget(GBCryptoPro);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(MainGB);

    // FormCreate
    GBCryptoPro->setVisible(true);
    cmContCryptoPro->setVisible(true);
    // The container list is not filled here; ContainersLoaded false and the filler serial mark
    // that nothing is bound yet.
    AdjustHeight();
    ContainersLoaded = false;
    CertSerial = kNoSerial;
}

TPsw_Check::~TPsw_Check()
{
    // the password and the PIN do not outlive the dialog
    Edit2->clear();
    // The password field is cleared here; WipePin clears the PIN field.
    WipePin();
}

// ---- interface ---------------------------------------------------------------

void TPsw_Check::SetCryptoType(std::uint8_t Value)
{
    // Only 0 and 3 are known values; any other value leaves the check box as it is. GetCryptoType
    // returns 3 or 0, so the pair round-trips.
    if (Value == 0)
        SetUseCrypto(false);
    else if (Value == 3)
        SetUseCrypto(true);
}

std::uint8_t TPsw_Check::GetCryptoType() const { return GetUseCrypto() ? 3 : 0; }

int TPsw_Check::containerIndex(const QString &text) const
{
    // Input that is empty after trimming gives -1, and SelectContainer then clears the selection.
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return -1;
    // The exact lookup uses the untrimmed text. The fallback compares the container-name parts of
    // the trimmed texts, so a bare name from a settings file still finds its full list entry.
    if (const int exact = cmContCryptoPro->findText(text); exact >= 0)
        return exact;
    const QString name = xlink::TCryptoPro::ContainerNameOnly(wanted);
    for (int i = 0; i < cmContCryptoPro->count(); ++i)
        if (xlink::TCryptoPro::ContainerNameOnly(cmContCryptoPro->itemText(i).trimmed()) == name)
            return i;
    return -1;
}

void TPsw_Check::SelectContainer(const QString &Text)
{
    // The choice is kept even when it is not yet in the list, so the next FillContainers selects
    // it.
    PreferredContainer = Text;
    cmContCryptoPro->setCurrentIndex(containerIndex(Text));
}

QString TPsw_Check::GetContainerText() const { return cmContCryptoPro->currentText(); }

void TPsw_Check::ShowCryptoGateChoice()
{
    SetCryptoType(CryptoGateType);
    SelectContainer(CryptoGateKey);
}

platform::Status TPsw_Check::KeepCryptoGateChoice(const QString &IniFileName)
{
    // The fields are updated before the write, so they hold the new choice even when writing the
    // file fails.
    CryptoGateType = GetCryptoType();
    CryptoGateKey = GetContainerText();
    CryptoGateKeyText = GetKeyText();
    return WriteCryptoGateConfig(IniFileName);
}

bool TPsw_Check::GetUseCrypto() const { return UseCryptoGateCB->isChecked(); }

void TPsw_Check::SetUseCrypto(bool on) { UseCryptoGateCB->setChecked(on); }

void TPsw_Check::AdjustSize()
{
    // client 264 x 227 when the container box is shown, as the form was laid out
    setFixedSize(264, 227);
}

void TPsw_Check::AdjustHeight() { AdjustSize(); }

// ---- handlers ------------------------------------------------------------------

void TPsw_Check::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred on the available area of its own screen, which leaves out task bars.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // The checks show boxes and may end the dialog: run them once the dialog's
    // own loop is running.
    QMetaObject::invokeMethod(this, &TPsw_Check::FormShow, Qt::QueuedConnection);
}

namespace {

// The drop-down of a list is as wide as its longest entry.
void fitDropDownToEntries(QComboBox *combo)
{
    // Example: widest entry 300 px, frame width 1, scroll-bar extent 16 gives 300 + 2 + 16 + 16 =
    // 334 px.
    const QFontMetrics fm(combo->view()->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = qMax(widest, fm.horizontalAdvance(combo->itemText(i)));
    const int chrome = 2 * combo->view()->frameWidth() + combo->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
    combo->view()->setMinimumWidth(widest + chrome);
}

} // namespace

void TPsw_Check::FormShow()
{
    // The queued call can arrive after the dialog has already been closed; it then does nothing.
    if (!isVisible())
        return;
    WipePin();
    AdjustSize();
    // The report programs refill the list on every show. The workstation fills it once and reuses
    // it until ContainersLoaded is set back to false.
    const bool fill = m_variant == Variant::Reports || !ContainersLoaded;
    if (fill) {
        QString msg;
        if (m_variant == Variant::Reports) {
            // a new show keeps the container chosen before
            if (!GetContainerText().isEmpty())
                PreferredContainer = GetContainerText();
            cmContCryptoPro->clear();
        }
        // If the list cannot be filled, Fail ends the application. If the list fills but binding
        // fails, a box explains why and the dialog stays open.
        if (FillContainers(cmContCryptoPro, msg)) {
            fitDropDownToEntries(cmContCryptoPro);
            // a container that cannot be bound has said why; another can be picked
            AcquireAndBind();
        } else {
            Fail(QStringLiteral("Внимание! Список контейнеров не заполнен! \r\n(\"%1\")\r\nПроверьте ключ КриптоПро. Выход").arg(msg));
            return;
        }
    }
    SetUseCrypto(true);
    // Pending events are processed so the checked, disabled box and the hidden button are painted
    // before any later work.
    QCoreApplication::processEvents();
    UseCryptoGateCB->setEnabled(false);
    btnKeyInfo->setEnabled(false);
    btnKeyInfo->setVisible(false);
    QCoreApplication::processEvents();
    if (m_variant == Variant::Workstation)
        ContainersLoaded = true;
}

bool TPsw_Check::FillContainers(QComboBox *Box, QString &Msg)
{
    // On failure the keys object's message is passed back unchanged and the box is left untouched.
    if (!m_keys->FillContainers(Box, Msg))
        return false;
    Box->setEnabled(true);
    if (Box->count() > 0) {
        // The preferred entry applies only to the dialog's own list. Otherwise, or when the
        // preferred container is missing, the first entry is selected.
        const int preferred = Box == cmContCryptoPro ? containerIndex(PreferredContainer) : -1;
        Box->setCurrentIndex(preferred >= 0 ? preferred : 0);
    }
    return true;
}

bool TPsw_Check::AcquireAndBind()
{
    QString msg;
    if (!m_keys->AcquireProvider(GetContainerText(), msg)) {
        // The certificate data is reset so that an earlier binding is never credited to this
        // container.
        CertValidTo = 0;
        CertSerial = kNoSerial;
        errorBoxCancel(msg, this);
        return false;
    }
    return BindContainerCert();
}

// Binds the chosen container to its certificate. It judges no trust: a
// certificate that is revoked or that no root of the exchange vouches for is
// refused by the check at OK, with the reason. A container that cannot be
// bound at all is told in a box; the dialog stays, so that another container
// can be picked.
bool TPsw_Check::BindContainerCert()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor on every return path. refuse dismisses it and restores the
    // cursor early, so the error box does not show the wait cursor and the cursor is not restored
    // twice.
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    m_keys->Open();
    const QString text = GetContainerText().trimmed();
    const QString name = xlink::TCryptoPro::ContainerNameOnly(text);
    const auto refuse = [&](const QString &why, const QString &detail) {
        qWarning("container %s: %s", qPrintable(name), qPrintable(detail));
        CertValidTo = 0;
        CertSerial = kNoSerial;
        restore.dismiss();
        QGuiApplication::restoreOverrideCursor();
        errorBoxCancel(why, this);
        return false;
    };
    QString msg;
    if (!m_keys->InstallContainerCert(text, msg))
        return refuse(QStringLiteral("Не удалось найти/установить сертификат контейнера в хранилище! (\"СЭД ДОРН\")"), msg);
    if (!m_keys->InitContainerCertificate(name, text, msg))
        return refuse(QStringLiteral("Не удалось связать ключевой контейнер с сертификатом из справочника"), msg);
    // Missing certificate data does not refuse the container. It leaves CertValidTo at 0, which
    // FormClose reports at OK.
    xlink::TCertData data;
    if (m_keys->GetCertData(GetContainerText(), data, msg)) {
        CertValidTo = data.ValidTo;
        CertSerial = data.Serial;
    } else {
        CertValidTo = 0;
        CertSerial = kNoSerial;
    }
    return true;
}

void TPsw_Check::cmContCryptoProClick()
{
    WipePin();
    // The index is taken before clearing, because clear empties the selection.
    const int chosen = cmContCryptoPro->currentIndex();
    if (!GetContainerText().isEmpty())
        PreferredContainer = GetContainerText();
    cmContCryptoPro->clear();
    QString msg;
    if (!FillContainers(cmContCryptoPro, msg)) {
        Fail(QStringLiteral("Внимание! Список контейнеров не заполнен! \r\n(\"%1\")\r\nПроверьте ключ КриптоПро. Выход").arg(msg));
        return;
    }
    fitDropDownToEntries(cmContCryptoPro);
    // Normally the preferred text is found again. If the refreshed list no longer holds it, the
    // same position is picked instead, when it still exists; otherwise FillContainers' choice of
    // the first entry stays.
    if (containerIndex(PreferredContainer) < 0 && chosen >= 0 && chosen < cmContCryptoPro->count())
        cmContCryptoPro->setCurrentIndex(chosen);
    AcquireAndBind();
    QCoreApplication::processEvents();
}

void TPsw_Check::UseCryptoGateCBClick() { AdjustSize(); }

bool TPsw_Check::eventFilter(QObject *watched, QEvent *event)
{
    // The container list is a pick list: nothing is typed into it and no typed
    // letter jumps to an entry. The arrows, paging keys and the drop-down keys
    // pick an entry as the mouse does (and run cmContCryptoProClick).
    if (watched == cmContCryptoPro && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString typed = key->text();
        // Navigation keys carry empty or non-printable text, so they still pass through.
        if (!typed.isEmpty() && typed.at(0).isPrint())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TPsw_Check::BitBtn1Click()
{
    // Both the PIN and a container are required. Missing either leaves the dialog open and makes
    // no key check.
    if (ed_passw->text().isEmpty() || GetContainerText().isEmpty()) {
        platform::showInformation(
            QStringLiteral("Внимание! Список контейнеров или ПИН ключа (пароль) - не заданы! Заполните параметры."), this);
        return;
    }
    // take the PIN out of the control at once: it lives in pin only until wiped
    QString pin = ed_passw->text().trimmed();
    WipePin();
    QString msg;
    bool ok = false;
    try {
        // If the check throws, msg may already hold part of a message; the fallback is used only
        // when it is empty.
        ok = m_keys->CheckContainerPin(pin, GetContainerText().trimmed(), PkiConfig, msg);
    } catch (...) {
        qWarning("key check: %s", qPrintable(platform::currentExceptionText()));
        ok = false;
        if (msg.isEmpty())
            msg = QStringLiteral("Внимание! Критическая ошибка пр проверке сертификата!");
    }
    platform::crypto::wipe(pin);
    if (!ok) {
        // a refused PIN or certificate ends this log-on with the check's reason
        errorBoxCancel(msg, this);
        // mrNo is not Accepted, so done skips FormClose and the dialog closes with that code.
        done(mrNo);
        return;
    }
    // FormClose can still refuse this. The dialog then stays open, but the PIN has already been
    // cleared and must be typed again.
    done(QDialog::Accepted);
}

void TPsw_Check::done(int r)
{
    // Every close path, including Cancel and the close button, clears the PIN first.
    WipePin();
    if (r == QDialog::Accepted && !FormClose())
        return; // the close is refused: the dialog stays open
    QDialog::done(r);
}

bool TPsw_Check::FormClose()
{
    // An empty name or password refuses the close without a message.
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty())
        return false;
    // The name is trimmed and cut before the check; since the pattern allows at most eleven
    // characters, a longer name is refused, not silently shortened.
    const QString user = Edit1->text().trimmed().left(kLoginTextMax);
    if (!IsSafeLoginName(user)) {
        platform::showError(QStringLiteral("Имя пользователя содержит недопустимые символы."), this);
        Edit1->setFocus();
        return false;
    }
    if (!DigestTextAcceptable(Edit2->text())) {
        // a character outside Windows-1251 would give another code than the exchange keeps
        platform::showError(QStringLiteral("Пароль содержит недопустимые символы."), this);
        Edit2->setFocus();
        return false;
    }
    TARVO_SOFT_ASSERT(MakeDigest);
    LoginUserName = user;
    // The digest is computed from the trimmed password and trimmed name, then cut to
    // kLoginTextMax. Without MakeDigest it stays empty.
    LoginDigest = MakeDigest ? MakeDigest(Edit2->text().trimmed(), LoginUserName.trimmed()).left(kLoginTextMax)
                             : QString();
    if (m_variant == Variant::Workstation && SetLogin)
        SetLogin(LoginUserName, LoginDigest);

    // The cut-off is in days. For example, CertValidTo 45000 and now 44975 gives 44975 >= 44970,
    // so the expiring notice shows. At 45001 the expired notice shows instead. Neither notice
    // refuses the log-in.
    if (CertValidTo > 0) {
        LoginCertSerial = CertSerial.trimmed();
        const double now = Now();
        const QString when = platform::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), CertValidTo);
        if (now > CertValidTo)
            platform::showInformation(
                QStringLiteral("Обращаем Ваше внимание, что срок действия сертификата истек. Сертификат был действителен до: %1").arg(when),
                this);
        else if (now >= CertValidTo - 30)
            platform::showInformation(
                QStringLiteral("Обращаем Ваше внимание, что срок действия сертификата истекает. Сертификат действителен до: %1").arg(when),
                this);
    } else {
        // An unknown expiry shows an error, but the close still goes ahead.
        platform::showError(QStringLiteral("Не удалось определить дату окончания сертификата."), this);
    }
    return true;
}

void TPsw_Check::Fail(const QString &text)
{
    errorBoxCancel(text, this);
    TerminateApplication();
    // The base class's done is called directly, so FormClose is never run for this close.
    QDialog::done(QDialog::Rejected);
}

void TPsw_Check::WipePin()
{
    // setText drops the control's undo history together with the text
    if (!ed_passw->text().isEmpty())
        ed_passw->setText(QString());
}

} // namespace xlink
