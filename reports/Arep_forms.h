#pragma once

// The banded forms of the common reports. Each form is data on the report
// engine plus the few row handlers it needs (per-row number formats, the VAT
// mark from 01.01.2013, the date of "R2" deals, no footer for list -1).

#include "platform/report/report_engine.h"

#include <QDate>
#include <QString>

#include <functional>

namespace reports {

// What the window sets on a form before it runs.
struct TFormParams {
    QString ClientCodeQRL; // "Код клиента : ..." or empty
    QString QRToday;       // "Дата торгов dd.mm.yyyy г."
    QString QRPart;        // the firm's name
    QDate DTP;             // the report date
};

// The time printed on the forms that show it (tests fix it).
extern std::function<QString()> PrintTimeText;

// The result's column k by its name ("(expression)", "(expression)_k").
QString ColumnName(int k);

class TR_retr_tr {
public:
    static reportengine::ReportForm Form(const TFormParams &p);
};
class TMrep_ondil {
public:
    static reportengine::ReportForm Form(const TFormParams &p);
};
class TVal_Exch_inf {
public:
    static reportengine::ReportForm Form(const TFormParams &p);
};
class TR_Ex_Inf4 {
public:
    static reportengine::ReportForm Form(const TFormParams &p);
};
class Trep_nod_bir_form {
public:
    static reportengine::ReportForm Form(const TFormParams &p);
};
class Trep_nod_ree_form {
public:
    static reportengine::ReportForm Form(const TFormParams &p);
};
class TTrans_on_dil {
public:
    static reportengine::ReportForm Form(const TFormParams &p);
};

} // namespace reports
