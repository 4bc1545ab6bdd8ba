#include "clients/client_query.h"

#include "link/sqlrelay/DODQuery.h"

namespace clients {

namespace {
bool integerParam(const QString &name)
{
    return name == QLatin1String("part_id") || name == QLatin1String("user_id") ||
           name == QLatin1String("num_cl_id") || name == QLatin1String("cl_id");
}
} // namespace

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
    q.SetSQL(sqlLines);
    SetStatementParams(q, values);
    q.Open();
    if (wireText)
        *wireText = q.WorkingText();
    const int code = q.IsEmpty() ? 0 : q.Field(0)->AsInteger();
    q.Close();
    return code;
}

} // namespace clients
