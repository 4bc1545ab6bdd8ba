// Messages between two traders of MC0001 through one simulated exchange: the
// sender stores a message and sends the notice; the other trader's status
// word carries the message flag, which sets the status-bar notice or
// refreshes an open messages window. And the exchange's own checks.
#include "market/NMess.h"
#include "market/e2e/market_fixture.h"
#include "market/market_windows.h"
#include "sim/market/market_statements.h"
#include "support/modal_answer.h"
#include "workstation/OrderSender.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/window_registry.h"

#include <QLabel>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace workstation;
using namespace market;
using markettest::rowTexts;

namespace {

// A trader's trading connection.
std::unique_ptr<TTradeStream> connectStream(sim::SimCore &sim, const QString &folder, const markettest::DemoUser &u)
{
    QDir().mkpath(folder);
    auto s = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", folder);
    EXPECT_TRUE(s->SetGates({"127.0.0.2"}, sim.port(sim::SimCore::Service::Trade)).ok());
    s->SetPollInterval(50);
    s->SetLogin(u.login, u.digest);
    EXPECT_TRUE(s->Connect());
    s->RequestNow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->LoggedIn() && !s->InitialLoadPending(); }, 10000));
    return s;
}

class MessagesE2E : public markettest::MarketE2E {
protected:
    void SetUp() override
    {
        MarketE2E::SetUp();
        if (HasFatalFailure())
            return;
        // trader1 sends: its queries are the workstation's, its stream takes the notices
        sender = connectStream(sim(), dir().file("trader1"), markettest::kTrader1);
        SetOrderStream(sender.get());
        SetConfirmActionsSetting(nullptr);
        senderArea.resize(900, 500);
        senderArea.show();

        // trader2 receives: its stream's status word reaches a dispatcher with
        // a status bar and the market windows
        receiver = connectStream(sim(), dir().file("trader2"), markettest::kTrader2);
        receiverArea.resize(900, 500);
        receiverArea.show();
        registry = std::make_unique<WindowRegistry>(&receiverArea, &store);
        registry->SetFactory(QStringLiteral("frmMess"),
                             [](UserSettings *s) -> TkwForm * { return CreateForm<TfrmMess>(s); });
        windows = std::make_unique<MarketWindows>(registry.get());
        dispatch = std::make_unique<TStreamDispatcher>(receiver.get(), windows.get());
        for (QLabel *&p : panels)
            p = new QLabel(&receiverArea);
        for (int i = 0; i < 3; ++i)
            dispatch->StatusPanel[i] = panels[i];
        receiver->OnData = [this](uint8_t type, int32_t a, int32_t b) { dispatch->OnStreamData(type, a, b); };
    }
    void TearDown() override
    {
        SetOrderStream(nullptr);
        if (receiver)
            receiver->OnData = nullptr;
        dispatch.reset();
        windows.reset();
        registry.reset();
        receiver.reset();
        sender.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MarketE2E::TearDown();
    }
    TfrmMess *openSenderWindow()
    {
        auto *w = CreateForm<TfrmMess>(&store);
        senderArea.addSubWindow(w);
        w->show();
        return w;
    }
    // "Добавить" in the window, the dialog filled and confirmed.
    void addMessage(TfrmMess *w, const QString &text, bool ownGroup)
    {
        testsupport::answerNextModal([text, ownGroup](QWidget *m) {
            m->findChild<QPlainTextEdit *>("Memo1")->setPlainText(text);
            m->findChild<QRadioButton *>(ownGroup ? "RBGroup" : "RBMakler")->click();
            m->findChild<QPushButton *>("OKBtn")->click();
        });
        w->PBAdd->click();
    }
    int notices() { return simInt("SELECT count(*) FROM message_notices"); }
    QString panel0() const { return panels[0]->text(); }
    // The receiver's stream has polled at least twice since now.
    void letReceiverPoll() { QTest::qWait(400); }

    std::unique_ptr<TTradeStream> sender, receiver;
    QMdiArea senderArea, receiverArea;
    std::unique_ptr<WindowRegistry> registry;
    std::unique_ptr<MarketWindows> windows;
    std::unique_ptr<TStreamDispatcher> dispatch;
    QLabel *panels[3] = {};
};

} // namespace

TEST_F(MessagesE2E, AMessageToTheOwnGroupReachesTheOtherTradersStatusBarOrOpenWindow)
{
    TfrmMess *w = openSenderWindow();
    ASSERT_EQ(w->Rows->TopCount(), 2); // the operator's message and the own one to the operator
    EXPECT_EQ(rowTexts(*w->Rows, w->Rows->Top(0)).mid(1), QStringList({"Маклер", "Торги начнутся в обычное время."}));
    EXPECT_EQ(w->Rows->Column(0).Caption, "Время");
    EXPECT_EQ(w->Rows->columnCount(), 3); // the recipient is never shown

    // to the own group, with the receiver's window closed: the notice
    addMessage(w, QStringLiteral("Закрываю позицию по SBER."), true);
    EXPECT_EQ(w->Rows->TopCount(), 3);
    EXPECT_EQ(w->Rows->Text(w->Rows->Top(2), 1), "Иванов И.И.");
    QTRY_COMPARE_WITH_TIMEOUT(panel0(), QStringLiteral("ПРИШЛО СООБЩЕНИЕ"), 5000);
    EXPECT_EQ(simInt("SELECT count(*) FROM market_messages WHERE from_part = 1 AND from_trader = 101 AND recipient = 1 "
                     "AND text = 'Закрываю позицию по SBER.'"),
              1);

    // with the window open it is refreshed and the notice cleared
    auto *open = qobject_cast<TfrmMess *>(registry->ShowOrCreate(QStringLiteral("frmMess")));
    ASSERT_NE(open, nullptr);
    panels[0]->setText(QStringLiteral("ПРИШЛО СООБЩЕНИЕ"));
    sql("INSERT INTO market_messages(sent, from_part, from_trader, recipient, text) "
        "VALUES (datetime('now', 'localtime'), 1, 101, 1, 'Ещё одно.')"); // stored before the notice
    SendMessageNotice(WsSession.PartId);
    QTRY_COMPARE_WITH_TIMEOUT(open->Rows->TopCount(), 4, 5000);
    EXPECT_EQ(panel0(), QString());
}

TEST_F(MessagesE2E, AMessageToTheOperatorRaisesNothingForTheTradersAndTheOperatorsOwnOpensTheWindow)
{
    TfrmMess *w = openSenderWindow();
    addMessage(w, QString(), false); // an empty text is stored as it is
    EXPECT_EQ(simInt("SELECT count(*) FROM market_messages WHERE recipient = -1 AND text = ''"), 1);
    letReceiverPoll();
    EXPECT_EQ(panel0(), QString());

    // the operator writes to the participant: the window opens by itself
    sim().runOnSimThread([&] {
        ASSERT_TRUE(sim::postOperatorMessage(sim().db(), 1, QStringLiteral("Проверьте заявку.")).ok());
    });
    QTRY_VERIFY_WITH_TIMEOUT(registry->IsOpen(QStringLiteral("frmMess")), 5000);
    auto *open = qobject_cast<TfrmMess *>(registry->Find(QStringLiteral("frmMess")));
    EXPECT_EQ(open->Rows->Text(open->Rows->Top(open->Rows->TopCount() - 1), 2), "Проверьте заявку.");
    EXPECT_EQ(panel0(), QString());
}

TEST_F(MessagesE2E, OnlyTheParticipantsOwnMessagesAreDeleted)
{
    TfrmMess *w = openSenderWindow();
    const int before = notices();
    // the operator's message: refused in the window, nothing sent
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(0)));
    w->PBDel->click();
    EXPECT_EQ(boxes, QStringList({"Удалять можно только свои сообщения !"}));
    EXPECT_EQ(simInt("SELECT count(*) FROM market_messages WHERE mess_id = 1"), 1);
    letReceiverPoll();
    EXPECT_EQ(notices(), before);

    // the own one goes, and the group hears of it
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(1)));
    w->PBDel->click();
    EXPECT_EQ(simInt("SELECT count(*) FROM market_messages WHERE mess_id = 2"), 0);
    EXPECT_EQ(w->Rows->TopCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(panel0(), QStringLiteral("ПРИШЛО СООБЩЕНИЕ"), 5000);
    EXPECT_EQ(simInt("SELECT recipient FROM message_notices ORDER BY notice_id DESC LIMIT 1"), 1);
}

TEST_F(MessagesE2E, AfterAddingTheNoticeIsClearedEvenWhenTheDialogIsCancelled)
{
    TfrmMess *w = openSenderWindow();
    bool cleared = false;
    w->ClearStatusNotice = [&cleared] { cleared = true; };
    const int messages = simInt("SELECT count(*) FROM market_messages");
    testsupport::answerNextModal([](QWidget *m) {
        auto *memo = m->findChild<QPlainTextEdit *>("Memo1");
        memo->setPlainText(QString(300, QLatin1Char('x')));
        EXPECT_EQ(memo->toPlainText().size(), 255); // the memo takes at most 255 characters
        EXPECT_TRUE(m->findChild<QRadioButton *>("RBMakler")->isChecked());
        m->findChild<QPushButton *>("CancelBtn")->click();
    });
    w->PBAdd->click();
    EXPECT_TRUE(cleared);
    EXPECT_EQ(simInt("SELECT count(*) FROM market_messages"), messages);
}

TEST_F(MessagesE2E, AFailedStoreShowsTheRelaysErrorAndSendsNothing)
{
    TfrmMess *w = openSenderWindow();
    const int before = notices();
    sql("ALTER TABLE market_messages RENAME TO market_messages_away");
    bool stayedOpen = false;
    testsupport::answerNextModal([&stayedOpen](QWidget *m) {
        m->findChild<QPlainTextEdit *>("Memo1")->setPlainText("текст");
        m->findChild<QPushButton *>("OKBtn")->click();
        stayedOpen = m->isVisible();
        m->findChild<QPushButton *>("CancelBtn")->click();
    });
    w->PBAdd->click();
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.size(), 2); // the store's error, then the refresh's
    letReceiverPoll();
    EXPECT_EQ(notices(), before);
}

// ---- the exchange's own checks, played by another participant's trader ----------------

namespace {

class MessageChecksE2E : public markettest::MarketE2E {
protected:
    // Runs a statement on the default connection; the relay's error text, or empty.
    QString exec(const QString &text)
    {
        xlink::TZAQQuery q;
        q.SetSQL(text);
        try {
            q.ExecSQL();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

} // namespace

TEST_F(MessageChecksE2E, AnotherParticipantCanNeitherReadNorDeleteNorWriteIntoTheGroup)
{
    logIn(markettest::kTrader3); // participant 2
    EXPECT_FALSE(exec("execute procedure delete_for_makler( 2, 3)").isEmpty());
    EXPECT_EQ(simInt("SELECT count(*) FROM market_messages WHERE mess_id = 2"), 1);
    EXPECT_FALSE(exec("execute procedure sel_mess2(1)").isEmpty());
    EXPECT_FALSE(exec("execute procedure insert_for_trader(1, 1, 1, \"в чужую группу\")").isEmpty());
    EXPECT_EQ(simInt("SELECT count(*) FROM market_messages WHERE text = 'в чужую группу'"), 0);

    // the sender is the session's, whatever the call names
    EXPECT_EQ(exec("execute procedure insert_for_trader(1, -1, 1, \"от участника 2\")"), QString());
    EXPECT_EQ(simInt("SELECT from_part FROM market_messages WHERE text = 'от участника 2'"), 2);
    EXPECT_EQ(simInt("SELECT from_trader FROM market_messages WHERE text = 'от участника 2'"), 201);
}

TEST_F(MessageChecksE2E, AMessageNeverTouchesThePasswordCode)
{
    EXPECT_EQ(exec("execute procedure insert_for_trader(1, -1, 101, \"ABCDEF012345\")"), QString());
    QString digest;
    sim().runOnSimThread([&] {
        digest = sim().db().query("SELECT digest FROM traders WHERE trader_id = 101").value()[0][0].toString();
    });
    EXPECT_EQ(digest, "FD3C6E892D67");
    EXPECT_EQ(simInt("SELECT count(*) FROM market_messages WHERE text = 'ABCDEF012345'"), 1);
}

TEST_F(MessagesE2E, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    TfrmMess *w = openSenderWindow();
    addMessage(w,
               QStringLiteral("Прошу подтвердить лимит на завтра: по GAZP и SBER заявки будут выставлены с "
                              "утра, объём прежний."),
               true);
    w->resize(620, 280);
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(2)));
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(out + QStringLiteral("/messages_window.png")));
}
