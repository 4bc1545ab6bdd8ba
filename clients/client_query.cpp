/*
 * Runs the client register's statements and reads their results. SetClientConnection stores a
 * connection in the shared ClientsSession, and UseClientConnection switches each query to it when
 * one is set. RunClientStatement binds values by parameter name and returns the first field of the
 * first row as the result code. Rows, the country list and guarded calls that report errors in a
 * box come through the same session.
 */
#include "clients/client_query.h"

#include "clients/client_state.h"
#include "clients/client_boxes.h"
#include "clients/client_sql.h"
#include "link/sqlrelay/DODQuery.h"
#include "link/sqlrelay/zaq_table_model.h"
#include "link/dialogs/report_shell.h"

#include <QPointer>

namespace clients {

namespace {
// These four names are bound as integers, all others as strings.
bool integerParam(const QString &name)
{
    return name == QLatin1String("part_id") || name == QLatin1String("user_id") ||
           name == QLatin1String("num_cl_id") || name == QLatin1String("cl_id");
}
} // namespace

void SetClientConnection(xlink::TZAQConnection *c)
{
    ClientsSession.Connection = c;
}

// With no stored connection, the query keeps its default one.
void UseClientConnection(xlink::TZAQQuery &q)
{
    if (ClientsSession.Connection) {
        q.DontUseDefaultConnection = true;
        q.SetDODConnection(ClientsSession.Connection);
    }
}

// A parameter with no value, or one missing from values, is cleared. An integer parameter takes
// toInt() of the text, which gives 0 for text that is not a number.
void SetStatementParams(xlink::TZAQQuery &q, const ParamValues &values)
{
    for (int i = 0; i < q.Params.Count(); ++i) {
        xlink::TParam &p = q.Params.Items(i);
        const ParamValue v = values.value(p.Name);
        if (!v)
            p.Clear();
        else if (integerParam(p.Name))
            p.SetAsInteger(v->toInt());
        else
            p.SetAsString(*v);
    }
}

int RunClientStatement(const QStringList &sqlLines, const ParamValues &values, QString *wireText)
{
    xlink::TZAQQuery q;
    UseClientConnection(q);
    q.SetSQL(sqlLines);
    SetStatementParams(q, values);
    q.Open();
    if (wireText)
        *wireText = q.WorkingText();
    // A statement that returns no rows counts as result 0.
    const int code = q.IsEmpty() ? 0 : q.Field(0)->AsInteger();
    q.Close();
    return code;
}

ClientRow ReadClientRow(xlink::TZAQQuery &q, const xlink::ZAQTableModel &model, int row)
{
    ClientRow r;
    // The view's row is mapped to its record; a negative record gives an empty row.
    const int rec = model.recordOfRow(row);
    if (rec < 0)
        return r;
    for (int c = 0; c < q.FieldCount(); ++c)
        r << q.ValueAt(rec, q.Field(c));
    return r;
}

CountryList LoadCountries()
{
    xlink::TZAQQuery countries;
    UseClientConnection(countries);
    countries.SetSQL(sql::Countries);
    countries.Open();
    CountryList list;
    // Names and codes are parallel lists, trimmed, and a country has the same index in both.
    for (countries.First(); !countries.Eof(); countries.Next()) {
        list.names << countries.Field(0)->AsString().trimmed();
        list.codes << countries.Field(1)->AsString().trimmed();
    }
    countries.Close();
    return list;
}

void RunGuarded(QWidget *parent, const std::function<void()> &fn)
{
    xlink::ReportShell::RunGuarded(parent, fn, QStringLiteral("clients"),
                                   [](const QString &text, QWidget *box) { ErrorBox(text, box); });
}

} // namespace clients
