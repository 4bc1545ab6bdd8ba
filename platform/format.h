#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Number and date formatting by one set of rules of our own, so that every
// number and date the programs show, print or write into a file for another
// program reads the same on any machine, never through the C or the system
// locale:
// - general float text with 15 significant digits ("0,1", "1E20", "1,5E-7");
// - number masks: '0' digit or zero, '#' digit if any, '.' decimal point,
//   ',' thousands grouping, "E+00"/"E-00" exponent, quoted literals, up to
//   three sections "positive;negative;zero"; halves round away from zero;
// - date-times as doubles: whole days since 30.12.1899, the fraction is the
//   time of day; patterns "dd.mm.yyyy", "hh:nn:ss", "yyyymmdd", "d mmmm"...
// The separators, date and time formats and the month and day names are
// process-wide settings (formatSettings()), Russian by default; change them
// at start-up, before other threads format anything.
namespace platform {

struct FormatSettings {
    QChar decimalSeparator = ',';
    QChar thousandSeparator = ' '; // a plain blank
    QChar dateSeparator = '.';
    QString shortDateFormat = "dd.mm.yyyy";
    QString longTimeFormat = "hh:nn:ss";
    // further settings of the same kind
    QChar timeSeparator = ':';
    QString longDateFormat = "d mmmm yyyy";
    QString shortTimeFormat = "hh:nn";
    QString timeAMString = "AM";
    QString timePMString = "PM";
    QStringList shortMonthNames; // 12 names, January first
    QStringList longMonthNames;
    QStringList shortDayNames; // 7 names, Sunday first
    QStringList longDayNames;

    FormatSettings();
};
FormatSettings &formatSettings(); // process-wide, changeable

QString floatToStr(double v);                       // general format, 15 significant digits, "1E20" form
QString formatFloat(const QString &mask, double v); // masks "0.00", "#,##0.00", "0.", sections with ';'
bool tryStrToFloat(const QString &s, double *out);  // accepts the decimal separator and '.'

// The same with explicit settings (the functions above use formatSettings()).
QString floatToStr(double v, const FormatSettings &fs);
QString formatFloat(const QString &mask, double v, const FormatSettings &fs);
bool tryStrToFloat(const QString &s, double *out, const FormatSettings &fs);
// Fixed text with `digits` decimals (no grouping); with grouping when `thousands`.
QString floatToStrFixed(double v, int digits, bool thousands = false);

// The texts of the conversion errors: a text that is not a number, a date or
// a time, in the programs' language ("'1,2,3' не является числом").
QString invalidFloatText(const QString &text);
QString invalidIntegerText(const QString &text);
QString invalidDateText(const QString &text);
QString invalidTimeText(const QString &text);
QString invalidDateTimeText(const QString &text);
QString invalidDateEncodeText(); // year, month and day that make no date

// date-times: days since 30.12.1899, fraction = time of day
double encodeDate(int y, int m, int d); // 0 (30.12.1899) for an impossible date
double encodeTime(int h, int n, int s, int ms);
bool tryEncodeDate(int y, int m, int d, double *out);
bool tryEncodeTime(int h, int n, int s, int ms, double *out);
void decodeDate(double dt, int *y, int *m, int *d);
void decodeTime(double dt, int *h, int *n, int *s, int *ms);
int dayOfWeek(double dt); // 1 = Sunday ... 7 = Saturday
double nowDateTime();
double dateOf(double dt); // whole days only
double fromQDateTime(const QDateTime &);
QDateTime toQDateTime(double dt);
QString formatDateTime(const QString &pattern, double dt); // "dd.mm.yyyy", "hh:nn:ss", "dd-mm-yyyy", "yyyymmdd"...
QString formatDateTime(const QString &pattern, double dt, const FormatSettings &fs);
QString dateToStr(double dt);     // short date format
QString timeToStr(double dt);     // long time format
QString dateTimeToStr(double dt); // date, and the time when it is not midnight

} // namespace platform
