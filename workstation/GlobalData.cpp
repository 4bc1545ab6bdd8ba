/*
 * Holds the workstation's session-wide state and the lookups built on it. Two globals, WsSession
 * and WsWindows, carry the reference lists, the user's rights and the window references. The
 * instrument table is not owned but registered through SetIssueTable, and every instrument lookup
 * reads it through issueCount and issue, treating a null table as empty. Lookups are linear scans
 * that give -1, 0 or an empty text, or leave the output alone, when nothing matches, as each
 * function shows. IssueIndex is the one lookup that treats a miss as a lost link with the server
 * and hands control to the desync handler.
 */
#include "workstation/GlobalData.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDebug>
#include <QMetaObject>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/startup_abort.h"

namespace workstation {

TWsSession WsSession;
TWsWindows WsWindows;

namespace {

// Not owned; the table must stay alive while it is registered, or be reset to null.
const TIssueBuf *g_issues = nullptr;
// Empty until the main window sets it; IssueIndex then falls back to aborting start-up and ending
// the event loop.
std::function<void()> g_desync;

int issueCount()
{
    return g_issues ? g_issues->Count() : 0;
}

// Unchecked: callers keep index below issueCount(), which is nonzero only when g_issues is set.
const TIssueRec &issue(int index)
{
    return (*g_issues)[index];
}

bool validSlot(int32_t n)
{
    // The bounds of the per-slot arrays Deponents and MoneyAccounts.
    return n >= 0 && n < SectorSlots;
}

const TPrivRec *privRow(int32_t sector)
{
    const int i = PrivIndex(sector);
    // Points into PrivTable and stays valid only until that vector is resized or replaced.
    return i < 0 ? nullptr : &WsSession.PrivTable[size_t(i)];
}

} // namespace

// ---- error catalogue -------------------------------------------------------------

void TTSErrorList::Add(int32_t code, const QString &module, const QString &text)
{
    // Rows with the same code are all kept, and GetText returns the first that matches.
    m_rows.push_back({code, module.trimmed().left(10), text.trimmed().left(120)});
}

void TTSErrorList::GetText(const QString &module, int32_t code, QString &text) const
{
    text.clear();
    QString m = module;
    // The code range overrides only a non-empty module: -1200 is looked up under "mcx", -600 under
    // "dem", and -100 under the module given. An empty module stays a wildcard.
    if (!m.isEmpty()) {
        if (code < -999)
            m = QStringLiteral("mcx");
        else if (code < -499)
            m = QStringLiteral("dem");
    }
    for (const TTSErrorRec &r : m_rows)
        if (r.Code == code && (m.isEmpty() || r.Module == m)) {
            text = r.Text;
            break;
        }
    if (text.isEmpty())
        text = QStringLiteral("Обратитесь к администратору! Код ошибки: %1").arg(code);
}

// ---- unit ---------------------------------------------------------------------

void SetIssueTable(const TIssueBuf *table)
{
    g_issues = table;
}

const TIssueBuf *IssueTable()
{
    return g_issues;
}

void SizeInstrumentTables(int instrumentCount)
{
    // A negative count sizes every table to zero.
    const size_t n = size_t(std::max(0, instrumentCount));
    WsSession.PriceExports.resize(n);
    // Resizing keeps existing entries and starts new ones as null; shrinking drops references at
    // the tail without closing their windows.
    WsWindows.QuoteWindows.resize(n);
    WsWindows.OffQuoteWindows.resize(n);
    WsWindows.GraphWindows.resize(n);
}

void ClearGlobalData()
{
    // The fresh TWsSession also rebuilds the filters with their default bits through its
    // constructor; the registered issue table and desync handler are not reset.
    WsSession = TWsSession();
    WsWindows = TWsWindows();
}

// ---- instruments ------------------------------------------------------------

int FindIssueIndex(int32_t id)
{
    // A linear scan in which the first instrument with the id wins.
    for (int i = 0; i < issueCount(); ++i)
        if (issue(i).IssueId == id)
            return i;
    return -1;
}

QString DesyncText()
{
    return QStringLiteral("Программа выполнила недопустимую операцию, произошла рассинхронизация связи с сервером.");
}

void SetDesyncHandler(std::function<void()> handler)
{
    g_desync = std::move(handler);
}

std::optional<int> IssueIndex(int32_t id)
{
    const int i = FindIssueIndex(id);
    if (i >= 0)
        return i;
    // Id 0 falls back to the first instrument only when no row has id 0, since the scan above
    // would have found one.
    if (id == 0 && issueCount() > 0)
        return 0;
    // Logged and shown to the user before any handler runs.
    qCritical().noquote() << DesyncText() << "instrument id" << id;
    platform::showWarning(DesyncText());
    if (g_desync) {
        g_desync();
    } else {
        // Without a handler, start-up is flagged to abort and, when an application exists, exit(1)
        // is queued so that it happens from the event loop rather than inside the caller.
        platform::requestStartupAbort();
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(1); },
                Qt::QueuedConnection);
    }
    // Every miss path ends here with no index.
    return std::nullopt;
}

int32_t FindIssueIdByCode(const QString &code)
{
    for (int i = 0; i < issueCount(); ++i)
        if (issue(i).Code.str() == code)
            return issue(i).IssueId;
    return -1;
}

bool IsIssueActive(int index)
{
    return index >= 0 && index < issueCount() && issue(index).Active != 0;
}

bool IsIssueIdActive(int32_t id)
{
    // An unknown id gives -1, which IsIssueActive turns into false.
    return IsIssueActive(FindIssueIndex(id));
}

int FindActiveIssueOfMode(char letter)
{
    for (int i = 0; i < issueCount(); ++i)
        if (issue(i).Active && issue(i).Mode == letter)
            return i;
    return -1;
}

int32_t FirstActiveIssueOfMode(char letter)
{
    const int i = FindActiveIssueOfMode(letter);
    // Returns 0 when no active instrument has the letter.
    return i < 0 ? 0 : issue(i).IssueId;
}

int FindIssueOfSector(int32_t sector)
{
    for (int i = 0; i < issueCount(); ++i)
        if (issue(i).SectorId == sector)
            return i;
    return -1;
}

int32_t SectorOfIssue(int32_t id)
{
    const int i = FindIssueIndex(id);
    // Gives -1 for an unknown id, which validSlot rejects in the deponent lookups.
    return i < 0 ? -1 : issue(i).SectorId;
}

void IssueText(int32_t id, int kind, QString &text)
{
    const int i = FindIssueIndex(id);
    if (i < 0)
        return;
    const TIssueRec &r = issue(i);
    switch (kind) {
    // The characters at zero-based positions 2 to 6, so "XXABCDEYY" gives "ABCDE"; a shorter code
    // gives whatever is there.
    case 0: text = r.Code.str().mid(2, 5); break;
    case 1: text = r.Code.str(); break;
    case 2:
        // A maturity of 0 means none and gives an empty text.
        text = r.Maturity == 0 ? QString() : platform::dateToStr(r.Maturity);
        break;
    default: break;
    }
}

void TradeModeText(int index, char letter, char second, QString &text)
{
    const bool known = index >= 0 && index < issueCount();
    const int32_t type = known ? issue(index).IssueType : 0;
    // Types 3 and above, except 4, take the instrument's own mode text and ignore both letter and
    // second.
    if (known && type >= 3 && type != 4) {
        text = issue(index).ModeText.str();
        return;
    }
    // Letter 0 takes the instrument's mode; with an unknown index the text stays as it was.
    if (letter == 0) {
        if (!known)
            return;
        letter = issue(index).Mode;
    }
    switch (letter) {
    case 'b': text = QStringLiteral("B"); break;
    case 'c':
    case 'n':
    case 'v': text = QStringLiteral("Внес"); break;
    case 'f': text = QStringLiteral("Форвард"); break;
    // For 'g', OptionKey 2 reads "Opt"; any other key, or an unknown index, reads "Fut".
    case 'g': text = known && issue(index).OptionKey == 2 ? QStringLiteral("Opt") : QStringLiteral("Fut"); break;
    case 'l': text = QStringLiteral("T+3"); break;
    case 'o': text = QStringLiteral("Обратная"); break;
    case 'p': text = QStringLiteral("T"); break;
    case 'r': text = QStringLiteral("Репо"); break;
    case 's': text = QStringLiteral("Spot"); break;
    // 't' gives "T" only for type 4 and clears the text otherwise.
    case 't': text = type == 4 ? QStringLiteral("T") : QString(); break;
    case 'm': text.clear(); break;
    case 'w': text = QStringLiteral("Своп"); break;
    case 'x': text = QStringLiteral("Перевод"); break;
    case 'z': text = QStringLiteral("Внеб"); break;
    default: break;
    }
    // A second letter of 's' overrides any label from the first letter, even after an unknown
    // letter has left the text alone.
    if (second == 's')
        text = QStringLiteral("Своп");
}

namespace {

// A part of a file name inside a chosen folder: no separators, no "..", no
// control or reserved characters.
QString safeFileNamePart(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Each ".." becomes "_", and the loop repeats until none is left, so "a....b" gives "a__b".
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("_"));
    return out;
}

} // namespace

QString PriceFileName(const QString &folder, const QString &code, const QString &modeText)
{
    constexpr int NameLimit = 100;
    const QString extension = QStringLiteral(".txt");
    // The stem is cut to 96 characters, so the name with ".txt" is at most 100.
    QString stem = safeFileNamePart(code + QLatin1Char(' ') + modeText).left(NameLimit - int(extension.size()));
    // When the cut ends on the first half of a surrogate pair, that half is dropped so that no
    // broken character reaches the name.
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
        stem.chop(1);
    const QString name = stem + extension;
    if (folder.isEmpty())
        return name;
    // The user's folder as the path it stands for: relative to the working
    // folder, its "." and ".." taken out.
    const QString where = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    // A root such as "/" already ends in a separator, so none is doubled.
    return where.endsWith(QLatin1Char('/')) ? where + name : where + QLatin1Char('/') + name;
}

// ---- rights and sectors -----------------------------------------------------

int32_t MarketOfSector(int32_t sector)
{
    for (const TSectorRec &s : WsSession.Sectors)
        if (s.SectorId == sector)
            return s.MarketId;
    return -1;
}

int PrivIndex(int32_t sector)
{
    for (size_t i = 0; i < WsSession.PrivTable.size(); ++i)
        if (WsSession.PrivTable[i].SectorId == sector)
            return int(i);
    return -1;
}

int32_t RoleInSector(int32_t sector)
{
    const TPrivRec *p = privRow(sector);
    return p ? p->Role : -1;
}

bool SectorTradeAllowed(int32_t sector)
{
    // Rows are scanned in order: a matching row with a trade right gives true, but the first row
    // with Role 0 ends the scan with false, so no sector listed after such a row is reported as
    // allowed.
    for (const TPrivRec &p : WsSession.PrivTable) {
        if (p.SectorId == sector && p.TradeRight)
            return true;
        if (p.Role == 0)
            return false;
    }
    return false;
}

void SectorName(int32_t sector, QString &text)
{
    const TPrivRec *p = privRow(sector);
    text = p ? p->SectorName : QString();
}

void SectorShortName(int32_t sector, QString &text)
{
    const TPrivRec *p = privRow(sector);
    text = p ? p->ShortName : QString();
}

void DefaultAccounts(int32_t sector, QString &depo, QString &trade)
{
    const TPrivRec *p = privRow(sector);
    depo = p ? p->DefaultDepo : QString();
    trade = p ? p->DefaultTrade : QString();
}

void PairedAccount(int index, const QString &depo, const QString &trade, QString &result, bool wantDepo)
{
    // An unknown index or sector leaves p null, so only the fall-backs below apply.
    const TPrivRec *p = index >= 0 && index < issueCount() ? privRow(issue(index).SectorId) : nullptr;
    if (p)
        for (const TTradePair &pair : p->Pairs)
            if (pair.Depo == depo && pair.Trade == trade) {
                result = wantDepo ? depo : trade;
                return;
            }
    // Otherwise the first pair that matches the known side supplies the other side, and the given
    // value is kept when no pair matches. For example, with wantDepo false and depo "D1" listed
    // with trade "T9", the result is "T9".
    if (!wantDepo) {
        result = trade;
        if (p)
            for (const TTradePair &pair : p->Pairs)
                if (pair.Depo == depo) {
                    result = pair.Trade;
                    break;
                }
    } else {
        result = depo;
        if (p)
            for (const TTradePair &pair : p->Pairs)
                if (pair.Trade == trade) {
                    result = pair.Depo;
                    break;
                }
    }
}

int32_t DealTraderShown(int32_t trader)
{
    // In chief-trader mode, a listed trader marked '+' is shown; any other id gives 0.
    if (WsSession.TraderListMode == 1) {
        for (const TTraderRec &t : WsSession.TraderList)
            if (t.Id == trader)
                return t.Mark == QChar('+') ? trader : 0;
        return 0;
    }
    // Otherwise only the session's own trader is shown.
    return trader == WsSession.TraderId ? trader : 0;
}

int32_t PartIdOf()
{
    return WsSession.PartId;
}

// ---- deponents, accounts, participants, conditions ----------------------------

void GetDeponent(int32_t sector, int i, TDeponentRec &row)
{
    // An out-of-range sector or index gives an empty row instead of failing.
    if (validSlot(sector) && i >= 0 && i < int(WsSession.Deponents[size_t(sector)].size()))
        row = WsSession.Deponents[size_t(sector)][size_t(i)];
    else
        row = TDeponentRec();
}

void FindDeponent(int32_t sector, int32_t id, TDeponentRec &row)
{
    row = TDeponentRec();
    if (!validSlot(sector))
        return;
    for (const TDeponentRec &d : WsSession.Deponents[size_t(sector)])
        if (d.Id == id) {
            row = d;
            return;
        }
}

namespace {

// The deponents of the sector of an instrument, null when it is unknown.
const std::vector<TDeponentRec> *deponentsOfIssue(int32_t issueId)
{
    const int32_t sector = SectorOfIssue(issueId);
    // An unknown instrument gives sector -1, which validSlot rejects.
    return validSlot(sector) ? &WsSession.Deponents[size_t(sector)] : nullptr;
}

const TDeponentRec *deponentByName(const QString &name, int32_t issueId)
{
    if (const auto *list = deponentsOfIssue(issueId))
        for (const TDeponentRec &d : *list)
            if (d.Name == name)
                return &d;
    return nullptr;
}

} // namespace

int32_t FindDeponentIdByCode(const QString &code, int32_t issueId)
{
    if (const auto *list = deponentsOfIssue(issueId))
        for (const TDeponentRec &d : *list)
            if (d.Code == code)
                return d.Id;
    return 0;
}

void DeponentCode(int32_t id, int32_t issueId, QString &text)
{
    // The text is left as it was when the instrument or the id is unknown.
    if (const auto *list = deponentsOfIssue(issueId))
        for (const TDeponentRec &d : *list)
            if (d.Id == id) {
                text = d.Code;
                return;
            }
}

QString DeponentCodeByName(const QString &name, int32_t issueId)
{
    const TDeponentRec *d = deponentByName(name, issueId);
    // The code followed by the one-letter type, so code "123" with type "A" gives "123A".
    return d ? d->Code + d->TypeLetter : QString();
}

int32_t DeponentIdByName(const QString &name, int32_t issueId)
{
    const TDeponentRec *d = deponentByName(name, issueId);
    return d ? d->Id : 0;
}

QString DeponentTypeByName(const QString &name, int32_t issueId)
{
    const TDeponentRec *d = deponentByName(name, issueId);
    return d ? d->TypeLetter : QString();
}

void GetMoneyAccount(int32_t market, int i, TMoneyAccountRec &row)
{
    if (validSlot(market) && i >= 0 && i < int(WsSession.MoneyAccounts[size_t(market)].size()))
        row = WsSession.MoneyAccounts[size_t(market)][size_t(i)];
    else
        row = TMoneyAccountRec();
}

void MoneyAccountText(int32_t market, int32_t accountId, int kind, QString &text)
{
    // Market -1 means none and clears the text. Any other out-of-range market, an unknown account
    // or a kind other than 1 or 2 leaves the text as it was.
    if (market == -1) {
        text.clear();
        return;
    }
    if (!validSlot(market))
        return;
    for (const TMoneyAccountRec &a : WsSession.MoneyAccounts[size_t(market)])
        if (a.Id == accountId) {
            if (kind == 1)
                text = a.Code;
            else if (kind == 2)
                text = a.Number;
            return;
        }
}

namespace {

void partName(const std::vector<TPartRec> &list, int32_t id, QString &text)
{
    // Cleared first, so an unknown id gives an empty name.
    text.clear();
    for (const TPartRec &p : list)
        if (p.Id == id) {
            text = p.Name;
            return;
        }
}

} // namespace

void OtcPartName(int32_t id, QString &text)
{
    partName(WsSession.OtcParts, id, text);
}

void BunchPartName(int32_t id, QString &text)
{
    partName(WsSession.BunchParts, id, text);
}

int32_t FindBunchPartId(const QString &name)
{
    for (const TPartRec &p : WsSession.BunchParts)
        if (p.Name == name)
            return p.Id;
    // Gives -1 when no participant has that name.
    return -1;
}

void CalcConditionName(int32_t id, QString &text)
{
    text.clear();
    for (const TCalcConditionRec &c : WsSession.CalcConditions)
        if (c.Id == id) {
            text = c.Code;
            return;
        }
}

int32_t FindCalcConditionId(const QString &code)
{
    for (const TCalcConditionRec &c : WsSession.CalcConditions)
        if (c.Code == code)
            return c.Id;
    return -1;
}

void GoListText(int32_t issueId, int32_t entryId, QString &text)
{
    text.clear();
    // There is no break, so the last matching entry wins.
    for (const TGoListRec &g : WsSession.GoLists)
        if (g.IssueId == issueId && g.EntryId == entryId)
            text = g.Text;
}

// ---- texts -----------------------------------------------------------------------

void ModeName(const QString &code, QString &text)
{
    text.clear();
    for (const TModeNameRec &m : WsSession.ModeNames)
        if (m.Code == code) {
            text = m.Name;
            break;
        }
    // Only single-letter codes missing from the list fall back to the fixed labels below.
    if (!text.isEmpty() || code.size() != 1)
        return;
    switch (code[0].toLatin1()) {
    case 'a':
    case 'b':
    case 'd':
    case 'i':
    case 'o': text = QStringLiteral("A"); break;
    case 'c':
    case 't': text = QStringLiteral("Т"); break;
    case 'p': text = QStringLiteral("П"); break;
    default: break;
    }
}

void SideText(char letter, QString &text)
{
    // An unknown letter leaves the text as it was.
    switch (letter) {
    case 'B': text = QStringLiteral("К"); break;
    case 'S': text = QStringLiteral("П"); break;
    case 'I': text = QStringLiteral("КП"); break;
    case 'W': text = QStringLiteral("Своп"); break;
    default: break;
    }
}

// ---- numbers -------------------------------------------------------------------

void FormatNumber(bool fixed, bool triads, QString &text, int decimals, double value)
{
    // With triads, fixed and 2 decimals the mask is "#,##0.00"; without fixed it is "#,##0.##".
    QString mask = triads ? QStringLiteral("#,##0.") : QStringLiteral("0.");
    // A negative decimals count adds no decimal places.
    mask += QString(std::max(0, decimals), fixed ? QChar('0') : QChar('#'));
    text = platform::formatFloat(mask, value);
}

QString FloatToStrGeneral(double value, int precision, int expDigits)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Out-of-range values are clamped, so a precision of 20 acts as 15 and 6 exponent digits act
    // as 4.
    precision = std::clamp(precision, 1, 15);
    expDigits = std::clamp(expDigits, 0, 4);
    if (value == 0)
        return QStringLiteral("0");
    // the significant digits, rounded to the precision (a half away from zero)
    char buf[64];
    // %.17e writes 18 significant digits of the magnitude as d.ddd…e±xx, more than the 15 that can
    // be kept below.
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));
    std::string digits(1, buf[0]);
    const char *p = buf + 2;
    while (*p && *p != 'e')
        digits += *p++;
    // The digits are gathered without the point, and the exponent is raised by one so that 123.45
    // reads as digits "12345…" with exponent 3.
    int exponent = std::atoi(p + 1) + 1; // value = 0.d1d2... x 10^exponent
    if (int(digits.size()) > precision) {
        // Rounding looks only at the first dropped digit. A carry runs left through 9s, and a
        // carry out of every digit gives "1" and one more exponent: 9.96 at precision 2 becomes
        // "1" with exponent 2, printed as "10".
        const bool up = digits[size_t(precision)] >= '5';
        digits.resize(size_t(precision));
        int i = precision - 1;
        if (up) {
            while (i >= 0 && digits[size_t(i)] == '9')
                digits[size_t(i--)] = '0';
            if (i >= 0) {
                ++digits[size_t(i)];
            } else {
                digits.assign(1, '1');
                ++exponent;
            }
        }
    }
    // Trailing zeros are dropped, giving the shortest text for that precision.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const QChar sep = platform::formatSettings().decimalSeparator;
    const QString d = QString::fromLatin1(digits.data(), qsizetype(digits.size()));
    QString out = value < 0 ? QStringLiteral("-") : QString();
    // Scientific when the integer digits exceed the precision or the value is below 0.0001. For
    // example, 0.00001234 with 2 exponent digits gives "1.234E-05".
    if (exponent > precision || exponent < -3) {
        out += d[0];
        if (d.size() > 1)
            out += sep + d.mid(1);
        const int e = exponent - 1;
        out += 'E';
        if (e < 0)
            out += '-';
        out += QStringLiteral("%1").arg(std::abs(e), expDigits, 10, QChar('0'));
        return out;
    }
    if (exponent <= 0)
        return out + '0' + sep + QString(-exponent, '0') + d;
    if (d.size() <= exponent)
        return out + d + QString(exponent - d.size(), '0');
    // Otherwise the separator goes after exponent digits, so 123.45 gives "123", the separator,
    // then "45".
    return out + d.left(exponent) + sep + d.mid(exponent);
}

void FormatRounded(int precision, int digits, QString &text, double value)
{
    const double scale = std::pow(10.0, digits);
    // Under the default rounding mode, 0.125 to 2 digits gives 12.5, then 12, then 0.12.
    const double rounded = std::nearbyint(value * scale) / scale; // ties to even
    // digits also serves as the exponent width, which FloatToStrGeneral clamps to 0 to 4.
    text = FloatToStrGeneral(rounded, precision, digits);
}

void ExpToPlain(const QString &text, QString &result)
{
    const QString upper = text.toUpper();
    // Only negative exponents are rewritten, so "1E5" and plain numbers pass through unchanged.
    if (!upper.contains(QStringLiteral("E-"))) {
        result = text;
        return;
    }
    const int at = upper.indexOf('E');
    bool expOk = false;
    // expOk catches a malformed exponent such as "1E-x", which returns the text unchanged.
    const int e = upper.mid(at + 1).toInt(&expOk);
    QString mantissa = text.left(at).trimmed();
    // Both kinds of separator are removed from the mantissa, whichever one the text uses.
    mantissa.remove('.');
    mantissa.remove(',');
    QString sign;
    if (mantissa.startsWith('-')) {
        sign = QStringLiteral("-");
        mantissa.remove(0, 1);
    }
    if (mantissa.isEmpty() || !expOk) {
        result = text;
        return;
    }
    // The mantissa digits follow |e| - 1 zeros after "0.", so "1.5E-5" gives "15" and then
    // "0.000015".
    result = sign + QStringLiteral("0.") + QString(std::max(0, std::abs(e) - 1), '0') + mantissa;
    double a = 0, b = 0;
    // The result is checked by parsing both texts and comparing their formatted values; a parse
    // failure or mismatch gives "0". For example, "12.5E-3" would become "0.00125", which does not
    // match, so the result is "0".
    if (!platform::tryStrToFloat(result, &a) || !platform::tryStrToFloat(text, &b) || platform::floatToStr(a) != platform::floatToStr(b))
        result = QStringLiteral("0");
}

} // namespace workstation
