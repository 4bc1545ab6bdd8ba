#include "orders/packages/package_common.h"

#include "link/sqlrelay/DODQuery.h"

#include <QFileDialog>

namespace orders {

QString TradeBookSql()
{
    return QStringLiteral("execute procedure ins_del_trade_book(\r\n"
                          ":mode, :i_id, :tr_id, :typ, :pr, :vol, :sm, :vid, \r\n"
                          ":cl_id, :stat, :comm, :ob, :i_id_r, :cl_kod, :ac_id)");
}

namespace {

void integer(xlink::TParam &p, const QVariant &v)
{
    if (v.isNull())
        p.SetValue(xlink::TFieldType::ftInteger, QVariant());
    else
        p.SetAsInteger(v.toInt());
}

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

std::vector<TDraftRow> ReadDrafts(xlink::TZAQQuery &q)
{
    std::vector<TDraftRow> rows;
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

} // namespace orders
