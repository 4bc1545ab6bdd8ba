// The text exports over a stream fed by the test: each file against the
// bytes its format gives for a small fixed market.
#include "workstation/exports/TextExports.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "support/temp_dir.h"
#include "workstation/GlobalData.h"
#include "workstation/StreamDispatch.h"
#include "workstation/stream_feed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTcpServer>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace workstation;

namespace {

TIssueRec issue(int index, int32_t sector, char mode, const char *code)
{
    TIssueRec r = zeroRow<TIssueRec>();
    r.IssueIndex = index;
    r.IssueId = 1000 + index;
    r.SectorId = sector;
    r.LotSize = 1;
    r.Precision = 10;
    r.Decimals = 2;
    r.Mode = mode;
    r.Code.setBytes(code);
    r.Regime.setBytes("t1");
    return r;
}

QByteArray ownDeal(int no, int index, int32_t buyer, int32_t seller, char kind)
{
    TOwnTransRec d = zeroRow<TOwnTransRec>();
    d.DealNo = no;
    d.IssueIndex = index;
    d.Price = 99.5;
    d.Quantity = 10;
    d.Value = 1000;
    d.BuyCommission = 1.5;
    d.SellCommission = 1.5;
    d.BuyPart = 1;
    d.SellPart = 1;
    d.BuyTrader = buyer;
    d.SellTrader = seller;
    d.Kind = kind;
    d.Time.setBytes("10:12:03");
    d.BuyDepo.setBytes("D011");
    d.SellDepo.setBytes("D012");
    return 'L' + encodeOwnTrans(d);
}

class TextExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.listen(QHostAddress("127.0.0.1"), 0));
        ASSERT_TRUE(s.SetGates({"127.0.0.1"}, peer.serverPort()).ok());
        ASSERT_TRUE(s.Connect());
        ASSERT_EQ(s.login(2), 0);
        ASSERT_EQ(s.feed(149, encodeIssue(issue(0, 1, 'p', "SU26240RMFS0")) + encodeIssue(issue(1, 2, 'r', "RPGAZP"))), 0);
        WsSession.TraderId = 101;
        WsSession.PartId = 1;
        WsSession.Sectors = {{1, 1}, {1, 2}};
        platform::formatSettings().decimalSeparator = '.';
        WsSession.ExportSettings.OrdersFile = dir.file("order.txt");
        WsSession.ExportSettings.OwnDealsFile = dir.file("owntr.txt");
        WsSession.ExportSettings.DealsFile = dir.file("trans.txt");
    }
    void TearDown() override
    {
        platform::formatSettings() = platform::FormatSettings();
        ClearGlobalData();
    }

    testsupport::TempDir dir;
    QTcpServer peer;
    streamtest::FeedStream s{dir.path()};
    TTextExports x{&s};
};

TEST_F(TextExportsTest, FixedFormatFollowsPrecisionAndDigits)
{
    const struct {
        double v;
        int p, d;
        const char *text;
    } cases[] = {{101.5, 8, 5, "101.50000"}, {12345.678901, 8, 5, "12345.67900"}, {0.5, 18, 2, "0.50"}, {-998.5, 18, 2, "-998.50"}, {123456789, 8, 2, "1.2345679E8"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStrFixed(c.v, c.p, c.d), QString::fromLatin1(c.text));
    }
}

TEST_F(TextExportsTest, OrdersFileHasSixteenFieldsPerOrder)
{
    TOrderRec r = zeroRow<TOrderRec>();
    r._id = 7;
    r.idx = 0;
    r._tr = 101;
    r._rs = 3;
    r._pr = 101.5;
    r._sm = 1000;
    r.sum_cm = 1.5;
    r._tp = 'S';
    r._ob = 'p';
    r.md = 't';
    r.stat = 'O';
    r._tim.setBytes("10:01:00");
    r.trd_acc.setBytes("D011");
    r._com.setBytes("note");
    s.SetWant(wtOrders, true);
    ASSERT_EQ(s.feed(136, 'L' + encodeOrder(r)), 0);
    ASSERT_TRUE(x.WriteOrders());
    EXPECT_EQ(dir.read("order.txt").toStdString(),
              std::string("SU26240RMFS0,S,101.50000,3,10:01:00,D011,note,101,T,,998.50,,,0.00,,\r\n"));
}

TEST_F(TextExportsTest, OwnDealsWriteBothOwnSidesWithSignedAmounts)
{
    ASSERT_EQ(s.feed(142, ownDeal(5, 0, 101, 102, 't') + ownDeal(6, 1, 101, 201, 'r')), 0);
    WsSession.TraderListMode = 1;
    WsSession.TraderList = {{101, '+', "T1", ""}, {102, '+', "T2", ""}};
    ASSERT_TRUE(x.WriteOwnDeals(false));
    const QList<QByteArray> lines = dir.read("owntr.txt").split('\n');
    ASSERT_EQ(lines.size(), 4) << dir.read("owntr.txt").toStdString();
    EXPECT_EQ(lines[0], QByteArray("SU26240RMFS0,B,10:12:03,99.50,10,-1001.50,D011,,,101,,,5,1000.00,,,,\r"));
    EXPECT_EQ(lines[1], QByteArray("SU26240RMFS0,S,10:12:03,99.50,10,998.50,D012,,,102,,,5,1000.00,,,,\r"));
    // Kind 'r': the signs flip; the other participant's side is not shown.
    EXPECT_TRUE(lines[2].startsWith("RPGAZP,B,10:12:03,99.5000,10,1001.50,D011,,,101,")) << lines[2].toStdString();
    EXPECT_EQ(x.OwnDealsWritten(), 2);
}

TEST_F(TextExportsTest, DealsAppendUntilRowsChangeInPlace)
{
    TAllTransRec d = zeroRow<TAllTransRec>();
    d.DealNo = 1;
    d.IssueIndex = 0;
    d.Price = 99.5;
    d.Quantity = 3;
    d.Kind = 't';
    d.RepoState = 'p';
    d.Time.setBytes("10:05:04");
    ASSERT_EQ(s.feed(141, 'S' + encodeAllTrans(d)), 0);
    ASSERT_TRUE(x.WriteDeals(false));
    const QByteArray first = dir.read("trans.txt");
    EXPECT_TRUE(first.endsWith(",10:05:04,99.5000,3\r\n")) << first.toStdString();
    d.DealNo = 2;
    d.Price = 101;
    ASSERT_EQ(s.feed(141, 'S' + encodeAllTrans(d)), 0);
    s.SetDealsMark(-1);
    ASSERT_TRUE(x.WriteDeals(true));
    const QByteArray both = dir.read("trans.txt");
    EXPECT_TRUE(both.startsWith(first));
    EXPECT_TRUE(both.endsWith(",10:05:04,101.00,3\r\n")) << both.toStdString();
    EXPECT_EQ(x.DealsWritten(), 2);
    // The exchange changes the first deal in place: the file again from its
    // first row, with the row as it now stands.
    d.DealNo = 1;
    d.Price = 99.75;
    ASSERT_EQ(s.feed(141, 'S' + encodeAllTrans(d)), 0);
    ASSERT_EQ(s.DealsMark(), 0);
    ASSERT_TRUE(x.WriteDeals(true));
    QByteArray changed = both;
    changed.replace(",10:05:04,99.5000,3\r\n", ",10:05:04,99.7500,3\r\n");
    ASSERT_NE(changed, both);
    EXPECT_EQ(dir.read("trans.txt"), changed);
    EXPECT_EQ(x.DealsWritten(), 2);
}

TEST_F(TextExportsTest, LinesOfInstrumentsWithoutDataAndOfEmptyLevels)
{
    // The second instrument is tradable but has no trading data yet.
    TPrivRec role;
    role.SectorId = 2;
    role.Role = 1;
    WsSession.PrivTable = {role};
    ASSERT_EQ(s.feed(149, encodeIssue(issue(1, 2, 'r', "RPGAZP"))), 0);
    WsSession.IssFilter.SetBit(1001, fbTotalsExport, true);
    WsSession.ExportSettings.TotalsFile = dir.file("total.txt");
    // An own buy order stands at 99.50, where the book's level holds no
    // quantity on either side, and at 99.00 beside a bid of 7.
    s.SetWant(wtOrders, true);
    for (const auto &[no, price, rest] : {std::tuple{7, 99.5, 5}, std::tuple{8, 99.0, 3}}) {
        TOrderRec r = zeroRow<TOrderRec>();
        r._id = no;
        r.idx = 0;
        r._tr = 101;
        r._rs = rest;
        r._pr = price;
        r._tp = 'B';
        r._ob = 'p';
        r.stat = 'O';
        ASSERT_EQ(s.feed(136, 'L' + encodeOrder(r)), 0);
    }
    const auto entry = [](double price, double qty, int orders) { return encodeQuoteEntry(TQuoteEntry{price, 0, qty, orders}); };
    QByteArray book(4, '\0'); // instrument index 0
    ASSERT_EQ(s.feed(138, book + entry(99.5, 0, 2) + entry(99.0, 7, 1)), 0);
    ASSERT_TRUE(x.WriteTotals());
    const struct {
        const char *name;
        QByteArray text;
        QByteArray line;
    } cases[] = {
        {"an instrument without trading data still has its totals line", dir.read("total.txt"),
         platform::toCp1251(QStringLiteral("RPGAZP, , , , , , , , ,, , , , , , , ,, ,Репо, , , ,1\r\n"))},
        {"both quantities 0: an empty own field", x.BookText(0).split('\n').value(1) + '\n', ",99.50,,,2\r\n"},
        {"a bid beside an own order: its own field", x.BookText(0).split('\n').value(2) + '\n', "7,99.00,,3,1\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.toStdString(), c.line.toStdString());
    }
}

TEST_F(TextExportsTest, PriceFileStartsWithCodeAndModeAndStaysInItsFolder)
{
    const QByteArray text = x.BookText(0);
    EXPECT_TRUE(text.startsWith("SU26240RMFS0,")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(",\r\n"));
    ASSERT_GE(WsSession.PriceExports.size(), 1u);
    WsSession.PriceExports[0].FileName = dir.file("../escape.txt");
    EXPECT_FALSE(x.WriteBookFile(0));
    WsSession.PriceExports[0].FileName = dir.file("SU26240RMFS0 T.txt");
    EXPECT_TRUE(x.WriteBookFile(0));
    EXPECT_EQ(dir.read("SU26240RMFS0 T.txt"), text);
}

TEST_F(TextExportsTest, EveryPriceFileLiesInItsFolderUnderItsOwnName)
{
    // A folder of 150 characters or more (whatever the temporary folder's
    // length), Cyrillic included, as a home folder's path can be: the files
    // keep their own names inside it.
    QString folder = dir.path() + QStringLiteral("/Котировки биржевых инструментов для программ участника/цены");
    folder += QString(std::max<qsizetype>(150 - folder.size(), 60), QChar(u'ж'));
    ASSERT_GE(folder.size(), 150);
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char *name;
        std::function<void()> assign;
    } cases[] = {
        {"the folder chosen in the export dialog", [&] { AssignPriceFileNames(folder); }},
        {"the instruments arriving after the folder was set",
         [&] {
             WsSession.ExportSettings.PriceFolder = folder;
             for (TPriceExportRec &pe : WsSession.PriceExports)
                 pe = TPriceExportRec();
             ASSERT_EQ(s.feed(149, encodeIssue(issue(0, 1, 'p', "SU26240RMFS0")) + encodeIssue(issue(1, 2, 'r', "RPGAZP"))),
                       0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        c.assign();
        ASSERT_TRUE(x.WriteBookFile(0));
        ASSERT_TRUE(x.WriteBookFile(1));
        EXPECT_EQ(WsSession.PriceExports[0].FileName.toStdString(), (folder + QStringLiteral("/SU26240RMFS0 T.txt")).toStdString());
        EXPECT_EQ(WsSession.PriceExports[1].FileName.toStdString(), (folder + QStringLiteral("/RPGAZP Репо.txt")).toStdString());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name).join('|').toStdString(),
                  std::string("RPGAZP Репо.txt|SU26240RMFS0 T.txt"));
        const QString inDir = folder.mid(dir.path().size() + 1);
        EXPECT_EQ(dir.read(inDir + QStringLiteral("/SU26240RMFS0 T.txt")), x.BookText(0));
        EXPECT_EQ(dir.read(inDir + QStringLiteral("/RPGAZP Репо.txt")), x.BookText(1));
        // nothing beside the folder or on the way to it
        for (QDir up(folder); up.cdUp() && up.path().startsWith(dir.path());)
            EXPECT_EQ(up.entryList(QDir::Files | QDir::Hidden).join('|').toStdString(), "") << up.path().toStdString();
    }
    // A name of the server's own length keeps its ".txt" within 100 characters.
    const QString longName = PriceFileName(folder, QString(120, QChar(u'Щ')), QStringLiteral("T"));
    EXPECT_EQ(longName.toStdString(), (folder + '/' + QString(96, QChar(u'Щ')) + QStringLiteral(".txt")).toStdString());
    EXPECT_EQ(PriceFileName(folder, QStringLiteral("../A/B"), QStringLiteral("T")).toStdString(),
              (folder + QStringLiteral("/__A_B T.txt")).toStdString());
}

// The current folder for a test, given back after it.
class InFolder {
public:
    explicit InFolder(const QString &folder) : m_old(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~InFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

// What the program logs while it lives.
class LogLines {
public:
    LogLines()
    {
        s_lines = &lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (s_lines)
                *s_lines << m;
        });
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static inline QStringList *s_lines = nullptr;
    QtMessageHandler m_previous;
};

// The user's folder typed with "." and ".." is the folder it stands for,
// relative ones taken from the working folder: the price files are written
// there, under their own names.
TEST_F(TextExportsTest, APriceFolderTypedWithDotDotIsTheFolderItStandsFor)
{
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/run/here")));
    const struct {
        const char *name;
        QString typed;
        QString folder; // below the test's folder
    } cases[] = {
        {"a whole path through a folder and back", root + QStringLiteral("/sub/../Цены"), QStringLiteral("Цены")},
        {"up from the working folder", QStringLiteral("../prices"), QStringLiteral("run/prices")},
        {"below the working folder, ending in a slash", QStringLiteral("./a/../Котировки/"),
         QStringLiteral("run/here/Котировки")},
    };
    const InFolder working(root + QStringLiteral("/run/here"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(c.typed)); // as the export settings make it
        AssignPriceFileNames(c.typed);
        const QString expected = root + QLatin1Char('/') + c.folder;
        EXPECT_EQ(WsSession.PriceExports[0].FileName.toStdString(),
                  (expected + QStringLiteral("/SU26240RMFS0 T.txt")).toStdString());
        ASSERT_TRUE(x.WriteBookFile(0));
        ASSERT_TRUE(x.WriteBookFile(1));
        EXPECT_EQ(QDir(expected).entryList(QDir::Files, QDir::Name).join('|').toStdString(),
                  std::string("RPGAZP Репо.txt|SU26240RMFS0 T.txt"));
        EXPECT_EQ(dir.read(c.folder + QStringLiteral("/SU26240RMFS0 T.txt")), x.BookText(0));
    }
    // the server's texts still make a plain name inside the folder
    EXPECT_EQ(PriceFileName(QStringLiteral("../prices"), QStringLiteral("../A/B"), QStringLiteral("T")).toStdString(),
              (root + QStringLiteral("/run/prices/__A_B T.txt")).toStdString());
}

// A price file that cannot be written is told once, in the log and on the
// status line, however many books arrive for it; once written again, a new
// failure is told anew. The writers as the program gives them to the
// dispatcher.
TEST_F(TextExportsTest, APriceFileThatCannotBeWrittenIsToldOnce)
{
    TStreamDispatcher d{&s};
    QLabel status[3];
    for (int i = 0; i < 3; ++i)
        d.StatusPanel[i] = &status[i];
    InstallTextExports(d, nullptr);
    LogLines log;
    AssignPriceFileNames(dir.path());
    const QString file = dir.file(QStringLiteral("SU26240RMFS0 T.txt"));
    ASSERT_EQ(WsSession.PriceExports[0].FileName, file);
    const QString told = QStringLiteral("Файл котировок \"SU26240RMFS0 T.txt\" не записан");

    // a folder where the file should be: no write can replace it
    ASSERT_TRUE(QDir().mkpath(file));
    d.WritePriceFile(0);
    EXPECT_EQ(status[1].text(), told);
    status[1].clear();
    for (int refresh = 0; refresh < 3; ++refresh)
        d.WritePriceFile(0);
    d.WritePriceFile(1); // the other instrument's file is written
    EXPECT_EQ(status[1].text(), QString());
    EXPECT_EQ(dir.read(QStringLiteral("RPGAZP Репо.txt")), x.BookText(1));
    ASSERT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("Файл котировок \"%1\" не записан: ").arg(file)))
        << log.lines[0].toStdString();

    // written again, then refused again: told again
    ASSERT_TRUE(QDir(file).removeRecursively());
    d.WritePriceFile(0);
    EXPECT_EQ(dir.read(QStringLiteral("SU26240RMFS0 T.txt")), x.BookText(0));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    d.WritePriceFile(0);
    d.WritePriceFile(0);
    EXPECT_EQ(status[1].text(), told);
    EXPECT_EQ(log.lines.size(), 2);
}

} // namespace
