#pragma once

// The comma-separated text files other programs of the participant read:
// totals, own orders, all deals, own deals and one price file per
// instrument. Each text is built from the stream's tables by a pure
// function; the writers put it on disk (a rewrite whole through a temporary
// file, an append in place) and skip a file that cannot be written.

#include <QByteArray>
#include <QString>

#include <cstdint>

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

private:
    bool writeRows(const QString &path, bool append, int mark, int &counter, int count,
                   QByteArray (TTextExports::*text)(int) const);
    const TTradeStream *m_stream;
    int m_dealsCount = 0;
    int m_ownDealsCount = 0;
};

class TStreamDispatcher;
class SessionSettings;

// Every instrument's price file in that folder: folder + code + " " + mode
// text + ".txt" (at most 100 characters, the name kept inside the folder).
void AssignPriceFileNames(const QString &folder);

// Gives the dispatcher its export writers (run on the data events) and the
// session settings the writes made when an export is switched on.
void InstallTextExports(TStreamDispatcher &dispatcher, SessionSettings *settings);

} // namespace workstation
