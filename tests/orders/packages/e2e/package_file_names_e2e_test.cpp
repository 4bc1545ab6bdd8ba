// The trading package's export and import through their file dialogs, with
// the names a trader types: the file exported is the file written, under the
// name as typed, and importing that name reads that file, whatever else lies
// beside it.
#include "orders/packages/Order_t.h"
#include "orders/packages/package_dbf.h"

#include "orders/e2e/trader_session_fixture.h"

#include "sim/sim_db.h"
#include "support/file_dialog_answer.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace workstation;

namespace {

class PackageFileNamesE2E : public orderstest::TraderSessionFixture {
protected:
    void SetUp() override
    {
        TraderSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        dispatcher = std::make_unique<TStreamDispatcher>(stream.get());
        dispatcher->BindStreamEvents();
        trade = CreateForm<orders::TfrmOrde_T>(nullptr);
        trade->PackageSending = &dispatcher->PackageSending;
        trade->Connection = conn.get();
        trade->show();
        trade->RefreshData();
    }
    void TearDown() override
    {
        delete trade.data();
        dispatcher.reset();
        TraderSessionFixture::TearDown();
    }
    void sql(const QString &text)
    {
        sim().runOnSimThread([&] {
            auto r = sim().db().query(text, {});
            ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
        });
    }
    // trader1's trading drafts as "code side price volume", in draft order.
    QStringList drafts()
    {
        QStringList out;
        sim().runOnSimThread([&] {
            auto r = sim().db().query("SELECT i.code, b.side, b.price, b.vol FROM trade_book b JOIN instruments i "
                                      "ON i.issue_id = b.issue_id WHERE b.trader_id = 101 AND b.md = 't' "
                                      "ORDER BY b.draft_id",
                                      {});
            ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
            for (const auto &row : r.value())
                out << QStringLiteral("%1 %2 %3 %4").arg(row[0].toString(), row[1].toString()).arg(row[2].toDouble()).arg(row[3].toInt());
        });
        return out;
    }
    // Presses the button; in the file dialog it opens, the trader types the
    // path into the name field and presses Enter. The dialog's title.
    QString pressAndType(QPushButton *button, const QString &path)
    {
        QString title;
        QTimer trader;
        trader.setInterval(10);
        QObject::connect(&trader, &QTimer::timeout,
                         [&] { testsupport::typeIntoFileDialog(QApplication::activeModalWidget(), path, title); });
        trader.start();
        QTest::mouseClick(button, Qt::LeftButton);
        return title;
    }

    std::unique_ptr<TStreamDispatcher> dispatcher;
    QPointer<orders::TfrmOrde_T> trade;
};

} // namespace

// Exported as "t1" (no extension), as "t2" beside an auction package "t2.dbf",
// and under a name of Cyrillic letters, blanks and a dot: each file holds the
// package under the name typed, and importing that name brings the drafts back.
TEST_F(PackageFileNamesE2E, APackageImportsUnderTheNameItWasExportedUnder)
{
    const QStringList package = drafts();
    ASSERT_EQ(package.size(), 2);
    const QString folder = dir().path() + "/packages";
    ASSERT_TRUE(QDir().mkpath(folder));
    const orders::DraftDbfRecord auction{"SU26207RMFS", "B", 99, 1, 0, "", "", "", "", "", "a"};
    ASSERT_TRUE(orders::WriteDraftDbf(folder + "/t2.dbf", orders::AuctionPacketDbf, {auction}).ok());
    QStringList files{"t2.dbf"};
    // each name starts from the same package
    sql("CREATE TABLE kept_drafts AS SELECT * FROM trade_book WHERE trader_id = 101");
    for (const QString name : {"t1", "t2", "пакет на 16.12"}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = folder + "/" + name;
        sql("DELETE FROM trade_book WHERE trader_id = 101");
        sql("INSERT INTO trade_book SELECT * FROM kept_drafts");
        trade->RefreshData();
        boxes.clear();
        EXPECT_EQ(pressAndType(trade->Button9, path), "Экспорт пакета заявок на торги");
        EXPECT_EQ(boxes.join(" | ").toStdString(), "Экспортировано  2 записей.");
        files << name;
        QStringList made = QDir(folder).entryList(QDir::Files | QDir::Hidden), expected = files;
        made.sort();
        expected.sort();
        EXPECT_EQ(made.join(" | ").toStdString(), expected.join(" | ").toStdString());

        sql("DELETE FROM trade_book WHERE trader_id = 101");
        trade->RefreshData();
        ASSERT_EQ(trade->Rows->TopCount(), 0);
        boxes.clear();
        EXPECT_EQ(pressAndType(trade->Button7, path), "Импорт пакета заявок на торги");
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
        EXPECT_EQ(drafts().join(" | ").toStdString(), package.join(" | ").toStdString());
        EXPECT_EQ(trade->Rows->TopCount(), 2);
    }
}
