// The off-system orders and offers window as the workstation installs it,
// over the demo exchange's offers: its filter dialog and its two show
// switches restrict the rows it shows, and the dialog opens with what is kept.
#include "orders/negotiated/NegotiatedWindows.h"
#include "orders/negotiated/Noff_ord.h"

#include "orders/OrderDialogs.h"
#include "orders/radio_group.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace workstation;
using orders::negotiated::TfrmOfferts;

namespace {

// The demo's rows that trader1 of MC0001 sees: two orders of MC0002 in
// OTC_GAZP, an offer of MC0002 addressed to MC0001, trader1's own order.
constexpr int32_t GazpSale = 900001, GazpPurchase = 900002, OfferToUs = 900003, OwnOrder = 900004;
const QList<int32_t> kAll{GazpSale, GazpPurchase, OfferToUs, OwnOrder};

class OffersFilterE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override
    {
        orders::InstallOrderEntry(main);
        orders::negotiated::InstallNegotiated(main);
    }
    TfrmOfferts *open()
    {
        QAction *item = w->Item(QStringLiteral("N64")); // "Внесистемные заявки/&оферты"
        if (!item || !item->isVisible())
            return nullptr;
        item->trigger();
        return qobject_cast<TfrmOfferts *>(w->Shell()->Windows.Find(QStringLiteral("frmOfferts")));
    }
    // trader1 logged on, the window opened through its menu item and showing
    // every demo row; null (with the reason) when it does not come to that.
    TfrmOfferts *openShowingAll()
    {
        if (!logIn(QStringLiteral("trader1"), QStringLiteral("secret"))) {
            ADD_FAILURE() << "trader1 did not log on";
            return nullptr;
        }
        TfrmOfferts *f = open();
        if (!f) {
            ADD_FAILURE() << "the window did not open";
            return nullptr;
        }
        const bool all = QTest::qWaitFor(
            [&] {
                return poll() && shown(f) == kAll;
            },
            10000);
        if (!all) {
            ADD_FAILURE() << "rows shown: " << shown(f).size();
            return nullptr;
        }
        return f;
    }
    static QList<int32_t> shown(TfrmOfferts *f)
    {
        QList<int32_t> r;
        for (int i = 0; i < f->Rows->TopCount(); ++i)
            r << f->Rows->Top(i)->Data;
        std::sort(r.begin(), r.end());
        return r;
    }
    // What the trader sets in "Фильтр": "Все"/"Свои", the instrument (empty:
    // "Все"), "Заявки", "Оферты"; and what the dialog showed when it opened.
    struct Choice {
        int show;
        const char *issue;
        bool orders, offers;
    };
    struct Seen {
        int show = -2;
        QString issue;
        bool orders = false, offers = false;
    };
    Seen filter(TfrmOfferts *f, const Choice &c, bool apply = true)
    {
        Seen seen;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *rg = m->findChild<orders::RadioGroup *>(QStringLiteral("RGsh"));
            auto *cb = m->findChild<QComboBox *>(QStringLiteral("CBIs"));
            const QList<QCheckBox *> boxes = m->findChildren<QCheckBox *>();
            QCheckBox *orders = nullptr, *offers = nullptr;
            for (QCheckBox *b : boxes)
                (b->text() == QStringLiteral("Заявки") ? orders : offers) = b;
            if (!rg || !cb || !orders || !offers) {
                m->close();
                return;
            }
            seen = Seen{rg->ItemIndex(), cb->currentText(), orders->isChecked(), offers->isChecked()};
            if (!apply) {
                m->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
                return;
            }
            // on the button's mark: a click beside its text does not choose it
            QAbstractButton *b = rg->Button(c.show);
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
            cb->setCurrentIndex(cb->findText(c.issue ? QString::fromLatin1(c.issue) : QStringLiteral("Все")));
            if (orders->isChecked() != c.orders)
                QTest::mouseClick(orders, Qt::LeftButton);
            if (offers->isChecked() != c.offers)
                QTest::mouseClick(offers, Qt::LeftButton);
            QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        });
        f->N24->trigger(); // "Фильтр"
        return seen;
    }
};

} // namespace

TEST_F(OffersFilterE2E, FilterAndSwitchesRestrictTheRowsAndTheDialogShowsWhatIsKept)
{
    TfrmOfferts *f = openShowingAll();
    ASSERT_NE(f, nullptr);

    struct Case {
        const char *name;
        Choice choice;
        QList<int32_t> rows;
    } cases[] = {
        {"one instrument", {0, "OTC_GAZP", true, true}, {GazpSale, GazpPurchase}},
        {"the user's own rows", {1, nullptr, true, true}, {OwnOrder}},
        {"offers only", {0, nullptr, false, true}, {OfferToUs}},
        {"orders only, of one instrument", {0, "OTC_GAZP", true, false}, {GazpSale, GazpPurchase}},
        {"everything again", {0, nullptr, true, true}, kAll},
    };
    Choice kept{0, nullptr, true, true};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        filter(f, c.choice);
        EXPECT_EQ(shown(f), c.rows);
        kept = c.choice;
    }

    // the dialog opens with what is kept, and Cancel keeps it
    filter(f, {1, "OTC_GAZP", true, true});
    EXPECT_EQ(shown(f), QList<int32_t>{});
    const Seen seen = filter(f, kept, false);
    EXPECT_EQ(seen.show, 1);
    EXPECT_EQ(seen.issue, QStringLiteral("OTC_GAZP"));
    EXPECT_TRUE(seen.orders);
    EXPECT_TRUE(seen.offers);
    EXPECT_EQ(shown(f), QList<int32_t>{});

    // the window's switches "Показать заявки" and "Показать оферты"
    filter(f, {0, nullptr, true, true});
    f->PMenuPopup();
    ASSERT_TRUE(f->N21->isChecked());
    f->N21->trigger(); // orders off
    EXPECT_EQ(shown(f), QList<int32_t>{OfferToUs});
    f->ElTree->setCurrentIndex(f->Rows->IndexOf(f->RowOf(OfferToUs)));
    QTest::qWait(0);
    if (const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR"); !out.isEmpty()) {
        f->resize(900, 200);
        f->grab().save(out + QStringLiteral("/offers_filtered.png"));
    }
    f->N22->trigger(); // offers off
    EXPECT_EQ(shown(f), QList<int32_t>{});
    f->N21->trigger(); // orders on again
    EXPECT_EQ(shown(f), (QList<int32_t>{GazpSale, GazpPurchase, OwnOrder}));
    // the switches are what the dialog shows as "Заявки" and "Оферты"
    const Seen after = filter(f, kept, false);
    EXPECT_TRUE(after.orders);
    EXPECT_FALSE(after.offers);
    f->PMenuPopup();
    EXPECT_TRUE(f->N21->isChecked());
    EXPECT_FALSE(f->N22->isChecked());
}

// Enter in the filter dialog, in its list or on a box, sets nothing and
// leaves it open: only "Установить" sets the filter.
TEST_F(OffersFilterE2E, EnterInTheFilterDialogSetsNothing)
{
    TfrmOfferts *f = openShowingAll();
    ASSERT_NE(f, nullptr);
    QStringList open;
    testsupport::answerNextModal([&](QWidget *m) {
        auto *rg = m->findChild<orders::RadioGroup *>(QStringLiteral("RGsh"));
        auto *cb = m->findChild<QComboBox *>(QStringLiteral("CBIs"));
        QCheckBox *box = m->findChild<QCheckBox *>();
        if (!rg || !cb || !box) {
            m->close();
            return;
        }
        QAbstractButton *own = rg->Button(1); // "Свои"
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(6, own->height() / 2));
        cb->setCurrentIndex(cb->findText(QStringLiteral("OTC_GAZP")));
        for (QWidget *at : {static_cast<QWidget *>(cb), static_cast<QWidget *>(box)})
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                at->setFocus();
                QTest::keyClick(at, key);
                open << QStringLiteral("%1 %2").arg(at->objectName().isEmpty() ? at->metaObject()->className()
                                                                               : at->objectName())
                            .arg(m->isVisible() ? "открыт" : "закрыт");
            }
        if (m->isVisible())
            m->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
    });
    f->N24->trigger(); // "Фильтр"
    EXPECT_EQ(open.join(" | ").toStdString(), "CBIs открыт | CBIs открыт | QCheckBox открыт | QCheckBox открыт");
    EXPECT_EQ(shown(f), kAll);
}
