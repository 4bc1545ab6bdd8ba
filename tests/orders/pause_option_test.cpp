/*
 * Checks that SessionSettings writes the pause-on-entry option to section Params, key Pause, and
 * that a restore reads it back both ways.
 */
#include "workstation/shell/session_settings.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

using namespace workstation;

// "Отключать при вводе заявки" lives with the other options of the user's file.
TEST(PauseOnEntryOption, SavedAndRestoredWithTheOptions)
{
    UserSettings store;
    SessionSettings saved(&store, nullptr);
    saved.Options.PauseOnEntry = true;
    saved.SaveSettingsInto(store);
    EXPECT_TRUE(store.ReadBool(QStringLiteral("Params"), QStringLiteral("Pause"), false));
    SessionSettings restored(&store, nullptr);
    restored.RestoreSettingsFrom(store);
    EXPECT_TRUE(restored.Options.PauseOnEntry);
    saved.Options.PauseOnEntry = false;
    saved.SaveSettingsInto(store);
    // Restoring into an object that already holds true shows that the read replaces the value and
    // does not only set it.
    restored.RestoreSettingsFrom(store);
    EXPECT_FALSE(restored.Options.PauseOnEntry);
}
