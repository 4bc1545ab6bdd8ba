/*
 * Helpers shared by the draft package windows: they bind and run the package procedure
 * ins_del_trade_book, read the package query's rows into TDraftRow values by column position, and
 * send imported DBF records to v2_imp_ord one at a time. Each call opens its own query on the
 * connection it is given, so nothing is kept between calls except the trader and part ids read
 * from WsSession. An import stops at the first record the exchange refuses, and WarnImportRefusal
 * turns the answer's leading digit into its message.
 */
#include "orders/packages/package_common.h"

#include "link/dialogs/guarded_application.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/ErrorBoundary.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/tree_grid.h"

#include <QDateTime>
#include <QFileDialog>

#include <exception>

namespace orders {

QString TradeBookSql()
{
    return QStringLiteral("execute procedure ins_del_trade_book(\r\n"
                          ":mode, :i_id, :tr_id, :typ, :pr, :vol, :sm, :vid, \r\n"
                          ":cl_id, :stat, :comm, :ob, :i_id_r, :cl_kod, :ac_id)");
}

namespace {

// A null value is bound as a typed integer NULL rather than 0; any other value goes through toInt,
// so text that is not a number binds 0.
void integer(xlink::TParam &p, const QVariant &v)
{
    if (v.isNull())
        p.SetValue(xlink::TFieldType::ftInteger, QVariant());
    else
        p.SetAsInteger(v.toInt());
}

// A null value stays NULL with string type, so an empty string and a missing value reach the
// procedure differently.
void text(xlink::TParam &p, const QVariant &v)
{
    if (v.isNull())
        p.SetValue(xlink::TFieldType::ftString, QVariant());
    else
        p.SetAsString(v.toString());
}

} // namespace

void BindTradeBook(xlink::TZAQQuery &q, const TTradeBookCall &c)
{
    // All fifteen parameters are bound on every call, so fields left as a default QVariant in the
    // call go as NULL, while Mode, a plain int, always goes as a number.
    q.SetSQL(TradeBookSql());
    integer(q.ParamByName(QStringLiteral("mode")), c.Mode);
    integer(q.ParamByName(QStringLiteral("i_id")), c.IId);
    integer(q.ParamByName(QStringLiteral("tr_id")), c.TrId);
    text(q.ParamByName(QStringLiteral("typ")), c.Typ);
    text(q.ParamByName(QStringLiteral("pr")), c.Pr);
    integer(q.ParamByName(QStringLiteral("vol")), c.Vol);
    text(q.ParamByName(QStringLiteral("sm")), c.Sm);
    text(q.ParamByName(QStringLiteral("vid")), c.Vid);
    integer(q.ParamByName(QStringLiteral("cl_id")), c.ClId);
    text(q.ParamByName(QStringLiteral("stat")), c.Stat);
    text(q.ParamByName(QStringLiteral("comm")), c.Comm);
    text(q.ParamByName(QStringLiteral("ob")), c.Ob);
    integer(q.ParamByName(QStringLiteral("i_id_r")), c.IIdR);
    text(q.ParamByName(QStringLiteral("cl_kod")), c.ClKod);
    integer(q.ParamByName(QStringLiteral("ac_id")), c.AcId);
}

bool RunTradeBook(xlink::TZAQConnection *conn, const TTradeBookCall &c, QString *error)
{
    // Without a connection nothing runs, and false comes back with error left as it was.
    if (!conn)
        return false;
    try {
        xlink::TZAQQuery q;
        q.SetDODConnection(conn);
        BindTradeBook(q, c);
        q.ExecSQL();
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

void RunTradeBookShowingError(xlink::TZAQConnection *conn, const TTradeBookCall &c, QWidget *parent)
{
    QString error;
    if (!RunTradeBook(conn, c, &error)) {
        workstation::logError(QStringLiteral("trade book"), error);
        platform::showError(error, parent);
    }
}

std::vector<TDraftRow> ReadDrafts(xlink::TZAQQuery &q)
{
    std::vector<TDraftRow> rows;
    // Reading starts from First, so a query already moved on is read from its beginning; a null
    // field is stored as an empty QVariant so that TDraftRow::IsNull treats it as missing.
    for (q.First(); !q.Eof(); q.Next()) {
        TDraftRow r;
        for (int i = 0; i < q.FieldCount(); ++i) {
            xlink::TField *f = q.Field(i);
            r.F.push_back(f->IsNull() ? QVariant() : f->Value());
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

QString ChooseDbfFile(bool save, const QString &title, QWidget *parent)
{
    const QString filter = QStringLiteral("Файлы DBF (*.dbf);;Все файлы (*.*)");
    if (save)
        return QFileDialog::getSaveFileName(parent, title, QString(), filter);
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

bool AskDraft(const QString &text, QWidget *parent)
{
    return platform::messageBox(text, platform::captionWarning(), platform::BoxButtons::OkCancel,
                                platform::BoxIcon::Question, platform::BoxButton::None, parent) == platform::BoxButton::Ok;
}

void WarnDraft(const QString &text, QWidget *parent)
{
    platform::messageBox(text, platform::captionWarning(), platform::BoxButtons::Ok, platform::BoxIcon::Warning,
                         platform::BoxButton::None, parent);
}

QString DraftTimeText(const QVariant &v)
{
    if (v.isNull())
        return {};
    const QDateTime dt = v.toDateTime();
    // A value that converts to a valid date-time is shown as a time only; anything else is shown
    // as its own text, and null gives an empty cell.
    return dt.isValid() ? platform::timeToStr(platform::fromQDateTime(dt)) : v.toString();
}

std::vector<TDraftRow> QueryDrafts(xlink::TZAQConnection *conn, const QString &procedure, QWidget *parent)
{
    if (!conn)
        return {};
    std::vector<TDraftRow> drafts;
    // drafts is assigned only after ReadDrafts returns, so a failure anywhere inside leaves the
    // caller with no rows rather than a partial list.
    xlink::GuardedCall(QStringLiteral("drafts of %1").arg(procedure), parent, [&] {
        xlink::TZAQQuery q;
        q.SetDODConnection(conn);
        q.SetSQL(QStringLiteral("execute procedure %1(:im, :dl)").arg(procedure));
        q.ParamByName(QStringLiteral("im")).SetAsInteger(workstation::WsSession.TraderId);
        q.ParamByName(QStringLiteral("dl")).SetAsInteger(workstation::WsSession.PartId);
        q.Open();
        drafts = ReadDrafts(q);
    });
    return drafts;
}

const TDraftRow *FindDraft(const std::vector<TDraftRow> &drafts, int32_t id)
{
    // Linear scan: the first row whose column 0 equals id wins, and a row with a null column 0
    // reads as 0.
    for (const TDraftRow &d : drafts)
        if (d.Int(0) == id)
            return &d;
    return nullptr;
}

int32_t CurrentDraftId(const workstation::TkwCustomForm &form)
{
    const workstation::GridRow *row = form.SelectedRow();
    return row ? row->Data : 0;
}

QString ImportDraftRecord(xlink::TZAQConnection *conn, const DraftDbfRecord &r)
{
    xlink::TZAQQuery q;
    q.SetDODConnection(conn);
    q.SetSQL(QStringList{
        QStringLiteral("execute procedure v2_imp_ord(:isin, :bs, :type, :price, :vol, :sum, :deponent, "),
        QStringLiteral(":client, :comment, :im, :t, :vid, :acc)")});
    q.ParamByName(QStringLiteral("isin")).SetAsString(r.Isin);
    q.ParamByName(QStringLiteral("bs")).SetAsString(r.Bs);
    // The type is always "S" for imported records, whatever the file holds.
    q.ParamByName(QStringLiteral("type")).SetAsString(QStringLiteral("S"));
    q.ParamByName(QStringLiteral("price")).SetAsFloat(r.Price);
    q.ParamByName(QStringLiteral("vol")).SetAsFloat(r.Vol);
    q.ParamByName(QStringLiteral("sum")).SetAsFloat(r.Sum);
    q.ParamByName(QStringLiteral("deponent")).SetAsString(r.Deponent);
    q.ParamByName(QStringLiteral("client")).SetAsString(r.Client);
    q.ParamByName(QStringLiteral("comment")).SetAsString(r.Comment);
    q.ParamByName(QStringLiteral("im")).SetAsInteger(workstation::WsSession.TraderId);
    // The record's letter, which the exchange takes as text.
    q.ParamByName(QStringLiteral("t")).SetAsString(r.Md);
    q.ParamByName(QStringLiteral("vid")).SetAsString(r.Vid);
    q.ParamByName(QStringLiteral("acc")).SetAsString(r.Account);
    q.Open();
    // The answer is the first field of the first row, trimmed; a result with no rows gives an
    // empty answer, which WarnImportRefusal reports as the general import error.
    return q.Eof() ? QString() : q.Field(0)->AsString().trimmed();
}

void WarnImportRefusal(const QString &answer, const QString &closed, QWidget *parent)
{
    static const char *texts[] = {"Такой бумаги среди финансовых инструментов нет !",
                                  "Код клиента указан не верно !",
                                  "Обозначение купли-продажи не верно !",
                                  "Значение цены или объема не верно !",
                                  "Значение вида заявки не верно !",
                                  nullptr,
                                  "Денежный счёт указан не верно !"};
    if (answer.isEmpty()) {
        WarnDraft(QStringLiteral("Произошла ошибка при импорте заявок"), parent);
        return;
    }
    // Only a leading digit from 1 to 7 picks a message, and any other first character, such as
    // "-", shows nothing. For example, "3" gives index 2, the buy-sell text, while "6" hits the
    // null entry and shows closed instead.
    if (answer.at(0) < QLatin1Char('1') || answer.at(0) > QLatin1Char('7'))
        return;
    const char *text = texts[answer.at(0).unicode() - '1'];
    WarnDraft(text ? QString::fromUtf8(text) : closed, parent);
}

void ImportDraftRecords(xlink::TZAQConnection *conn, const std::vector<DraftDbfRecord> &records,
                        const QString &closed, QWidget *parent, const std::function<void()> &taken)
{
    for (const DraftDbfRecord &r : records) {
        QString answer;
        // A failed call ends the run, and the records sent before it stay imported.
        if (!xlink::GuardedCall(QStringLiteral("draft import"), parent, [&] { answer = ImportDraftRecord(conn, r); }))
            return;
        if (answer != QLatin1String("+")) {
            WarnImportRefusal(answer, closed, parent);
            return;
        }
        // taken runs only after a "+" answer, so a caller that counts progress in it counts just
        // the accepted records.
        if (taken)
            taken();
    }
}

workstation::GridColumn DraftTextColumn(const char *caption, int width)
{
    return workstation::GridColumn{QString::fromUtf8(caption), width, Qt::AlignLeft, workstation::SortKind::Text, {}};
}

workstation::GridColumn DraftNumberColumn(const char *caption, int width)
{
    return workstation::GridColumn{QString::fromUtf8(caption), width, Qt::AlignRight, workstation::SortKind::Number, {}};
}

workstation::GridColumn DraftTimeColumn(int width)
{
    return workstation::GridColumn{QStringLiteral("Время"), width, Qt::AlignLeft, workstation::SortKind::Time, {}};
}

DraftDbfRecord DraftExportRecord(const TDraftRow &d, const TDraftColumns &c, const QString &isin, int index)
{
    DraftDbfRecord r;
    r.Isin = isin;
    // Letter gives a space for an empty side column, so Bs always holds exactly one character.
    r.Bs = QString(QLatin1Char(d.Letter(c.Side)));
    r.Price = d.Real(c.Price);
    r.Vol = d.Real(c.Volume);
    r.Sum = d.Real(c.Amount);
    r.Deponent = d.Text(c.Depo).trimmed();
    r.Client = d.Text(c.ClientCode).trimmed();
    r.Comment = d.Text(c.Comment).trimmed();
    // Vid is filled by TradeModeText from index, the instrument's place in today's table, not from
    // the draft row.
    workstation::TradeModeText(index, 0, 0, r.Vid);
    r.Account = d.Text(c.Account).trimmed();
    return r;
}

} // namespace orders
