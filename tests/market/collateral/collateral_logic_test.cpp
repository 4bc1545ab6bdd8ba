// The collateral windows' pieces without a window: the guarantee-collateral
// recompute and checks on the worked example, the amount keys, the depositor
// statements, the transfer order's amount and account, the traders' limits
// statements as the window sends them, and the limits file against a golden
// file built by hand (header date masked) and read back by Python.
#include "market/collateral/Acc_lim.h"
#include "market/collateral/collateral_logic.h"

#include "support/python.h"
#include "support/temp_dir.h"
#include "workstation/GlobalData.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace market;

namespace {

// Col[5] is the currency collateral and Col[6] the rate, as the cases below vary them. State 1 is
// the state GoStateText gives no message for.
GoFigures workedExample()
{
    GoFigures f;
    f.Col = {100000, 1000, 150000, 3000, 0, 5000, 50};
    f.State = 1;
    return f;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A failed open yields an empty array. A missing golden file therefore fails the comparison
    // rather than stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(GuaranteeCollateral, WorkedExample)
{
    // In the expected values, the rouble change of −50000 equals the 1000 currency change times
    // the rate of 50. The remaining roubles, 100000 − 50000, give 50000.
    const GoChange g = GoRecompute(workedExample(), 2000);
    EXPECT_DOUBLE_EQ(g.Roubles, 50000);
    EXPECT_DOUBLE_EQ(g.RoubleChange, -50000);
    EXPECT_DOUBLE_EQ(g.CurrencyChange, 1000);
    EXPECT_DOUBLE_EQ(g.RoubleCollateral, 50000);
    EXPECT_DOUBLE_EQ(g.CurrencyCollateral, 4000);
    EXPECT_TRUE(g.WholeLots);
    EXPECT_EQ(GoValidate(workedExample(), 2000), GoCheck::Ok);
}

// The lot check runs before the collateral check: the poor figures with 1500 report NotLots, not
// NoCollateral.
TEST(GuaranteeCollateral, ChecksInTheirOrder)
{
    GoFigures poor = workedExample();
    poor.Col[5] = 500; // too little currency collateral for any increase
    GoFigures steep = workedExample();
    steep.Col[6] = 1000; // the rate alone covers the roubles
    const struct {
        const char *name;
        GoFigures figures;
        double amount;
        GoCheck expected;
    } cases[] = {
        {"not a whole lot", workedExample(), 1500, GoCheck::NotLots},
        {"whole lots", workedExample(), 2000, GoCheck::Ok},
        {"above the calculated amount", workedExample(), 4000, GoCheck::AboveBound},
        {"negative remainder", poor, 2000, GoCheck::NoCollateral},
        {"lot check comes first", poor, 1500, GoCheck::NotLots},
        {"steep rate", steep, 3000, GoCheck::Ok},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GoValidate(c.figures, c.amount), c.expected);
    }
    // the rouble figure never goes below zero; r is then minus what is blocked
    const GoChange g = GoRecompute(steep, 3000);
    EXPECT_DOUBLE_EQ(g.Roubles, 0);
    EXPECT_DOUBLE_EQ(g.RoubleChange, -100000);
    EXPECT_EQ(GoCheckText(GoCheck::NotLots), "Необхидимо ввести значение кратное лоту");
    EXPECT_EQ(GoCheckText(GoCheck::NoCollateral), "Недостаточно обеспечения");
    EXPECT_EQ(GoCheckText(GoCheck::AboveBound),
              "Введенная сумма гарантийного обеспечения не может быть больше расчетной");
    // Each non-ready state has its own refusal text. State 1 has none, so the window shows
    // nothing.
    EXPECT_EQ(GoStateText(-1), "Невозможна корректировка гарантийного обеспечения, т.к. закрыты торги по бумаге");
    EXPECT_EQ(GoStateText(0), "Невозможна корректировка гарантийного обеспечения, т.к. есть активные заявки");
    EXPECT_TRUE(GoStateText(1).isEmpty());
}

// Digits pass through unchanged. Comma, dot, the angle brackets and the Cyrillic letters on the
// same keys all become a dot. Any other key gives a null QChar and is rejected.
TEST(SectionAmount, KeysAndPrefill)
{
    const struct {
        QChar in;
        QChar out;
    } keys[] = {{u'5', u'5'}, {u'0', u'0'}, {u',', u'.'}, {u'.', u'.'}, {u'<', u'.'}, {u'>', u'.'}, {u'б', u'.'}, {u'ю', u'.'}, {u'Б', u'.'}, {u'Ю', u'.'}, {u'a', QChar()}, {u'-', QChar()}, {u' ', QChar()}, {u'e', QChar()}};
    for (const auto &k : keys) {
        SCOPED_TRACE(QString(k.in).toStdString());
        EXPECT_EQ(SectionAmountKey(k.in), k.out);
    }
    // the shown amount with the separators the number format writes
    QString shown;
    // The value is formatted with grouping and two decimals. Stripping must leave ten characters:
    // seven digits, the decimal separator and two decimals.
    workstation::FormatNumber(true, true, shown, 2, 1234567.5);
    ASSERT_GT(shown.size(), 10);
    const QString stripped = StripGroupSeparators(shown);
    EXPECT_TRUE(stripped.startsWith("1234567")) << stripped.toStdString();
    EXPECT_EQ(stripped.size(), 10);
    // Non-breaking spaces count as group separators too.
    EXPECT_EQ(StripGroupSeparators(QString::fromUtf8("1\u00A0250\u00A0000.00")), "1250000.00");
    double v = 0;
    ASSERT_TRUE(ParseSectionAmount("1250000.75", v));
    EXPECT_DOUBLE_EQ(v, 1250000.75);
    // Two dots and an empty string both fail to parse.
    EXPECT_FALSE(ParseSectionAmount("1.2.3", v));
    EXPECT_FALSE(ParseSectionAmount("", v));
}

// The amount must fit a 32-bit signed integer: 2147483647 passes and one more fails, as do empty
// text and trailing letters.
TEST(TransferOrder, AmountFitsTheWholeNumber)
{
    const struct {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {{"1", true, 1}, {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"9999999999", false, 0}, {"", false, 0}, {"12a", false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t v = 0;
        EXPECT_EQ(TransferAmount(QString::fromLatin1(c.text), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(TransferOrder, AccountIsTheDefaultElseTheFirstUsableOfTheMarket)
{
    using namespace workstation;
    ClearGlobalData();
    // Sector 26 belongs to market 8, whose money accounts are searched when the trader has no
    // default.
    WsSession.Sectors = {{8, 26}};
    TPrivRec p;
    p.SectorId = 26;
    p.Role = 5;
    WsSession.PrivTable = {p};
    WsSession.MoneyAccounts[8] = {{1, "V1", "", 8, "40702840000000000111", "", "C"},
                                  {2, "V2", "", 8, "40702840000000000222", "", "J"}};
    EXPECT_EQ(TransferAccount(26), "407028400000"); // the closed account is skipped; 12 characters
    // A default account takes precedence over the market's accounts and is cut to the same 12
    // characters.
    WsSession.PrivTable[0].DefaultTrade = "ACC-DEFAULT-12345";
    EXPECT_EQ(TransferAccount(26), "ACC-DEFAULT-");
    // A sector unknown to the session gives an empty account.
    EXPECT_TRUE(TransferAccount(99).isEmpty());
    ClearGlobalData();
}

// The status letter is chosen by the code rather than passed through. Every value in the statement
// is a number or a fixed letter.
TEST(Depositors, StatementsHoldOnlyNumbersAndAFixedLetter)
{
    EXPECT_EQ(DepoToggleStatement(17, dsActive), "execute procedure for_trader(17,1,\"n\",0)");
    EXPECT_EQ(DepoToggleStatement(17, dsInactive), "execute procedure for_trader(17,1,\"j\",0)");
    EXPECT_EQ(DepoAssignStatement(17, 'j', 42), "execute procedure for_trader(17,2,\"j\",42)");
    EXPECT_EQ(DepoReleaseStatement(17, 'j'), "execute procedure for_trader(17,3,\"j\",null)");
    // any other letter becomes 'j': the text never carries an outside character
    EXPECT_EQ(DepoAssignStatement(17, '"', 42), "execute procedure for_trader(17,2,\"j\",42)");
    // neither active nor inactive: a blank status
    EXPECT_EQ(DepoToggleStatement(17, dsAssigned), "execute procedure for_trader(17,1,\" \",0)");
    EXPECT_EQ(DepoToggleStatement(17, dsNone), "execute procedure for_trader(17,1,\" \",0)");
}

TEST(TraderLimits, StatementsAsTheWindowSendsThem)
{
    // The statements are compared line by line, spacing included, so any whitespace change fails
    // here.
    EXPECT_EQ(TraderLimitsSql(),
              QStringList({"select  proxy_account.sector_id, proxy_account.proxy_id,",
                           "          proxy_account.beg_own, proxy_account.pl_own,",
                           "          proxy_account.cur_own, proxy.l_name,",
                           "          proxy_sys.proxy_sys_id, ",
                           "          proxy_account.acc_id, accounts.kod, accounts.account",
                           " from   proxy_account, proxy, proxy_sys, accounts",
                           " where proxy_account.proxy_id = proxy_sys.proxy_sys_id     and",
                           "            proxy_sys.proxy_id = proxy.proxy_id     and",
                           "            proxy.part_id = :p_id  and",
                           "           (proxy_sys.pr_code = '+'  or  proxy_sys.pr_code = '*')   and",
                           "            proxy_account.acc_id = accounts.acc_id"}));
    EXPECT_EQ(PartProxySql(), QStringList({"select    l_name, proxy_sys_id", "  from    proxy_sys,  proxy",
                                           "  where  proxy_sys.proxy_id = proxy.proxy_id  and ",
                                           "             proxy.part_id =  :p_id   and   sys_id = 1"}));
    EXPECT_EQ(AccountsSql(), QStringList({" select  kod, account, acc_id, part_id", "    from  accounts",
                                          " where  part_id = :p_id   and   market_id = 1", "order by  kod"}));
}

TEST(TraderLimits, FileEqualsTheGoldenFileAndReadsBack)
{
    testsupport::TempDir dir;
    const QString path = dir.file("limits.dbf");
    const std::vector<TraderLimitRow> rows = {
        {102, "Петров", 180000.0, "30601810000000000003", 3},
        {9999, "Очень длинное имя трейдера для обрезки", 1234.5, "ACC-2", 12}};
    ASSERT_TRUE(WriteTraderLimitDbf(path, rows).ok());
    QByteArray bytes = readAll(path);
    ASSERT_GT(bytes.size(), 32);
    // Byte 0 is the dBASE version byte, and byte 29 the language driver byte.
    EXPECT_EQ(uchar(bytes[0]), 3);
    EXPECT_EQ(uchar(bytes[29]), 0);
    // Bytes 1 to 3 hold the last-update date, zeroed to match the golden file.
    bytes[1] = bytes[2] = bytes[3] = 0;
    const QByteArray golden =
        readAll(qEnvironmentVariable("TARVO_SOURCE_DIR") + "/tests/market/collateral/data/trader_limits.dbf");
    EXPECT_EQ(bytes.toHex(' '), golden.toHex(' '));

    // our reader gives back what was written, the name cut to 30
    const auto back = ReadTraderLimitDbf(path);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.value().size(), 2u);
    EXPECT_EQ(back.value()[1].Id, 9999);
    EXPECT_EQ(back.value()[1].Name, QString("Очень длинное имя трейдера для обрезки").left(30));
    EXPECT_DOUBLE_EQ(back.value()[1].Val, 1234.5);
    EXPECT_EQ(back.value()[1].AccId, 12);

    // Without a Python interpreter, the external read-back check is skipped.
    const QString python = testsupport::python3();
    if (python.isEmpty())
        return;
    // The script reads the record count and the header and record lengths at offset 4. It takes
    // each 32-byte field descriptor until the header ends, then cuts each record after its
    // deletion-flag byte by the field widths, decoding CP866.
    const char *reader = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
n, hl, rl = struct.unpack('<IHH', b[4:12])
fields = []
for off in range(32, hl - 1, 32):
    fields.append((b[off:off+11].split(b'\0')[0].decode('ascii'), chr(b[off+11]), b[off+16], b[off+17]))
print(';'.join('%s:%s:%d:%d' % f for f in fields))
for r in range(n):
    rec = b[hl + r*rl: hl + (r+1)*rl]
    pos, out = 1, []
    for name, t, w, d in fields:
        out.append(rec[pos:pos+w].decode('cp866').strip()); pos += w
    print('|'.join(out))
)";
    QProcess p;
    p.start(python, {"-c", QString::fromLatin1(reader), path});
    ASSERT_TRUE(p.waitForFinished(-1));
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 3) << p.readAllStandardError().toStdString();
    // The field widths fix the file layout: a 4-digit ID, a 30-character name, and a value of 19
    // digits with 2 decimals.
    EXPECT_EQ(out[0], "ID:N:4:0;NAM:C:30:0;VAL:N:19:2;ACC:C:25:0;ACC_ID:N:10:0");
    EXPECT_EQ(out[1], "102|Петров|180000.00|30601810000000000003|3");
    // The long name appears cut to its 30-character field.
    EXPECT_EQ(out[2], "9999|Очень длинное имя трейдера для|1234.50|ACC-2|12");
}

// ID 10000 has five digits, too many for its 4-wide field. The write is refused with the key in
// the message, and the earlier file stays byte for byte the same.
TEST(TraderLimits, AKeyAboveFourDigitsRefusesTheFile)
{
    testsupport::TempDir dir;
    const QString path = dir.file("limits.dbf");
    ASSERT_TRUE(WriteTraderLimitDbf(path, {{7, "A", 1, "X", 1}}).ok());
    const QByteArray before = readAll(path);
    const auto st = WriteTraderLimitDbf(path, {{7, "A", 1, "X", 1}, {10000, "B", 2, "Y", 2}});
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().text.contains("10000"));
    EXPECT_EQ(readAll(path), before); // the old file stays as it was
}
