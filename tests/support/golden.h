#pragma once

// Golden files: output compared byte for byte with tests/<folder>/golden/<name>.
// With TARVO_UPDATE_GOLDEN set the file is written instead (to renew it after
// a deliberate change; review the diff before committing it). A difference is
// told as the first lines that differ (text read as UTF-8, Windows-1251 or
// CP866, whichever the golden file is written in) and the bytes around the
// first byte that differs.

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace testsupport {

// The path of tests/<folder>/golden/<name> in the source tree.
QString goldenPath(const QString &folder, const QString &name);
// The golden file's bytes; empty when it does not exist.
QByteArray readGolden(const QString &folder, const QString &name);
// Success when bytes equal the golden file (or when it was just written).
::testing::AssertionResult MatchesGolden(const QByteArray &bytes, const QString &folder, const QString &name);

} // namespace testsupport

// The test goes on after a difference (EXPECT) or stops (ASSERT).
#define EXPECT_GOLDEN(bytes, folder, name) EXPECT_TRUE(::testsupport::MatchesGolden((bytes), (folder), (name)))
#define ASSERT_GOLDEN(bytes, folder, name) ASSERT_TRUE(::testsupport::MatchesGolden((bytes), (folder), (name)))
