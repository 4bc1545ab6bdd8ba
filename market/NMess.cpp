/*
 * Message board of the participant. TfrmMess lists the messages from sel_mess2, and each row
 * carries the message id in Data and the sender's participant in Data2. The user can add or delete
 * messages. Tad_messa stores a new text with insert_for_trader and then sends the notice through
 * SendMessageNotice. Deletion goes through delete_for_makler and is allowed only for the
 * participant's own messages. Rows wrap their text over as many lines as it needs, and a hint
 * shows the whole text of a cell.
 */
#include "market/NMess.h"

#include "link/sqlrelay/DODQuery.h"
#include "link/trading/trade_codes.h"
#include "platform/dialog_buttons.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/radio_group.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/shell/tree_grid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace market {

using namespace workstation;

namespace {

// :d is the participant whose messages are listed.
const QString kSelect = QStringLiteral("execute procedure sel_mess2(:d)");
// :p1 is the recipient (-1 or the participant), :p2 the sender's participant and :p3 the text.
const QString kStore = QStringLiteral("execute procedure insert_for_trader(1, :p1, :p2, :p3)");
// :p is the message id kept in the row's Data.
const QString kDelete = QStringLiteral("execute procedure delete_for_makler( :p, 3)");

enum Column { colTime = 0,
              colSender = 1,
              colText = 2 };

// Message rows take as many lines as their texts need in the columns' widths.
class WrapDelegate : public GridDelegate {
public:
    explicit WrapDelegate(TreeGrid *grid) : GridDelegate(grid), m_grid(grid) {}
    // The height comes from wrapping the text in the column's current width less 8 pixels, inside
    // a rect tall enough for any text. For example, a text needing three 15-pixel lines asks for
    // 49 pixels if that is more than the default. A zero or negative width keeps the default
    // height.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = GridDelegate::sizeHint(option, index);
        const int width = m_grid->header()->sectionSize(index.column()) - 8;
        if (width > 0) {
            const QRect r = option.fontMetrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                            index.data(Qt::DisplayRole).toString());
            s.setHeight(std::max(s.height(), r.height() + 4));
        }
        return s;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        GridDelegate::initStyleOption(option, index);
        // Wrapping with no eliding makes painting use the same lines that the height was measured
        // for.
        option->features |= QStyleOptionViewItem::WrapText;
        option->textElideMode = Qt::ElideNone;
    }

private:
    TreeGrid *m_grid;
};

QString field(xlink::TZAQQuery &q, const char *name) { return q.FieldByName(QString::fromLatin1(name))->AsString().trimmed(); }

} // namespace

// Only the recipient and the sender's participant are filled in; every other argument stays zero
// or false.
void SendMessageNotice(std::int32_t recipient)
{
    // the firm field names the sender's participant
    SendAmountCommand(tradeproto::txMessage, recipient, 0, false, WsSession.PartId, 0, 0, 0, 0);
}

// ---- the dialog ---------------------------------------------------------------------

Tad_messa::Tad_messa(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ad_messa"));
    setWindowTitle(QStringLiteral("Добавить сообщение"));
    auto *label = new QLabel(QStringLiteral("Дилеры"), this);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo1"));
    RGRecipient = new platform::RadioGroup(QStringLiteral("RGRecipient"), QStringLiteral("Получатель"),
                                           {QStringLiteral("Маклер"), QStringLiteral("Своя группа")}, this);
    RGRecipient->SetSideBySide();
    RBMakler = RGRecipient->Button(0);
    RBMakler->setObjectName(QStringLiteral("RBMakler"));
    RBGroup = RGRecipient->Button(1);
    RBGroup->setObjectName(QStringLiteral("RBGroup"));
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("ОК"), QStringLiteral("Cancel"), OKBtn, CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addWidget(label);
    main->addWidget(Memo);
    main->addWidget(RGRecipient);
    main->addLayout(buttons);
    resize(380, 240);
    // Every change to the text is checked against MaxText.
    connect(Memo, &QPlainTextEdit::textChanged, this, &Tad_messa::limitText);
    // a failed store shows the relay's error and the dialog stays open
    connect(OKBtn, &QPushButton::clicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("message"), this, [this] { OKBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void Tad_messa::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void Tad_messa::FormShow()
{
    // Each show resets the choice to index 0, the operator, whatever the last use chose.
    RGRecipient->SetItemIndex(0);
    Memo->setFocus();
}

void Tad_messa::limitText()
{
    const QString text = Memo->toPlainText();
    if (text.size() <= MaxText)
        return;
    // setPlainText would raise textChanged again; the blocker keeps this slot from running inside
    // itself.
    const QSignalBlocker block(Memo);
    // For example, 300 pasted characters keep the first 255. The cursor is then moved to the end,
    // because setPlainText puts it at the start.
    Memo->setPlainText(text.left(MaxText));
    QTextCursor c = Memo->textCursor();
    c.movePosition(QTextCursor::End);
    Memo->setTextCursor(c);
}

// Index 1 gives the own participant; index 0 and any other value give -1.
std::int32_t Tad_messa::Recipient() const { return RGRecipient->ItemIndex() == 1 ? WsSession.PartId : -1; }

void Tad_messa::OKBtnClick()
{
    const std::int32_t recipient = Recipient();
    xlink::TZAQQuery qu;
    qu.SetSQL(kStore);
    qu.ParamByName(QStringLiteral("p1")).SetAsInteger(recipient);
    qu.ParamByName(QStringLiteral("p2")).SetAsInteger(WsSession.PartId);
    qu.ParamByName(QStringLiteral("p3")).SetAsString(Memo->toPlainText());
    qu.ExecSQL(); // a relay error goes to the default error display; nothing is sent then
    SendMessageNotice(recipient);
    accept();
}

// ---- the window ---------------------------------------------------------------------

TfrmMess::TfrmMess(UserSettings *settings, QWidget *parent) : TkwCustomForm(QStringLiteral("frmMess"), settings, parent)
{
    setWindowTitle(QStringLiteral("Сообщения"));
    SetColumns({{QStringLiteral("Время"), 70, Qt::AlignLeft, SortKind::Time, {}},
                {QStringLiteral("Отправитель"), 120, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Сообщение"), 320, Qt::AlignLeft, SortKind::Text, {}}});
    ElTree->setWordWrap(true);
    // Rows differ in height, so uniform heights must stay off for the delegate's sizeHint to take
    // effect.
    ElTree->setUniformRowHeights(false);
    ElTree->setItemDelegate(new WrapDelegate(ElTree));
    // A resized column changes how many lines each text needs, so the rows are laid out again.
    connect(ElTree->header(), &QHeaderView::sectionResized, ElTree, [this] { ElTree->doItemsLayout(); });
    ElTree->SetShowRootButtons(false);
    ActSetFilter->setVisible(false);

    // the grid and the two buttons below it
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    // The grid moves into a body widget so the two buttons can sit below it.
    ElTree->setParent(body);
    layout->addWidget(ElTree);
    auto *buttons = new QHBoxLayout;
    PBAdd = new QPushButton(QStringLiteral("Добавить"), body);
    PBAdd->setObjectName(QStringLiteral("PBAdd"));
    PBDel = new QPushButton(QStringLiteral("Удалить"), body);
    PBDel->setObjectName(QStringLiteral("PBDel"));
    buttons->addWidget(PBAdd);
    buttons->addWidget(PBDel);
    buttons->addStretch();
    layout->addLayout(buttons);
    setWidget(body);
    resize(560, 300);
    // hints: the whole text of the cell under the mouse
    ElTree->viewport()->installEventFilter(this);
    connect(PBAdd, &QPushButton::clicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("messages"), this, [this] { PBAddClick(); }); });
    connect(PBDel, &QPushButton::clicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("messages"), this, [this] { PBDelClick(); }); });
}

bool TfrmMess::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ElTree->viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex at = ElTree->indexAt(help->pos());
        const QString text = at.isValid() ? at.data(Qt::DisplayRole).toString() : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, ElTree->viewport());
        // The event is consumed, so no other hint replaces the cell's text.
        return true;
    }
    return TkwCustomForm::eventFilter(watched, event);
}

void TfrmMess::FormCreate()
{
    TkwCustomForm::FormCreate();
    xlink::GuardedCall(QStringLiteral("messages"), this, [this] { RefreshData(); });
}

void TfrmMess::RefreshData()
{
    xlink::TZAQQuery q;
    q.SetSQL(kSelect);
    q.ParamByName(QStringLiteral("d")).SetAsInteger(WsSession.PartId);
    {
        // The grid is cleared and refilled in full each time, and the update guard closes the
        // query when it ends.
        const TreeGridUpdate update(*Rows, [&] { q.Close(); });
        Rows->Clear();
        q.Open();
        for (; !q.Eof(); q.Next()) {
            // An invalid time field passes 0 to the formatter instead of a converted date.
            const double time = q.FieldByName(QStringLiteral("(expression)_3"))->AsDateTime().isValid()
                                    ? platform::fromQDateTime(q.FieldByName(QStringLiteral("(expression)_3"))->AsDateTime())
                                    : 0;
            // Data gets the message id from "(expression)_4", and deletion uses it.
            GridRow *row = AddItem(nullptr, platform::formatDateTime(QStringLiteral("hh:nn:ss"), time), false,
                                   q.FieldByName(QStringLiteral("(expression)_4"))->AsInteger());
            // Data2 holds the sender's participant, which PBDelClick compares with the session's.
            row->Data2 = q.FieldByName(QStringLiteral("(expression)_5"))->AsInteger();
            Rows->SetText(row, colSender, field(q, "(expression)_1"));
            Rows->SetText(row, colText, field(q, "(expression)_2"));
        }
    }
}

void TfrmMess::PBAddClick()
{
    {
        // The dialog lives in its own scope, so it is gone before the grid is read again.
        Tad_messa dialog(this);
        dialog.exec();
    }
    // The grid is refreshed whether the dialog was accepted or cancelled.
    RefreshData();
    if (ClearStatusNotice)
        ClearStatusNotice();
}

void TfrmMess::PBDelClick()
{
    const GridRow *row = SelectedRow();
    if (!row)
        return;
    // Only messages whose sender participant equals the session's may be deleted.
    if (row->Data2 != WsSession.PartId) {
        platform::showWarning(QStringLiteral("Удалять можно только свои сообщения !"), this);
        return;
    }
    xlink::TZAQQuery qu;
    qu.SetSQL(kDelete);
    qu.ParamByName(QStringLiteral("p")).SetAsInteger(row->Data);
    qu.ExecSQL();
    RefreshData();
    // The notice after a delete goes to the own participant.
    SendMessageNotice(WsSession.PartId);
}

} // namespace market
