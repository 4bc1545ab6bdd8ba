#pragma once

// The banded forms of the unified trading session's reports: the four deal
// register extracts, the three exchange certificates and the two blocked
// funds reports, with the rules that decide what a group of the register
// prints.

#include "platform/report/report_engine.h"

#include <QString>

namespace reports {

// What the window sets on a form before it runs.
struct TEtsFormParams {
    QString DateCaption; // "понедельник, 13 апреля 2009 г."
};

// ---- the group rules of the deal register forms ----------------------------------------

// The swap group: kind "W" with id 77.
bool IsSwapGroup(const QString &kind, int id);
// Whether the group prints its totals: kind "W" always, kind "C" unless its id
// is 0 or 77, another kind when its id is neither 0 nor 77 and otherwise as
// the group before it (previous; off before the first group).
bool RegisterFooterOn(const QString &kind, int id, bool previous);
// Whether the group shows its instrument header. A swap group never does,
// except the first group of the older settled form, whose caption prints
// after the header (captionAfterHeader).
bool RegisterHeaderShown(const QString &kind, int id, bool firstGroup, bool captionAfterHeader);
// The group caption line: column 36 for kind "W", else empty.
QString RegisterCaption(const QString &kind, const QString &column36);

// A number's digits through an edit mask ("00 000 000;0;*"): the digits fill
// the mask's digit places from the left, places without a digit print the
// mask's blank character, the other characters of the mask stay.
QString EditMaskText(const QString &mask, const QString &digits);
inline const QString kF1NumberMask = QStringLiteral("00 000 000;0;*");
inline const QString kF2NumberMask = QStringLiteral("000 00 000;0;*");

// ---- the forms ---------------------------------------------------------------------------

class TLura_Nkc_rstr_F1UKO {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};
class TLura_Nkc_rstr_F2UKO {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};
class TLura_Nkc_rstr_F1 {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};
class TLura_Nkc_rstr_F2 {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};

// The certificates print the first row only; a summed or converted column
// that is not a number makes Check fail (the report stops with the error).
class TETC_NKC_Svid_UKO {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};
class TFDop_NKCUKO_Svid {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};
class TETC_B_NKC_Svid {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};
// The first bad number among the columns the current certificates sum or
// convert (9, 13, 15, 17, 23, 25, 27; the additional-session one 13 to 27 and
// 33, 35, 37), as the error text. The older certificate converts nothing.
QString CertificateNumberError(const reportengine::DataSource &d, bool additional);

class TSpec_NKC_UKO_LuraBl {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};
class TSpec_NKC_LuraBl {
public:
    static reportengine::ReportForm Form(const reportengine::DataSource &d, const TEtsFormParams &p);
};

} // namespace reports
