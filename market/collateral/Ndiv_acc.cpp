/*
 * Shows the participant's accounts split into sections, from v2_show_acc, and sends transfers of
 * an amount between sections over the trade stream. ExecModalWindow runs a form as an
 * application-modal window in its own event loop, which ends when the window is hidden or closed.
 * TfrmDvacc reloads on each show. Its button or a double click calls OpenTransfer, which fills
 * TCh_acc from the selected section row, runs it and then reloads. SendTransfer checks the amount
 * and both sectors, sends txAccountTransfer, waits for the result and accepts only when the
 * stream's last result is not negative.
 */
#include "market/collateral/Ndiv_acc.h"

#include "link/sqlrelay/DODQuery.h"
#include "link/trading/trade_codes.h"
#include "market/collateral/collateral_logic.h"
#include "platform/dialog_buttons.h"
#include "platform/message_box.h"
#include "platform/number_field_keys.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/column_widths.h"
#include "workstation/shell/selected_row.h"
#include "workstation/shell/tree_grid.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace market {

using namespace workstation;

namespace {

// Ends a local loop when the window it watches is hidden or goes. Esc in the
// window closes it, as it closes a dialog, unless a field being typed in
// takes it (a tree's in-place editor gives up its edit).
class CloseWatch : public QObject {
public:
    // The watch is parented to the window, so the window deletes it. It filters the application as
    // well as the window, so it also sees key presses aimed at the window's children.
    CloseWatch(QWidget *w, QEventLoop *loop) : QObject(w), m_window(w), m_loop(loop)
    {
        w->installEventFilter(this);
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Either a hide or a close ends the loop that ExecModalWindow is waiting in.
        if (o == m_window && (e->type() == QEvent::Hide || e->type() == QEvent::Close))
            m_loop->quit();
        // Only a bare Esc is handled; Esc with any modifier, and every other event, goes on
        // unchanged.
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(e)->key() != Qt::Key_Escape ||
            static_cast<QKeyEvent *>(e)->modifiers() != Qt::NoModifier)
            return false;
        auto *target = qobject_cast<QWidget *>(o);
        // Esc aimed outside this window is left alone. So is Esc aimed at a line edit, combo box
        // or spin box, which keep the key for themselves.
        if (!target || (target != m_window && !m_window->isAncestorOf(target)) || qobject_cast<QLineEdit *>(target) ||
            qobject_cast<QComboBox *>(target) || qobject_cast<QAbstractSpinBox *>(target))
            return false;
        // Closing sends a Close event, which quits the loop through the check above; returning
        // true consumes the Esc.
        m_window->close();
        return true;
    }

private:
    QWidget *m_window;
    QEventLoop *m_loop;
};

// Field text with surrounding blanks trimmed.
QString text(xlink::TZAQQuery &q, int i) { return q.Field(i)->AsString().trimmed(); }
// A NULL amount reads as 0.
double real(xlink::TZAQQuery &q, int i) { return q.Field(i)->IsNull() ? 0.0 : q.Field(i)->AsFloat(); }

} // namespace

void ExecModalWindow(TkwForm *window, QWidget *centreOn)
{
    QPointer<TkwForm> w = window;
    // The window must survive being closed, because the caller still owns it after the loop ends.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    new CloseWatch(w, &loop);
    // centred on the main window (else on its screen), the title bar on the screen
    QWidget *anchor = centreOn ? centreOn->window() : nullptr;
    const QRect area = anchor && anchor->isVisible() ? anchor->frameGeometry()
                       : w->screen()                 ? w->screen()->availableGeometry()
                                                     : QRect();
    if (area.isValid()) {
        // ensurePolished lets the window's size settle before the frame is computed from it.
        w->ensurePolished();
        QRect frame(QPoint(), w->size());
        frame.moveCenter(area.center());
        if (const QScreen *screen = QGuiApplication::screenAt(area.center())) {
            const QRect avail = screen->availableGeometry();
            // The max keeps the clamp's upper limit from falling below the lower one when the
            // window is wider than the screen, which pins it to the left edge. For example, with
            // the screen at 0–1919 and a frame 2000 wide, 1919 − 2000 = −81, so the upper limit
            // becomes 0 and the left edge is set to 0.
            frame.moveLeft(std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() - frame.width())));
            // The same clamping applies vertically, so the title bar stays on screen.
            frame.moveTop(std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - frame.height())));
        }
        w->move(frame.topLeft());
    }
    w->show();
    // Blocks here until CloseWatch quits the loop.
    loop.exec();
}

// ---- the dialog -------------------------------------------------------------------------

TCh_acc::TCh_acc(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Ch_acc"));
    setWindowTitle(QStringLiteral("Перевод"));
    // Display fields are read-only and disabled; only the amount field Ed is editable.
    const auto edit = [this](const char *name, bool enabled) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(!enabled);
        e->setEnabled(enabled);
        return e;
    };
    Edit1 = edit("Edit1", false);
    Edit2 = edit("Edit2", false);
    Edit3 = edit("Edit3", false);
    Ed = edit("Ed", true);
    // The dialog filters Ed's key presses itself (see eventFilter), and GuardNumberField handles
    // pastes.
    Ed->installEventFilter(this);
    // a paste is typed through the amount's filter, whole or not at all
    platform::GuardNumberField(Ed, [](const platform::FieldTyping &, QChar c) -> std::optional<QChar> {
        // SectionAmountKey maps the typed character; a null result means the character is
        // rejected.
        const QChar put = SectionAmountKey(c);
        return put.isNull() ? std::nullopt : std::optional<QChar>(put);
    });
    CBx1 = new QComboBox(this);
    CBx1->setObjectName(QStringLiteral("CBx1"));
    CBx2 = new QComboBox(this);
    CBx2->setObjectName(QStringLiteral("CBx2"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Код счёта :"), Edit1);
    form->addRow(QStringLiteral("Счёт :"), Edit2);
    form->addRow(QStringLiteral("Название счёта :"), Edit3);
    form->addRow(QStringLiteral("Сумма"), Ed);
    const auto group = [this](const QString &title, QComboBox *list) {
        auto *g = new QGroupBox(title, this);
        auto *f = new QFormLayout(g);
        f->addRow(QStringLiteral("Раздел"), list);
        return g;
    };
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("OK"), QStringLiteral("Cancel"), OKBtn, CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(group(QStringLiteral("Снять с"), CBx1));
    main->addWidget(group(QStringLiteral("Добавить на"), CBx2));
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("section transfer"), this, [this] { SendTransfer(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The sector lists are filled during construction, so a caller can search them straight after
    // creating the dialog.
    FormCreate();
}

void TCh_acc::FormCreate()
{
    // "Торги" (8), then the securities market's sectors of the user but the REPO sector
    for (QComboBox *c : {CBx1, CBx2})
        c->addItem(QStringLiteral("Торги"), 8);
    for (const TPrivRec &p : WsSession.PrivTable) {
        // The first entry with a sector id of 0 or less ends the scan, as the end of the table.
        if (p.SectorId <= 0)
            break;
        if (MarketOfSector(p.SectorId) != 1 || p.SectorId == 16)
            continue;
        QString name;
        SectorName(p.SectorId, name);
        for (QComboBox *c : {CBx1, CBx2})
            c->addItem(name.trimmed(), p.SectorId);
    }
    // Both lists start on "Торги".
    CBx1->setCurrentIndex(0);
    CBx2->setCurrentIndex(0);
}

bool TCh_acc::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Ed && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        const QString t = k->text();
        // a key held with Ctrl, Alt or Meta is a command, never a character
        if (const std::optional<bool> command = platform::NumberFieldCommand(*k))
            return !*command || QDialog::eventFilter(watched, event);
        // Keys that do not produce one printable character, such as Backspace or the arrows, fall
        // through to the base filter and reach Ed.
        if (t.size() == 1 && t[0].isPrint()) {
            const QChar c = SectionAmountKey(t[0]);
            if (!c.isNull())
                Ed->insert(QString(c));
            return true; // the mapped key is in, any other printable key dropped
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TCh_acc::SendTransfer()
{
    // The checks run in this order: the amount is present, each sector list has text, and the
    // amount parses. The first failure warns, focuses the offending field and keeps the dialog
    // open.
    if (Ed->text().isEmpty()) {
        platform::showWarning(QStringLiteral("Сумма не определена  !"), this);
        Ed->setFocus();
        return;
    }
    for (QComboBox *c : {CBx1, CBx2})
        if (c->currentText().isEmpty()) {
            platform::showWarning(QStringLiteral("Сектор не определен  !"), this);
            c->setFocus();
            return;
        }
    double amount = 0;
    if (!ParseSectionAmount(Ed->text(), amount)) {
        platform::showWarning(QStringLiteral("Ошибка ввода суммы"), this);
        Ed->setFocus();
        return;
    }
    // The source sector, '+', false, the destination sector, the amount and the account id are
    // passed as they stand. If the send fails, the dialog stays open.
    if (!SendAmountCommand(tradeproto::txAccountTransfer, CBx1->currentData().toInt(), '+', false,
                           CBx2->currentData().toInt(), amount, AccountId, 0, 0)) {
        Ed->setFocus();
        return;
    }
    // WaitForResult may run events while it waits, and the dialog could be destroyed then. The
    // guard stops any further use of this dialog after it is gone.
    QPointer<TCh_acc> self = this;
    WaitForResult();
    if (!self)
        return;
    TTradeStream *s = OrderStream();
    // The dialog stays open without a stream or with a negative last result.
    if (!s || s->LastResult() < 0) {
        Ed->setFocus();
        return;
    }
    accept();
}

// ---- the window -------------------------------------------------------------------------

TfrmDvacc::TfrmDvacc(UserSettings *settings, QWidget *parent) : TkwCustomForm(QStringLiteral("frmDvacc"), settings, parent)
{
    setWindowTitle(QStringLiteral("Переводы между разделами"));
    const auto number = [](const char *caption) {
        return GridColumn{QString::fromUtf8(caption), 100, Qt::AlignRight, SortKind::Number, {}};
    };
    SetColumns({{QStringLiteral("Код счета"), 90, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Счет"), 160, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Раздел"), 160, Qt::AlignLeft, SortKind::Text, {}},
                number("Входящие"),
                number("Текущие"),
                number("Плановые"),
                number("Овердрафт"),
                number("Блокированные"),
                {QStringLiteral("Наименование счета"), 200, Qt::AlignLeft, SortKind::Text, {}}});
    // the sections' names, the account numbers
    std::vector<TypicalText> typical = SectorNames(2);
    // Column 1 gets a typical account number as its width sample.
    typical.insert(typical.end(), {{1, TypicalAccount()}});
    FitTypicalWidths(*this, typical);
    ActSetFilter->setVisible(false);
    auto *body = new QWidget(this);
    auto *layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QVBoxLayout;
    BtnTransfer = new QPushButton(QStringLiteral("Перевод"), body);
    BtnTransfer->setObjectName(QStringLiteral("BtnTransfer"));
    panel->addWidget(BtnTransfer);
    panel->addStretch();
    layout->addLayout(panel);
    // The tree is moved into the body, beside the button panel, and takes all the remaining width.
    ElTree->setParent(body);
    layout->addWidget(ElTree, 1);
    setWidget(body);
    resize(900, 300);
    // shown on its own: all the columns in view beside the button
    WidenToColumns(*this, *ElTree, panel->sizeHint().width() + layout->spacing());
    // The button and a double click share the same guarded call to OpenTransfer.
    const auto transfer = [this] { xlink::GuardedCall(QStringLiteral("section transfer"), this, [this] { OpenTransfer(); }); };
    connect(BtnTransfer, &QPushButton::clicked, this, transfer);
    connect(ElTree, &QTreeView::doubleClicked, this, transfer);
}

void TfrmDvacc::showEvent(QShowEvent *event)
{
    TkwCustomForm::showEvent(event);
    // Reloads every time the window is shown, not only the first time.
    xlink::GuardedCall(QStringLiteral("section transfers"), this, [this] { FormShow(); });
}

void TfrmDvacc::closeEvent(QCloseEvent *event)
{
    TkwCustomForm::closeEvent(event);
    // closed is emitted only if the base handler left the close accepted.
    if (event->isAccepted())
        emit closed();
}

void TfrmDvacc::FormShow() { RefreshData(); }

void TfrmDvacc::RefreshData()
{
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure v2_show_acc(:tr)"));
    q.ParamByName(QStringLiteral("tr")).SetAsInteger(WsSession.PartId);
    const GridRow *current = SelectedRow();
    // Only a section row's key is remembered; a group row, or no row, gives 0, which means nothing
    // is reselected.
    const int32_t selected = current && !current->Group ? current->Data : 0;
    {
        // The grid is merged in place rather than cleared. The query opens inside the update
        // block, so the block's end closes it.
        const TreeGridUpdate update(*Rows, [&] { q.Close(); });
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const QString code = text(q, 7);
            GridRow *group = nullptr;
            // In grouped mode, each account code (field 7) has one top-level group row, found by
            // its text or created on first sight.
            if (Grouped()) {
                for (int i = 0; i < Rows->TopCount() && !group; ++i)
                    if (Rows->Top(i)->Group && Rows->Top(i)->Texts[0] == code)
                        group = Rows->Top(i);
                if (!group)
                    group = AddItem(nullptr, code, true, 0);
            }
            // Field 0 is the section row's key; an existing row with that key is updated, and a
            // new one is added only if none is found.
            const int32_t key = q.Field(0)->AsInteger();
            GridRow *row = nullptr;
            const auto match = [key](GridRow *r) { return !r->Group && r->Data == key; };
            // A row is looked up among its group's children in grouped mode, and across the whole
            // tree otherwise.
            if (group) {
                for (auto &c : group->Children)
                    if (!row && match(c.get()))
                        row = c.get();
            } else {
                Rows->ForEachRow([&](GridRow *r) {
                    if (!row && match(r))
                        row = r;
                });
            }
            if (!row)
                row = AddItem(group, code, Grouped(), key);
            // Field 9 becomes Data2, which OpenTransfer passes on as the dialog's AccountId.
            row->Data2 = q.Field(9)->AsInteger();
            Rows->SetText(row, colAccount, text(q, 8));
            Rows->SetText(row, colSection, text(q, 1));
            for (int c = 0; c < 5; ++c)
                Rows->SetText(row, colIn + c, VolumeText(real(q, 2 + c), 2));
            Rows->SetText(row, colName, text(q, 10));
        }
    }
    // Expansion is applied after the update ends, and the remembered key is then made current
    // again.
    ElTree->ApplyInitialExpansion();
    Rows->ForEachRow([this, selected](GridRow *r) {
        if (selected && !r->Group && r->Data == selected)
            ElTree->setCurrentIndex(Rows->IndexOf(r));
    });
}

void TfrmDvacc::OpenTransfer()
{
    const QModelIndex at = SelectedIndex(*ElTree);
    GridRow *row = Rows->RowOf(at);
    // a section row under its account's group; without groups none qualifies
    if (!row || !at.parent().isValid() || row->Group)
        return;
    {
        TCh_acc dialog(this);
        // The dialog is filled from the row's cells before exec. AccountId comes from Data2, which
        // RefreshData read from field 9.
        dialog.AccountId = row->Data2;
        dialog.Edit1->setText(Rows->Text(row, colCode));
        dialog.Edit2->setText(Rows->Text(row, colAccount));
        dialog.Edit3->setText(Rows->Text(row, colName));
        // without group separators, and with the point the field reads
        dialog.Ed->setText(StripGroupSeparators(Rows->Text(row, colCur)).replace(QLatin1Char(','), QLatin1Char('.')));
        // The source list is set to the row's section when it is listed. Otherwise it stays on
        // "Торги".
        const int at = dialog.CBx1->findText(Rows->Text(row, colSection));
        if (at >= 0)
            dialog.CBx1->setCurrentIndex(at);
        // BeforeTransferDialog sees the filled dialog just before exec.
        if (BeforeTransferDialog)
            BeforeTransferDialog(dialog);
        dialog.exec();
    }
    // The dialog is gone when its block ends. The grid is reloaded whether the transfer was
    // accepted or cancelled.
    RefreshData();
}

} // namespace market
