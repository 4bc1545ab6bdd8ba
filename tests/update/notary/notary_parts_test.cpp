// The console signer's pure pieces: the root-identifier file and the re-cut
// of uuencoded lines.
#include "update/notary/notary.h"

#include <gtest/gtest.h>

// Each case hands raw bytes to ParseRootCertIds and expects the list it returns. Line ends are
// dropped rather than treated as separators, so "a,b" followed by "c,d" gives three entries with
// "bc" in the middle. Pieces are not trimmed, and an empty file still gives one empty entry.
TEST(NotaryRootIds, CommasGiveOneEntryMoreAndIdentLinesAreSkipped)
{
    struct Case {
        const char *name;
        QByteArray text;
        QStringList ids;
    };
    const Case cases[] = {
        {"trailing comma", "IDENT_UC\r\na,b,\r\n", {"a", "b", ""}},
        {"one identifier", "IDENT_UC comment\n0a 1b 2c\n", {"0a 1b 2c"}},
        {"lines joined without a separator", "a,b\r\nc,d\r\n", {"a", "bc", "d"}},
        {"blanks after the last comma", "a, ", {"a", ""}},
        {"pieces taken as they are", " a ,b", {" a ", "b"}},
        {"empty file", "", {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notary::ParseRootCertIds(c.text), c.ids);
    }
}

// RecutUuLines splits only lines longer than 61 characters. A line of 123 characters comes back as
// two lines of 61 and one of a single character. Empty and short lines pass through unchanged.
TEST(NotaryUuLines, LongLinesAreCutInto61Characters)
{
    const QString a(61, 'a'), b(61, 'b');
    EXPECT_EQ(notary::RecutUuLines({a}), QStringList{a});
    EXPECT_EQ(notary::RecutUuLines({a + b}), (QStringList{a, b}));
    EXPECT_EQ(notary::RecutUuLines({a + b + "`"}), (QStringList{a, b, "`"}));
    EXPECT_EQ(notary::RecutUuLines({"", "x"}), (QStringList{"", "x"}));
}
