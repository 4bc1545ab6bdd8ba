#pragma once

// The report server's side of the report program Report: the report list,
// the templates (uuencoded), the DBF layouts, the participant picker's select
// and the statements of the demo templates. Every participant and user
// argument must be the session's own, except that participant 1 (the
// exchange's own, whose users play the maklers) may read other participants.

#include "sim/sql_registry.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace sim {

void registerDocumentStatements(SqlRegistry &r);
// The trade server's port: the old client register and its country list,
// which the report program's client page reads there.
void registerTradePortClientStatements(SqlRegistry &r);

struct DemoTemplate {
    QString file;
    QByteArray xml;
    bool gzip = false; // served gzip-compressed
};
QList<DemoTemplate> demoTemplates();

// The bytes the server sends for a template file (empty when unknown).
QByteArray demoTemplateBytes(const QString &file);

// The participant whose users may read every participant's reports.
inline constexpr int kExchangePart = 1;
// The most rows the long demo report gives.
inline constexpr int kLongReportMaxRows = 200000;

} // namespace sim
