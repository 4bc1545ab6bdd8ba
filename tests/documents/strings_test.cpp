// The text helpers of Report.
#include "documents/DStr_Utils.h"

#include <gtest/gtest.h>

using namespace documents;

TEST(DocumentStrings, SqueezeReplaceAndDequote)
{
    // SqueezeSpaces turns each run of blanks into one blank, including a leading run, so an
    // all-blank text becomes a single space.
    EXPECT_EQ(SqueezeSpaces("a   b  c"), "a b c");
    EXPECT_EQ(SqueezeSpaces("  a"), " a");
    EXPECT_EQ(SqueezeSpaces(""), "");
    EXPECT_EQ(SqueezeSpaces("   "), " ");

    struct R {
        const char *s, *old, *repl, *want;
    } replace[] = {
        {"aaa", "aa", "b", "ba"}, {"kazna_trd.fr3", ".fr3", "", "kazna_trd"}, {"abc", "", "x", "abc"}, {"abab", "ab", "ab", "abab"}, {"aXa", "x", "y", "aXa"}, {"a.fr3.fr3", ".fr3", "", "a"}, {"xx", "x", "xx", "xxxx"}, // the inserted text is not searched again
    };
    // ReplaceStr replaces matches left to right without overlap, so "aaa" with "aa" gives "ba".
    // Matching is case-sensitive, and an empty pattern changes nothing.
    for (const R &c : replace) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(ReplaceStr(c.s, c.old, c.repl), c.want);
    }

    struct D {
        const char *s, *want;
    } dequote[] = {{"'ab'", "ab"}, {"'a''b'", "a'b"}, {"'ab'cd'", "ab"}, {"ab", "ab"}, {"''", ""}, {"'", ""}, {"", ""}, {"'ab", "'ab"}};
    // Dequote drops a leading quote and stops at the next single quote, halving doubled ones on
    // the way. An unclosed "'ab" is kept as it is, while a lone quote gives an empty text.
    for (const D &c : dequote) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(Dequote(c.s), c.want);
    }
    // a text with quotes survives the quoting a variable gets
    for (const char *s : {"O'Brien", "''", "a''b", ""})
        EXPECT_EQ(Dequote(Enquote(s)), s);
}
