/*
 * Window that asks for a date and writes a dated text file of central bank report rows, either for
 * the day session (currencies and securities) or for futures contracts. FormShow fills in today's
 * date; both buttons go through write, which parses the date, prepares the folder, asks for the
 * target file, runs the server procedures under a wait indicator and writes every line at once.
 * Only one window is open at a time: the constructor registers it in RptForms, the destructor
 * unregisters it, and OpenTCBRep_mn reuses a registered one.
 */
#include "reports/CBRep_mn.h"

#include "reports/RptSession.h"
#include "reports/tab_order.h"
#include "link/sqlrelay/DODQuery.h"
#include "reports/Arep_mn.h"
#include "reports/Fut_files.h"
#include "reports/Ral_Main.h"
#include "platform/files/RepUtils.h"
#include "platform/format.h"
#include "platform/files/text_forms.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

namespace reports {

using reportengine::DataSource;

namespace {

// Wraps a procedure name into an execute statement with one date parameter set to midnight; for
// example, cb_fut2 becomes "execute procedure cb_fut2 (:dat)".
std::unique_ptr<reportengine::TableSource> openProc(const QString &proc, const QDate &date)
{
    return OpenRows(QStringLiteral("execute procedure %1 (:dat)").arg(proc), [&](xlink::TZAQQuery &q) {
        q.ParamByName(QStringLiteral("dat")).SetAsDateTime(QDateTime(date, QTime(0, 0)));
    });
}

} // namespace

TCBRep_mn::TCBRep_mn(const QString *commonReps, QWidget *parent) : QWidget(parent), m_folder(commonReps)
{
    setObjectName(QStringLiteral("CBRep_mn"));
    setWindowTitle(QStringLiteral("Отчеты ЦБ"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Дата :"), this), 0, 0);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    grid->addWidget(Edit1, 0, 1);
    Button1 = new QPushButton(QStringLiteral("Дневная сессия по валюте и ЦБ"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Фьючерсные контракты"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    grid->addWidget(Button1, 1, 0, 1, 2);
    grid->addWidget(Button2, 2, 0, 1, 2);
    connect(Button1, &QPushButton::clicked, this, &TCBRep_mn::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TCBRep_mn::Button2Click);
    // one size, the one its texts need once the window is shown
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // Returns the chosen path, or an empty string on cancel; write treats an empty result as a
    // cancel and writes nothing.
    SaveDialog1 = [this](const QString &proposal) {
        QFileDialog dlg(this, QString(), proposal, QStringLiteral("*.txt"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.selectFile(proposal);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
    TabOrderFollowsLayout(this);
    RptForms.CBRep_mn = this;
}

TCBRep_mn::~TCBRep_mn()
{
    // Clears the registry only while it still points at this window, so a newer window's entry is
    // never erased.
    if (RptForms.CBRep_mn == this)
        RptForms.CBRep_mn = nullptr;
}

void TCBRep_mn::FormShow()
{
    Edit1->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
}

void TCBRep_mn::Button1Click()
{
    write(false);
}

void TCBRep_mn::Button2Click()
{
    write(true);
}

void TCBRep_mn::write(bool futures)
{
    const QString typed = Edit1->text();
    // Leading and trailing blanks are ignored, but an impossible date such as 31.02.2024 is
    // invalid; the error then shows the text as it was typed, without trimming.
    const QDate date = QDate::fromString(typed.trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid()) {
        ShowError(platform::invalidDateText(typed));
        return;
    }
    // Failing to create the default folder only logs a warning, since the dialog can still open
    // and the user can pick another place.
    if (m_folder && !m_folder->isEmpty())
        // the dialog opens in it
        if (const auto st = reportfiles::MakeFolderOf(*m_folder); !st)
            qWarning("tarvo_rp: %s", qPrintable(st.error().text));
    // No separator is inserted between folder and file name, so the folder string must already end
    // with one.
    const QString chosen = SaveDialog1 ? SaveDialog1((m_folder ? *m_folder : QString()) + CbFileName(futures, date))
                                       : QString();
    if (chosen.isEmpty())
        return;
    if (const auto st = reportfiles::MakeFolderOf(chosen); !st) {
        ShowError(st.error().text);
        return;
    }
    QStringList lines;
    // Lines are collected before anything is written, so a failing query leaves no partial file.
    const auto collect = [&] {
        // up while the exchange is asked; an error's box stands alone
        TWaitShown wait;
        if (futures) {
            const auto rows = openProc(QStringLiteral("cb_fut2"), date);
            for (int r = 0; r < rows->RowCount(); ++r)
                lines << CbFuturesLine(*rows, r, date);
            return;
        }
        // Security rows from cb_iss2 come first, then currency rows from cb_val2, each parsed
        // against the same date.
        for (const char *proc : {"cb_iss2", "cb_val2"}) {
            const auto rows = openProc(QString::fromLatin1(proc), date);
            for (int r = 0; r < rows->RowCount(); ++r)
                lines << CbDaySessionLine(*rows, r, date);
        }
    };
    const bool ok = RunGuarded(collect, this);
    // A false result from RunGuarded means the collection failed, and the write is skipped.
    if (!ok)
        return;
    if (const auto st = reportfiles::WriteFilesWhole({{chosen, CbFileBytes(lines)}}); !st)
        ShowError(st.error().text);
}

TCBRep_mn *CBRep_mn()
{
    return RptForms.CBRep_mn.data();
}

TCBRep_mn *OpenTCBRep_mn(QWidget *mdiParent, const QString *commonReps)
{
    // A window already registered is brought back to the main area instead of opening a second
    // one.
    if (TCBRep_mn *w = RptForms.CBRep_mn.data()) {
        BringBackInMainArea(w);
        return w;
    }
    auto *w = new TCBRep_mn(commonReps);
    ShowInMainArea(mdiParent, w);
    // Runs after the window is shown, so the date field starts at today's date.
    w->FormShow();
    return w;
}

} // namespace reports
