#pragma once

// What the client register keeps for the program's run, in one place: its
// card dialogs that exist once (the units' form variables), its windows open
// by market, the report folders its exports start in and the connection its
// statements run on.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace reports {
struct TReportFolders;
}

namespace xlink {
class TZAQConnection;
}

namespace clients {

class TPartClientsEditForm;
class TPartClientsEditForm2015;
class TPartClientsForm2015;

struct TClientsSession {
    QPointer<TPartClientsEditForm> PartClientsEditForm;           // the old register's card
    QPointer<TPartClientsEditForm2015> PartClientsEditForm2015;   // the register's card by market
    QHash<QString, QPointer<TPartClientsForm2015>> OpenRegisters; // by market
    reports::TReportFolders *Folders = nullptr;
    QPointer<QObject> FoldersOwner;             // the folders live as long as it does
    QPointer<xlink::TZAQConnection> Connection; // null: the default connection
};

extern TClientsSession ClientsSession;

} // namespace clients
