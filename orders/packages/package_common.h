#pragma once

// What the two draft package windows share: a draft row as the exchange's
// package query gives it, the call of the package procedure with its values
// as the relay's parameters, and the hooks to the order dialog and the file
// dialogs that the main window gives them.

#include "orders/issue_lookup.h"
#include "orders/packages/package_dbf.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace tradeproto {
struct TIssueRec;
}

namespace workstation {
struct GridColumn;
using tradeproto::TIssueRec;
class TkwCustomForm;
} // namespace workstation

namespace xlink {
class TZAQConnection;
class TZAQQuery;
} // namespace xlink

namespace orders {

// One draft: the package query's columns by position.
struct TDraftRow {
    std::vector<QVariant> F;
    bool IsNull(int i) const { return i >= int(F.size()) || F[size_t(i)].isNull(); }
    int32_t Int(int i, int32_t nullValue = 0) const { return IsNull(i) ? nullValue : F[size_t(i)].toInt(); }
    double Real(int i) const { return IsNull(i) ? 0.0 : F[size_t(i)].toDouble(); }
    QString Text(int i) const { return IsNull(i) ? QString() : F[size_t(i)].toString(); }
    char Letter(int i) const
    {
        const QString t = Text(i);
        return t.isEmpty() ? ' ' : t.at(0).toLatin1();
    }
};

// The arguments of the package procedure; a null value goes as NULL.
struct TTradeBookCall {
    int32_t Mode = 0;
    QVariant IId, TrId, Typ, Pr, Vol, Sm, Vid, ClId, Stat, Comm, Ob, IIdR, ClKod, AcId;
};

// The statement with its fifteen parameters: the values travel after the
// text, never inside it.
QString TradeBookSql();
void BindTradeBook(xlink::TZAQQuery &q, const TTradeBookCall &c);
// Runs it on the connection; false (and the error text) when the exchange
// refused it.
bool RunTradeBook(xlink::TZAQConnection *conn, const TTradeBookCall &c, QString *error = nullptr);
// The same, the refusal shown in an error box over parent.
void RunTradeBookShowingError(xlink::TZAQConnection *conn, const TTradeBookCall &c, QWidget *parent);

// Reads every row of an opened query.
std::vector<TDraftRow> ReadDrafts(xlink::TZAQQuery &q);

// The file dialogs: the chosen path, empty when cancelled.

using TFileChooser = std::function<QString(bool save, const QString &title)>;
QString ChooseDbfFile(bool save, const QString &title, QWidget *parent);

// "Внимание" with OK and Cancel: true for OK.
bool AskDraft(const QString &text, QWidget *parent);
// "Внимание" with OK.
void WarnDraft(const QString &text, QWidget *parent);

// A draft's time column as the grids show it.
QString DraftTimeText(const QVariant &v);

// The trader's drafts as the package procedure (v2_show_paket or
// v2_show_mpaket) gives them; none, after the error box, when it fails.
std::vector<TDraftRow> QueryDrafts(xlink::TZAQConnection *conn, const QString &procedure, QWidget *parent);

// The draft with this number (column 0), or null.
const TDraftRow *FindDraft(const std::vector<TDraftRow> &drafts, int32_t id);

// The draft number of the grid's current row; 0 when there is none.
int32_t CurrentDraftId(const workstation::TkwCustomForm &form);

// Sends one record of an imported file to the exchange as a draft; its
// answer, "+" when taken. The exchange's errors are thrown.
QString ImportDraftRecord(xlink::TZAQConnection *conn, const DraftDbfRecord &r);
// The box for an answer other than "+"; closed names the sixth refusal (no
// trading or no auction for the instrument).
void WarnImportRefusal(const QString &answer, const QString &closed, QWidget *parent);
// Sends the records in turn; the first error (in an error box) or answer
// other than "+" (in WarnImportRefusal's box) ends the run. taken runs after
// each record the exchange took.
void ImportDraftRecords(xlink::TZAQConnection *conn, const std::vector<DraftDbfRecord> &records,
                        const QString &closed, QWidget *parent, const std::function<void()> &taken = {});

// The columns of a package query that an exported record takes.
struct TDraftColumns {
    int Side, Price, Volume, Amount, Depo, ClientCode, Comment, Account;
};
// A draft as a record of the exported file: isin the instrument's code,
// index its place in today's table.
DraftDbfRecord DraftExportRecord(const TDraftRow &d, const TDraftColumns &c, const QString &isin, int index);

// The columns of the draft grids: text, number and time.
workstation::GridColumn DraftTextColumn(const char *caption, int width);
workstation::GridColumn DraftNumberColumn(const char *caption, int width);
workstation::GridColumn DraftTimeColumn(int width);

// The order dialog as a draft editor: the modal result (workstation::mrOk).
using TDraftDialog = std::function<int(bool newDraft)>;

} // namespace orders
