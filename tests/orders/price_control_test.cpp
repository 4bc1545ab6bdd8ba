#include "order_fixture.h"

#include "orders/Cntr_or.h"
#include "orders/Inp_cntr.h"
#include "orders/radio_group.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QPushButton>
#include <QTreeWidget>

using namespace orderstest;
using orders::TContr_ord;
using orders::TIp_cnt;

using PriceControl = OrderDialogFixture;

TEST_F(PriceControl, LimitsDialogChecksItsFieldsInOrder)
{
    TIp_cnt d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Пределы"));
    EXPECT_GE(d.CBIs->count(), int(ixCount) - 0); // every active instrument
    struct Case {
        const char *min, *max, *vol, *message, *focus;
    };
    const Case cases[] = {
        {"", "5", "", "Минимальная цена не определена !", "mn_pr"},
        {".", "5", "", "Минимальная цена  определена неверно!", "mn_pr"},
        {"1", "", "", "Максимальная цена не определена !", "mx_pr"},
        {"1", ".", "", "Максимальная цена  определена неверно!", "mx_pr"},
        {"1", "5", "99999999999", "Объем определен неверно!", "_vol"},
        {"6", "5", "", "Максимальная цена меньше минимальной!", "mx_pr"},
    };
    d.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        boxes.clear();
        d.mn_pr->setText(QString::fromLatin1(c.min));
        d.mx_pr->setText(QString::fromLatin1(c.max));
        d._vol->setText(QString::fromLatin1(c.vol));
        d.done(QDialog::Accepted);
        EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(d.focusWidget()->objectName(), QString::fromLatin1(c.focus));
        EXPECT_TRUE(d.isVisible());
    }
    d.mn_pr->clear();
    type(d.mn_pr, QStringLiteral("1ю5x"));
    EXPECT_EQ(d.mn_pr->text(), QStringLiteral("1.5"));
    d.mx_pr->setText("5");
    d._vol->clear();
    d.done(QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.MaxVolume, -1);
    EXPECT_DOUBLE_EQ(d.MinPrice, 1.5);

    TIp_cnt empty;
    empty.CBIs->clear();
    boxes.clear();
    empty.done(QDialog::Accepted);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Контракт не определен !")});
}

TEST_F(PriceControl, WindowEditsTheFileAndTheOrderDialogObeysIt)
{
    testsupport::TempDir dir;
    orders::PriceLimitFile file(dir.path(), "trader1");
    TContr_ord w(file, m_issues);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Контроль заявки"));
    w.SetSwitches(true, false);
    QString nextMin = "90", nextMax = "110", nextVol = "5";
    int32_t nextId = BondId;
    w.EditLimit = [&](int32_t &id, QString &min, QString &max, QString &vol, bool fixed) {
        if (fixed) {
            EXPECT_EQ(id, BondId);
        }
        id = nextId;
        min = nextMin;
        max = nextMax;
        vol = nextVol;
        return true;
    };
    w.Button1->click();
    nextId = DollarId;
    nextMin = "0"; // no minimum: not listed, but checked
    w.Button1->click();
    ASSERT_EQ(w.ElTree->topLevelItemCount(), 1);
    EXPECT_EQ(w.ElTree->topLevelItem(0)->text(0), QStringLiteral("SU26207RMFS"));
    EXPECT_EQ(w.ElTree->topLevelItem(0)->text(3), QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(m_issues[ixDollar].OwnMaxPrice, 110);
    EXPECT_DOUBLE_EQ(m_issues[ixDollar].OwnMinPrice, -1);

    // Change the listed row.
    w.ElTree->setCurrentItem(w.ElTree->topLevelItem(0));
    nextId = BondId;
    nextMin = "95";
    w.Button3->click();
    EXPECT_EQ(w.ElTree->topLevelItem(0)->text(1), QStringLiteral("95"));

    // Export counts the list's rows, though both instruments are written.
    const QString dbf = dir.file("out.dbf");
    w.ChooseFile = [&](bool save) { return save ? dbf : QString(); };
    w.Button5->click();
    EXPECT_EQ(boxes.last(), QStringLiteral("Экспортировано  1 записей."));

    // The order dialog refuses an order outside the limits.
    dlg->LimitControl = true;
    open(BondId);
    find("Vol")->setText("3");
    find("Pr")->setText("94");
    ok();
    EXPECT_EQ(boxes.last(), QStringLiteral("Нарушен установленный Вами ценовой предел !"));
    dlg->done(QDialog::Rejected);

    // Delete asks first; Cancel keeps the row.
    answer = platform::BoxButton::Cancel;
    w.ElTree->setCurrentItem(w.ElTree->topLevelItem(0));
    w.Button2->click();
    EXPECT_EQ(boxes.last(), QStringLiteral("Удалить запись ?"));
    EXPECT_EQ(w.ElTree->topLevelItemCount(), 1);
    answer = platform::BoxButton::Ok;
    w.Button4->click();
    EXPECT_EQ(boxes.last(), QStringLiteral("Очистить таблицу ?"));
    EXPECT_EQ(w.ElTree->topLevelItemCount(), 0);
    EXPECT_DOUBLE_EQ(m_issues[ixDollar].OwnMaxPrice, -1);

    // Import brings both back; the blank minimum reads as 0, so both are listed now.
    w.ChooseFile = [&](bool save) { return save ? QString() : dbf; };
    w.Button6->click();
    EXPECT_EQ(w.ElTree->topLevelItemCount(), 2);
    EXPECT_DOUBLE_EQ(m_issues[ixDollar].OwnMaxPrice, 110);

    // OK takes the switches.
    w.RGr->SetItemIndex(1);
    w.RGc->SetItemIndex(0);
    w.BitBtn1->click();
    EXPECT_FALSE(w.ConfirmActions);
    EXPECT_TRUE(w.LimitControl);
}

// A min or max in the limits file that is not a number stops the window's
// reading with the conversion error in the error box; the rows read before it
// stay listed. Before, it read as no limit: the limit was gone without a word
// and an order the trader meant to block went through. The reading after the
// window closes (for the order checks) takes every other limit and logs the
// bad one.
TEST_F(PriceControl, APriceThatIsNotANumberStopsTheReadingWithTheConversionError)
{
    static QStringList *sink = nullptr;
    QStringList log;
    sink = &log;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { *sink << m; });
    std::vector<platform::BoxRequest> shown;
    platform::setMessageBoxHook([&](const platform::BoxRequest &r) {
        shown.push_back(r);
        return platform::BoxButton::Ok;
    });
    const struct {
        const char *key, *text;
    } cases[] = {{"min", "9O"}, {"min", ""}, {"max", "1.2.3"}, {"max", "abc"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        const bool min = QByteArray(c.key) == "min";
        testsupport::TempDir dir;
        QFile lim(dir.file("trader1.lim"));
        ASSERT_TRUE(lim.open(QIODevice::WriteOnly));
        lim.write(QByteArray("[1009]\r\nmin=90\r\nmax=110\r\n[1017]\r\nmin=70\r\nmax=80\r\n[1016]\r\nmin=1\r\nmax=2\r\n")
                      .replace(min ? "min=70" : "max=80", QByteArray(c.key) + "=" + c.text));
        lim.close();
        for (int i = 0; i < m_issues.Count(); ++i)
            m_issues[i].OwnMinPrice = m_issues[i].OwnMaxPrice = -1;
        shown.clear();
        log.clear();

        orders::PriceLimitFile file(dir.path(), "trader1");
        TContr_ord w(file, m_issues);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(shown[0].text, QStringLiteral("'%1' не является числом").arg(QString::fromLatin1(c.text)));
        ASSERT_EQ(w.ElTree->topLevelItemCount(), 1);
        EXPECT_EQ(w.ElTree->topLevelItem(0)->text(0), QStringLiteral("SU26207RMFS"));
        EXPECT_DOUBLE_EQ(m_issues[ixRepo].OwnMaxPrice, -1); // the reading stopped before it

        file.Reload(m_issues);
        EXPECT_DOUBLE_EQ(m_issues[ixBond].OwnMinPrice, 90);
        EXPECT_DOUBLE_EQ(m_issues[ixRepo].OwnMaxPrice, 2);
        EXPECT_DOUBLE_EQ(min ? m_issues[ixDollar].OwnMinPrice : m_issues[ixDollar].OwnMaxPrice, -1);
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].contains(QStringLiteral("[1017] %1").arg(QString::fromLatin1(c.key)))) << log[0].toStdString();
    }
    platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
        boxes << r.text;
        return answer;
    });
    qInstallMessageHandler(previous);
}

// Enter in the limits list presses no button of the window: after "Удалить"
// pressed once and cancelled, a click on another row and Enter open no
// limits dialog, ask nothing, delete nothing, and the window stays open.
TEST_F(PriceControl, EnterInTheListPressesNoButton)
{
    testsupport::TempDir dir;
    QFile lim(dir.file("trader1.lim"));
    ASSERT_TRUE(lim.open(QIODevice::WriteOnly));
    lim.write("[1009]\r\nmin=90\r\nmax=110\r\n[1017]\r\nmin=70\r\nmax=80\r\n");
    lim.close();
    orders::PriceLimitFile file(dir.path(), "trader1");
    TContr_ord w(file, m_issues);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(w.ElTree->topLevelItemCount(), 2);
    int edits = 0; // "Добавить" and "Изменить" open the limits dialog
    w.EditLimit = [&edits](int32_t &, QString &, QString &, QString &, bool) {
        ++edits;
        return false;
    };
    const auto clickRow = [&w](int row) {
        const QRect r = w.ElTree->visualItemRect(w.ElTree->topLevelItem(row));
        QTest::mouseClick(w.ElTree->viewport(), Qt::LeftButton, {}, r.center());
    };

    clickRow(0);
    answer = platform::BoxButton::Cancel;
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    ASSERT_EQ(boxes, QStringList{QStringLiteral("Удалить запись ?")});
    answer = platform::BoxButton::Ok; // a box that came now would delete

    boxes.clear();
    clickRow(1);
    ASSERT_EQ(w.ElTree->currentItem(), w.ElTree->topLevelItem(1));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(w.ElTree, key);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
        EXPECT_EQ(edits, 0);
        EXPECT_EQ(w.ElTree->topLevelItemCount(), 2);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.result(), 0);
    }
}
