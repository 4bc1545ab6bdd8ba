/*
 * Shows the start-up pick list of connection gates, read from the [Hosts] section of an ini file,
 * and rewrites that file so the chosen gate comes first. The dialog fills its list once, after its
 * first show, from keys Gate00 to Gate03, skipping empty and "-" entries. If the list ends up
 * empty, it shows an error box, requests termination and rejects itself. SwapChosenGate works
 * apart from the dialog: it moves a chosen address into Gate00 and the former Gate00 into the key
 * that held the address, and it writes the file only when something changed.
 */
#include "workstation/GateList_Frm.h"

#include "link/dialogs/Psw_check.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace workstation {

namespace {
const QString kHosts = QStringLiteral("Hosts");
// The four keys in order; index 0 is the slot that SwapChosenGate fills.
const char *const kGateKeys[] = {"Gate00", "Gate01", "Gate02", "Gate03"};
} // namespace

TGateListFrm::TGateListFrm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("GateListFrm"));
    setWindowTitle(QStringLiteral("Точка подключения к ТС"));

    // A pick list of the configured gates: a typed address would not be the
    // one the start-up connects to.
    cmGateList = new QComboBox(this);
    cmGateList->setObjectName(QStringLiteral("cmGateList"));
    cmGateList->setEditable(false);
    cmGateList->setMinimumWidth(220);
    QFont bold = cmGateList->font();
    bold.setBold(true);
    cmGateList->setFont(bold);

    btnOK = new QPushButton(QStringLiteral("Войти"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnCANCEL = new QPushButton(QStringLiteral("Отменить"), this);
    btnCANCEL->setObjectName(QStringLiteral("btnCANCEL"));
    connect(btnCANCEL, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCANCEL);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cmGateList);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TGateListFrm::IniFileName() const
{
    // An empty folder means the working folder at call time, so base name "ws" gives <working
    // folder>/ws.ini.
    const QString folder = m_folder.isEmpty() ? QDir::currentPath() : m_folder;
    return QDir(folder).filePath(m_baseName + QStringLiteral(".ini"));
}

bool TGateListFrm::FillGateList(QComboBox *combo, QString &last)
{
    // The file is read afresh on each call.
    const platform::IniFile ini(IniFileName());
    combo->clear();
    for (const char *key : kGateKeys) {
        // last ends as the trimmed value of the final key read (Gate03), even when earlier keys
        // were added; FormShow quotes it in its error box.
        last = ini.readString(kHosts, QString::fromLatin1(key)).trimmed();
        // "-" marks a gate that is not in use: it is never offered
        if (!last.isEmpty() && !IsUnusedGate(last))
            combo->addItem(last);
    }
    // On false the combo is left empty; only on success is it enabled and the first gate selected.
    if (combo->count() == 0)
        return false;
    combo->setEnabled(true);
    combo->setCurrentIndex(0);
    return true;
}

void TGateListFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred on its screen's available area each time it is shown.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // m_filled makes the fill happen once per dialog, even if the dialog is hidden and shown
    // again.
    if (!m_filled) {
        m_filled = true;
        // Queued so that the fill, and on failure the box and reject, run from the event loop
        // after this show event has finished rather than inside it.
        QMetaObject::invokeMethod(this, &TGateListFrm::FormShow, Qt::QueuedConnection);
    }
}

void TGateListFrm::FormShow()
{
    QString last;
    if (FillGateList(cmGateList, last))
        return;
    // The box's answer is not read: OK and Cancel both lead to termination.
    platform::messageBox(QStringLiteral("Внимание! Список адресов подключения не заполнен! \r\n(\"%1\")\r\nПроверьте INI файл. Выход")
                             .arg(last),
                         platform::captionError(), platform::BoxButtons::OkCancel, platform::BoxIcon::Error,
                         platform::BoxButton::Cancel, this);
    xlink::TerminateApplication();
    // Closes the dialog, so a caller's exec returns Rejected.
    reject();
}

bool IsUnusedGate(const QString &entry)
{
    // Leading blanks are ignored, so " - spare" counts as unused.
    return entry.trimmed().startsWith(QLatin1Char('-'));
}

platform::Status SwapChosenGate(const QString &iniFileName, const QString &chosen)
{
    platform::IniFile ini(iniFileName);
    // With auto-flush off, the writes reach the file together through updateFile at the end; an
    // early return on a failed write skips updateFile.
    ini.setAutoFlush(false);
    const QString text = chosen.trimmed();
    const QString gate00 = ini.readString(kHosts, QStringLiteral("Gate00")).trimmed();
    // Only logged: an unused Gate00 is swapped out like any other value.
    if (IsUnusedGate(gate00) && !text.isEmpty() && !IsUnusedGate(text))
        qWarning("%s", qPrintable(QStringLiteral("Hosts/Gate00 holds an unused gate (\"%1\"): %2 takes its place")
                                      .arg(gate00, text)));
    bool changed = false;
    // Only Gate01 to Gate03 are searched, since Gate00 is the target.
    for (int i = 1; i < 4; ++i) {
        const QString key = QString::fromLatin1(kGateKeys[i]);
        // Skips when nothing usable was chosen, when the choice already is Gate00, or when this
        // key holds another address. For example, with Gate00 "A", Gate02 "B" and "B" chosen,
        // Gate00 becomes "B" and Gate02 becomes "A".
        if (text.isEmpty() || IsUnusedGate(text) || text == gate00 || ini.readString(kHosts, key).trimmed() != text)
            continue;
        // A failed write returns its status at once.
        if (auto s = ini.writeString(kHosts, QStringLiteral("Gate00"), text); !s)
            return s;
        if (auto s = ini.writeString(kHosts, key, gate00); !s)
            return s;
        changed = true;
    }
    // When nothing changed, a default Status is returned and the file is not written.
    return changed ? ini.updateFile() : platform::Status();
}

} // namespace workstation
