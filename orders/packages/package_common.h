#pragma once

// What the two draft package windows share: a draft row as the exchange's
// package query gives it, the call of the package procedure with its values
// as the relay's parameters, and the hooks to the order dialog and the file
// dialogs that the main window gives them.

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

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

// Reads every row of an opened query.
std::vector<TDraftRow> ReadDrafts(xlink::TZAQQuery &q);

// The file dialogs: the chosen path, empty when cancelled.
using TFileChooser = std::function<QString(bool save, const QString &title)>;
QString ChooseDbfFile(bool save, const QString &title, QWidget *parent);

// The order dialog as a draft editor: the modal result (workstation::mrOk).
using TDraftDialog = std::function<int(bool newDraft)>;

} // namespace orders
