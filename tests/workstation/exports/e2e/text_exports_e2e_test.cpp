// The text exports over the simulated exchange's demo market: the orders
// file and one price file as the replies leave them.
#include "workstation/exports/TextExports.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "support/qtry_gtest.h"
#include "support/sim_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace workstation;

namespace {

class TextExportsE2E : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        ClearGlobalData();
        platform::formatSettings().decimalSeparator = '.';
        stream = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().path());
        ASSERT_TRUE(stream->SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
        stream->SetPollInterval(50);
        stream->SetLogin("trader1", "FD3C6E892D67");
        stream->SetWant(wtOrders, true);
        ASSERT_TRUE(stream->Connect());
        stream->RequestNow();
        QTRY_VERIFY_WITH_TIMEOUT(stream->LoggedIn() && !stream->InitialLoadPending(), 10000);
        WsSession.TraderId = stream->TraderId();
        WsSession.PartId = stream->PartId();
        WsSession.ExportSettings.OrdersFile = dir().file("order.txt");
    }
    void TearDown() override
    {
        stream.reset();
        platform::formatSettings() = platform::FormatSettings();
        ClearGlobalData();
        SimFixture::TearDown();
    }
    std::unique_ptr<TTradeStream> stream;
};

TEST_F(TextExportsE2E, OrdersFileOfTheDemoParticipant)
{
    QTRY_VERIFY_WITH_TIMEOUT(stream->OrderCount() > 0, 5000);
    TTextExports x(stream.get());
    ASSERT_TRUE(x.WriteOrders());
    const QByteArray text = dir().read("order.txt");
    // One line per order of the participant, 16 fields, CR LF.
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), stream->OrderCount() + 1) << text.toStdString();
    for (int i = 0; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        EXPECT_TRUE(lines[i].endsWith('\r'));
        EXPECT_EQ(lines[i].count(','), 15);
    }
    // Demo kind letters are upper case and have no mode text; the futures
    // line has its sector's empty depo fields and the mode text of its kind.
    const QByteArray expected =
        platform::toCp1251(QStringLiteral("GAZP,B,160.00000,5,10:30:12,L01+00000F00,Заявка демо,101,,,8000.00,,,0.00,,\r\n"
                                          "SBER,S,290.00000,3,10:31:40,L01+00000F00,Продажа,102,,,8700.00,,,0.00,,\r\n")) +
        "SU26207RMFS,B,98.50000,10,10:35:05,L01+00000F00,,101,,,9850.00,,,0.00,,\r\n"
        "USD000UTSTOM,B,91.90000,2,10:40:00,,,101,,,183800.00,,,0.0000,,\r\n" +
        platform::toCp1251(QStringLiteral("RIZ6,S,111000.00000,1,10:41:00,,,102,СР,,111000.00,,,0,,\r\n"));
    EXPECT_EQ(text, expected);
}

} // namespace
