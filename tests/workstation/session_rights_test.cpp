// Menu items shown by the user's rights.
#include "workstation/SessionLoader.h"

#include <gtest/gtest.h>

using namespace workstation;

namespace {

// Builds a rights row. The two visibility flags default to off and the category to 0, so most
// cases name only the sector, the role and the trade right.
TPrivRec row(int32_t sector, int32_t role, bool trade, bool money = false, bool securities = false,
             int32_t category = 0)
{
    TPrivRec r;
    r.SectorId = sector;
    r.Role = role;
    r.TradeRight = trade;
    r.MoneyVisible = money;
    r.SecuritiesVisible = securities;
    r.Category = category;
    return r;
}

// sectors 1 and 2 in market 1, 18 in 2, 3 in 3, 26 in 8, 19 in 5
int32_t marketOf(int32_t sector)
{
    switch (sector) {
    case 1:
    case 2:
        return 1;
    case 18:
        return 2;
    case 3:
        return 3;
    case 26:
        return 8;
    case 19:
        return 5;
    default:
        return 0;
    }
}

} // namespace

TEST(SessionRights, ItemsByRow)
{
    // Each case gives rows, a participant id and the bunch flag; items in shown must be in Shown
    // and items in hidden must not. Example: "trading in market 2 only" uses sector 18, which
    // marketOf puts in market 2, so N33 and N11 show while N70 and N5, which trading in market 1
    // shows, do not.
    struct Case {
        const char *what;
        std::vector<TPrivRec> rows;
        int32_t partId;
        bool bunch;
        QStringList shown, hidden;
    };
    // Only participant 23 gets mnToPelm, as the case with 24 shows, and N74 appears only with the
    // bunch flag set.
    const Case cases[] = {
        {"trading in market 1", {row(2, 3, true)}, 1, false, {"N33", "N9", "N13", "N70", "N5"}, {"N19", "N6"}},
        {"trading in market 2 only", {row(18, 0, true)}, 1, false, {"N33", "N11"}, {"N70", "N5"}},
        {"securities collateral in market 8", {row(26, 0, false, false, true)}, 1, false, {}, {"N59", "N16", "N14"}},
        {"money collateral in market 8", {row(26, 0, false, true)}, 1, false, {"N15", "N14", "N19"}, {"N59"}},
        {"money collateral in market 3", {row(3, 0, false, true)}, 1, false, {}, {"N19", "N15", "N14"}},
        {"securities collateral in market 1", {row(2, 0, false, false, true)}, 1, false, {"N59", "N16", "N14"}, {}},
        {"chief trader", {row(2, 5, false)}, 1, false, {"N49", "N45", "N6", "N44", "N5"}, {}},
        {"role 6", {row(2, 6, false)}, 1, false, {"N45", "N6", "N44", "N5"}, {"N49"}},
        {"role 46", {row(2, 46, false)}, 1, false, {"N5"}, {"N6"}},
        {"futures category 4", {row(3, 3, false, false, false, 4)}, 1, false, {"N26", "N66", "N67"}, {}},
        {"futures category 5", {row(3, 5, false, false, false, 5)}, 1, false, {"N26", "N67"}, {"N66"}},
        {"futures category 3, role 46", {row(3, 46, false, false, false, 3)}, 1, false, {}, {"N26", "N66"}},
        {"off-system sector", {row(19, 0, false)}, 1, false, {"N65"}, {}},
        {"participant 23", {row(2, 0, false)}, 23, false, {"mnToPelm"}, {"N65"}},
        {"other participant", {row(2, 0, false)}, 24, false, {}, {"mnToPelm"}},
        {"bunch party", {row(3, 0, true)}, 1, true, {"N74"}, {}},
        // an item shown by one row stays shown
        {"two rows", {row(2, 0, true), row(18, 0, false)}, 1, false, {"N70", "N33"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // RightsMenuItems works on the rows alone with no window, and its result lists the names
        // of the shown items.
        const TRightsMenu m = RightsMenuItems(c.rows, c.partId, c.bunch, marketOf);
        for (const QString &item : c.shown)
            EXPECT_TRUE(m.Shown.contains(item)) << item.toStdString();
        for (const QString &item : c.hidden)
            EXPECT_FALSE(m.Shown.contains(item)) << item.toStdString();
    }
    // flags
    const TRightsMenu m = RightsMenuItems({row(2, 47, false), row(26, 48, false), row(19, 0, false)}, 1, false,
                                          marketOf);
    EXPECT_TRUE(m.ChiefTraderMode);
    EXPECT_TRUE(m.RoleFlag48);
    EXPECT_TRUE(m.OtcSector);
    // A trading row with role 3 alone leaves chief-trader mode off.
    EXPECT_FALSE(RightsMenuItems({row(2, 3, true)}, 1, false, marketOf).ChiefTraderMode);
}
