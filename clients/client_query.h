#pragma once

// Runs one statement of the registers on the report connection: every
// parameter starts without a value, those given are set (the participant,
// user and client numbers as integers), and column 0 of the answer is the
// result code (0 when the answer has no row). Relay errors are raised.

#include "clients/client_card_model.h"

#include <QStringList>

namespace xlink {
class TZAQQuery;
}

namespace clients {

void SetStatementParams(xlink::TZAQQuery &q, const ParamValues &values);
int RunClientStatement(const QStringList &sqlLines, const ParamValues &values, QString *wireText = nullptr);
inline int RunClientStatement(const QString &sqlText, const ParamValues &values, QString *wireText = nullptr)
{
    return RunClientStatement(QStringList{sqlText}, values, wireText);
}

} // namespace clients
