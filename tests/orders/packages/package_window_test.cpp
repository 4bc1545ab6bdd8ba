// The trading package window without an exchange: its "Удалять" switch is
// kept in the user's settings, and the buttons follow the rows.
#include "orders/packages/NOrder_a.h"
#include "orders/packages/Order_t.h"

#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

namespace {

// The switch is saved under section "frmOrde_T" and key "CheckBoxDel", and it is read back with a
// default of true, so only a false that was actually written makes the read pass.
TEST(PackageWindow, DeleteAfterPostingIsKeptInTheSettings)
{
    workstation::UserSettings store;
    {
        auto *w = workstation::CreateForm<orders::TfrmOrde_T>(&store);
        EXPECT_TRUE(w->CheckBoxDel->isChecked()); // on by default
        w->CheckBoxDel->setChecked(false);
        // The inner block deletes the first form before the second is built, so the second form
        // can learn the switch only from the store.
        w->SaveConfigFile(true);
        delete w;
    }
    EXPECT_FALSE(store.ReadBool("frmOrde_T", "CheckBoxDel", true));
    auto *w = workstation::CreateForm<orders::TfrmOrde_T>(&store);
    EXPECT_FALSE(w->CheckBoxDel->isChecked());
    delete w;
}

TEST(PackageWindow, EmptyPackagesOfferOnlyWhatNeedsNoDraft)
{
    // With no store and no rows, the title count is 0 and only Button1 and Button7 stay enabled.
    auto *t = workstation::CreateForm<orders::TfrmOrde_T>(nullptr);
    EXPECT_EQ(t->windowTitle(), QStringLiteral("Пакет заявок на торги : 0"));
    for (QPushButton *b : {t->Button2, t->Button3, t->Button4, t->Button5, t->Button6, t->Button9})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(t->Button1->isEnabled());
    EXPECT_TRUE(t->Button7->isEnabled());
    delete t;
    auto *a = workstation::CreateForm<orders::TfrmOrde_A>(nullptr);
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Пакет заявок на аукцион : 0"));
    EXPECT_FALSE(a->Button4->isEnabled());
    EXPECT_TRUE(a->Button6->isEnabled());
    // isVisibleTo checks that Button8 is hidden within the form even though the form itself is
    // never shown.
    EXPECT_FALSE(a->Button8->isVisibleTo(a));
    delete a;
}

} // namespace
