#pragma once

// Runs one statement of the registers on the report connection: every
// parameter starts without a value, those given are set (the participant,
// user and client numbers as integers), and column 0 of the answer is the
// result code (0 when the answer has no row). Relay errors are raised.

#include "clients/client_card_model.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace xlink {
class TZAQConnection;
class TZAQQuery;
class ZAQTableModel;
} // namespace xlink

namespace clients {

void SetStatementParams(xlink::TZAQQuery &q, const ParamValues &values);
int RunClientStatement(const QStringList &sqlLines, const ParamValues &values, QString *wireText = nullptr);
inline int RunClientStatement(const QString &sqlText, const ParamValues &values, QString *wireText = nullptr)
{
    return RunClientStatement(QStringList{sqlText}, values, wireText);
}

// The values of every field of the record shown in row of a register's
// list (model shows q); empty when the row shows no record.
ClientRow ReadClientRow(xlink::TZAQQuery &q, const xlink::ZAQTableModel &model, int row);

// The country list of the client cards, from the exchange's country codes.
CountryList LoadCountries();
// The connection the old register's statements run on (null: the default one).
void SetClientConnection(xlink::TZAQConnection *c);
void UseClientConnection(xlink::TZAQQuery &q);

// Runs fn at the report module's error edge; without a main window (tests of
// a window alone) an error is shown in a box over parent.
void RunGuarded(QWidget *parent, const std::function<void()> &fn);

} // namespace clients
