#pragma once

// The comma-separated text files other programs of the participant read:
// totals, own orders, all deals, own deals and one price file per
// instrument. Each text is built from the stream's tables by a pure
// function; the writers put it on disk (a rewrite whole through a temporary
// file, an append in place) and skip a file that cannot be written.

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

namespace tradeproto {
struct TIssueRec;
}

namespace workstation {

class TTradeStream;
using tradeproto::TIssueRec;

// Fixed text with `precision` significant digits and `digits` decimals; the
// general form when the integer part has more digits than the precision.
QString FloatToStrFixed(double value, int precision, int digits);

class TTextExports {
public:
    explicit TTextExports(const TTradeStream *stream) : m_stream(stream) {}
    void SetStream(const TTradeStream *stream) { m_stream = stream; }

    // The texts (CP1251, CR LF lines).
    QByteArray TotalsText() const;
    QByteArray OrdersText() const;
    QByteArray DealsText(int from) const;
    QByteArray OwnDealsText(int from) const;
    QByteArray BookText(int index) const;

    // The files of ExportSettings; false when nothing was written.
    bool WriteTotals();
    bool WriteOrders();
    bool WriteDeals(bool append);
    bool WriteOwnDeals(bool append);
    bool WriteBookFile(int index);

    int DealsWritten() const { return m_dealsCount; }
    int OwnDealsWritten() const { return m_ownDealsCount; }

    // A price file that cannot be written is told once, not at every book
    // that arrives for it: the log gets the path and the reason, this the
    // line for the status bar. Once written again, a new failure is told anew.
    std::function<void(const QString &statusText)> OnPriceFileFailure;

private:
    bool writeRows(const QString &path, bool append, int mark, int &counter, int count,
                   QByteArray (TTextExports::*text)(int) const);
    const TTradeStream *m_stream;
    int m_dealsCount = 0;
    int m_ownDealsCount = 0;
    QSet<QString> m_failedPriceFiles; // told already
};

class TStreamDispatcher;
class SessionSettings;

// Every instrument's price file in that folder (PriceFileName).
void AssignPriceFileNames(const QString &folder);

// Gives the dispatcher its export writers (run on the data events) and the
// session settings the writes made when an export is switched on. A price
// file that cannot be written is told on the dispatcher's status line.
void InstallTextExports(TStreamDispatcher &dispatcher, SessionSettings *settings);

} // namespace workstation
