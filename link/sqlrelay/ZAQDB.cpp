/*
 * Keeps the rows of a query result in one growable block of fixed-size records and exposes them
 * through a read-only dataset with a cursor, calculated fields and a filter. TZAQDataStorage lays
 * out each record as the field slots in the order AddField added them, followed by an 8-byte null
 * mask, and turns slots into QVariant values. TZAQDataSet binds TField objects to the storage's
 * fields, and each value a TField reads comes from the dataset's active View, which is a record
 * index plus the calculated values for that record. Moving the cursor rebuilds that View through
 * OnCalcFields, and OnFilterRecord decides which records navigation, counting and searching see.
 * Every call that would modify data throws.
 */
#include "link/sqlrelay/ZAQDB.h"

#include "platform/format.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace xlink {

namespace {

// Milliseconds in one day; date-time slots store milliseconds counted from day number 0, so this
// splits a stored value into day and time of day.
constexpr qint64 kMsPerDay = 86400000;
constexpr int kJulianOfDayZero = 1721425; // 1 January 0001 is day 1

// Sets the dataset state for the lifetime of the object and restores the previous one in the
// destructor, so the state is put back even when a callback throws.
struct ScopedState {
    TDataSetState &state;
    TDataSetState saved;
    ScopedState(TDataSetState &s, TDataSetState now) : state(s), saved(s) { state = now; }
    ~ScopedState() { state = saved; }
};

// Same restore-on-scope-exit pattern as ScopedState for any assignable value; used to point
// m_activeView at a temporary View and put the old pointer back afterwards.
template <class T>
struct ScopedValue {
    T &ref;
    T saved;
    ScopedValue(T &r, T now) : ref(r), saved(r) { ref = now; }
    ~ScopedValue() { ref = saved; }
};

// Types whose slot holds a byte buffer of the declared size rather than a fixed-width number.
bool isTextType(TFieldType t)
{
    return t == TFieldType::ftString || t == TFieldType::ftMemo || t == TFieldType::ftBytes;
}

// Maps the low byte of a server type code to a field type; any code outside 0..16 becomes
// ftUnknown, and AddField then gives it a zero-byte slot.
TFieldType typeOfCode(int code)
{
    static const TFieldType table[17] = {
        TFieldType::ftString,   // 0 CHAR
        TFieldType::ftSmallint, // 1 SMALLINT
        TFieldType::ftInteger,  // 2 INTEGER
        TFieldType::ftFloat,    // 3 FLOAT
        TFieldType::ftFloat,    // 4 SMALLFLOAT
        TFieldType::ftFloat,    // 5 DECIMAL
        TFieldType::ftAutoInc,  // 6 SERIAL
        TFieldType::ftDate,     // 7 DATE
        TFieldType::ftCurrency, // 8 MONEY
        TFieldType::ftUnknown,  // 9 NULL
        TFieldType::ftDateTime, // 10 DATETIME (refined by the qualifier)
        TFieldType::ftBytes,    // 11 BYTE
        TFieldType::ftMemo,     // 12 TEXT
        TFieldType::ftString,   // 13 VARCHAR
        TFieldType::ftString,   // 14 INTERVAL
        TFieldType::ftUnknown,  // 15 NCHAR
        TFieldType::ftTime,     // 16 time variant of DATETIME
    };
    return code >= 0 && code <= 16 ? table[code] : TFieldType::ftUnknown;
}

// Bytes a field occupies inside a record. Text types get one byte beyond Size, so a value filling
// the whole Size still has room after it; for example a CHAR(10) field takes 11 bytes. Unknown
// types take no space.
int slotOf(const TZAQFieldInfo &fi)
{
    switch (fi.DataType) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftBytes:
        return fi.Size + 1;
    case TFieldType::ftSmallint:
        return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
        return 4;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
        return 8;
    default:
        return 0;
    }
}

// Days since 30.12.1899 (the class library's date-time numbers).
double classDateTime(const QDate &d, const QTime &t)
{
    // Day zero of the class library's date-time numbers; an invalid date counts as that day.
    static const QDate zero(1899, 12, 30);
    double v = d.isValid() ? double(zero.daysTo(d)) : 0.0;
    const double frac = t.isValid() ? t.msecsSinceStartOfDay() / double(kMsPerDay) : 0.0;
    // The fraction is subtracted for dates before day zero: 29.12.1899 at 06:00 gives -1 - 0.25 =
    // -1.25, and 30.12.1899 at 12:00 gives 0.5.
    return v >= 0 ? v + frac : v - frac;
}

// Numeric QVariant types; a record value of one of these is compared with the key as a double.
bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Compares a stored record value with a search key, converting the key toward the record's type. A
// null matches only a null, and a key that cannot convert never matches.
bool variantsEqual(const QVariant &recordValue, const QVariant &key)
{
    if (recordValue.isNull() || key.isNull())
        return recordValue.isNull() && key.isNull();
    if (isNumeric(recordValue)) {
        bool ok = false;
        const double k = key.toDouble(&ok);
        return ok && k == recordValue.toDouble();
    }
    switch (recordValue.typeId()) {
    case QMetaType::QDate: {
        // A date-time key matches a date field when its date part equals the stored date; the time
        // part is ignored.
        const QDate k = key.typeId() == QMetaType::QDateTime ? key.toDateTime().date() : key.toDate();
        return k.isValid() && k == recordValue.toDate();
    }
    case QMetaType::QTime: {
        const QTime k = key.typeId() == QMetaType::QDateTime ? key.toDateTime().time() : key.toTime();
        return k.isValid() && k == recordValue.toTime();
    }
    case QMetaType::QDateTime: {
        const QDateTime r = recordValue.toDateTime();
        const QDateTime k = key.toDateTime();
        // Only the date and time parts are compared, so two values that differ in time zone or
        // spec but show the same date and time are equal.
        return k.isValid() && k.date() == r.date() && k.time() == r.time();
    }
    default:
        // Any other type, text included, falls back to an exact, case-sensitive string comparison.
        return recordValue.toString() == key.toString();
    }
}

} // namespace

// ---------------------------------------------------------------------------

EZAQException::EZAQException(TZAQDataSet *dataSet, int errorCode, const QString &message)
    : std::runtime_error(message.toStdString()), DataSet(dataSet), ErrorCode(errorCode), Message(message)
{
}

// Error raised for dataset misuse, such as a closed dataset, an unknown field name or a
// modification attempt.
EDatabaseError::EDatabaseError(const QString &message) : std::runtime_error(message.toStdString()), Message(message)
{
}

// Message for an error code; codes not listed here, FieldNotFound among them, give an empty
// string.
QString zaq_errors::text(int code)
{
    switch (code) {
    case BadFieldFormat: return QStringLiteral("Неверный формат описания данных.");
    case BadDataFormat: return QStringLiteral("Неверный формат данных.");
    case NoSqlText: return QStringLiteral("Не введен текст SQL-запроса.");
    case TimedOut: return QStringLiteral("Истек таймаут для DOD-соединения.");
    case ServerClosed: return QStringLiteral("Сервер закрыл соединение");
    default: return {};
    }
}

// Day number of a date in storage terms: 1 January 0001 gives 1, and each later day adds one.
int dayNumber(const QDate &d)
{
    return int(d.toJulianDay() - kJulianOfDayZero);
}

// Inverse of dayNumber; the qint64 cast keeps the addition from overflowing int for extreme day
// numbers.
QDate dateFromDayNumber(int day)
{
    return QDate::fromJulianDay(qint64(day) + kJulianOfDayZero);
}

// ---------------------------------------------------------------------------
// TZAQDataStorage

bool TZAQDataStorage::AddField(const QString &name, int typeCode, int size)
{
    // Codes above 0xFFFF are rejected; below that, only the low byte picks the type, and the high
    // byte is dropped.
    if (FieldCount() >= MaxFields || typeCode < 0 || typeCode > 0xFFFF)
        return false;
    const int code = typeCode & 0xFF;
    TZAQFieldInfo fi;
    fi.InformixType = std::uint16_t(code);
    fi.DataType = typeOfCode(code);
    fi.Size = size;
    // For DATETIME the low byte of size is a qualifier with a start unit in its high nibble and an
    // end unit in its low nibble. A start of 6 or more yields ftTime, otherwise an end of 4 or
    // less yields ftDate, otherwise ftDateTime; for example 0x04 gives ftDate and 0x0A gives
    // ftDateTime. The qualifier is kept in the high byte of InformixType.
    if (code == 10) {
        const int q = size & 0xFF;
        const int first = (q >> 4) & 15;
        const int last = q & 15;
        fi.InformixType = std::uint16_t(code | (q << 8));
        fi.DataType = first >= 6 ? TFieldType::ftTime : last <= 4 ? TFieldType::ftDate
                                                                  : TFieldType::ftDateTime;
        // Size becomes 4 whatever the declared size; the slot width still comes from slotOf, which
        // is 8 for ftDateTime.
        fi.Size = 4;
    } else if (code == 7) {
        // DATE fields always get this fixed InformixType value, whatever the declared size.
        fi.InformixType = 0x0407;
    } else if (code == 16) {
        // The time variant carries no qualifier of its own: its values are
        // read as HOUR TO FRACTION(3), not from the year on.
        fi.InformixType = std::uint16_t(code | (0x6D << 8));
        // Like DATETIME, the time variant reports a Size of 4.
        fi.Size = 4;
    }
    // A text field with a negative size or one above MaxTextSize is refused before anything
    // changes.
    if (isTextType(fi.DataType) && (fi.Size < 0 || fi.Size > MaxTextSize))
        return false;

    // A duplicate name, compared case-insensitively, gets the first free suffix: adding "A" twice
    // gives "A" and "A_1", and a third time "A_2".
    QString unique = name;
    if (FieldIndex(unique) >= 0) {
        for (int k = 1;; ++k) {
            unique = name + QLatin1Char('_') + QString::number(k);
            if (FieldIndex(unique) < 0)
                break;
        }
    }
    // A new layout makes records of the old one meaningless.
    ClearRecords();
    // RecordSize already includes the 8-byte null mask, so the slots end 8 bytes before it. The
    // new slot goes where the mask was and the mask moves to the end: with one INTEGER field
    // RecordSize is 12, and adding a SMALLINT puts it at offset 4 and makes RecordSize 14.
    const int slotBytes = RecordSize > 0 ? RecordSize - 8 : 0;
    fi.Offset = slotBytes;
    RecordSize = slotBytes + slotOf(fi) + 8;
    Fields.push_back({unique, fi});
    return true;
}

void TZAQDataStorage::ClearFields()
{
    ClearRecords();
    Fields.clear();
    RecordSize = 0;
}

void TZAQDataStorage::FreeBlock::operator()(char *p) const
{
    std::free(p);
}

// Only ever enlarges the block. If realloc fails, bad_alloc is thrown and the old block and
// capacity stay as they were.
void TZAQDataStorage::grow(std::size_t bytes)
{
    if (bytes <= m_capacity)
        return;
    void *p = std::realloc(m_mem.get(), bytes);
    if (!p)
        throw std::bad_alloc();
    (void)m_mem.release();
    m_mem.reset(static_cast<char *>(p));
    m_capacity = bytes;
}

// Frees the whole block but keeps the field layout; RecordSize stays valid for new records.
void TZAQDataStorage::ClearRecords()
{
    m_mem.reset();
    m_size = m_capacity = 0;
    RecordCount = 0;
}

void TZAQDataStorage::Clear()
{
    ClearFields();
}

// Zero-based position of the first field whose name matches case-insensitively, or -1. The other
// storage methods take one-based field numbers, so callers add one.
int TZAQDataStorage::FieldIndex(const QString &name) const
{
    for (std::size_t i = 0; i < Fields.size(); ++i)
        if (Fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TZAQDataStorage::FieldSize(int fieldNo) const
{
    return Info(fieldNo).Size;
}

int TZAQDataStorage::SlotSize(int fieldNo) const
{
    return slotOf(Info(fieldNo));
}

bool TZAQDataStorage::IsNull(int fieldNo, int record) const
{
    // Bit fieldNo-1 of the mask at the end of the record is set when the field is null. Neither
    // field nor record numbers are range-checked here.
    return (readMask(RecordPtr(record), RecordSize) >> (fieldNo - 1)) & 1u;
}

// Returns false for a null field and leaves dest untouched. A null dest only tests for a value.
bool TZAQDataStorage::ReadSlot(int fieldNo, int record, void *dest) const
{
    if (IsNull(fieldNo, record))
        return false;
    if (dest)
        std::memcpy(dest, RecordPtr(record) + Info(fieldNo).Offset, std::size_t(SlotSize(fieldNo)));
    return true;
}

// A null source marks the field null and leaves the old bytes in place; otherwise it clears the
// null bit and copies exactly SlotSize bytes.
void TZAQDataStorage::WriteSlot(int fieldNo, int record, const void *source)
{
    SetNull(fieldNo, record, source == nullptr);
    if (source)
        std::memcpy(RecordPtr(record) + Info(fieldNo).Offset, source, std::size_t(SlotSize(fieldNo)));
}

QVariant TZAQDataStorage::GetFieldValue(int fieldNo, int record) const
{
    // Out-of-range field or record numbers read as null instead of failing.
    if (fieldNo < 1 || fieldNo > FieldCount() || record < 0 || record >= RecordCount)
        return {};
    if (IsNull(fieldNo, record))
        return {};
    const TZAQFieldInfo &fi = Info(fieldNo);
    const char *p = RecordPtr(record) + fi.Offset;
    switch (fi.DataType) {
    case TFieldType::ftString:
    case TFieldType::ftMemo: {
        // Text stops at the first zero byte or after Size bytes, whichever comes first, and is
        // decoded with the storage's code page.
        const void *z = std::memchr(p, 0, std::size_t(fi.Size));
        const std::size_t n = z ? std::size_t(static_cast<const char *>(z) - p) : std::size_t(fi.Size);
        return platform::decode(p, n, TextCodePage);
    }
    case TFieldType::ftBytes: {
        const void *z = std::memchr(p, 0, std::size_t(fi.Size));
        const std::size_t n = z ? std::size_t(static_cast<const char *>(z) - p) : std::size_t(fi.Size);
        return QByteArray(p, qsizetype(n));
    }
    case TFieldType::ftSmallint: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return int(v);
    }
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return int(v);
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case TFieldType::ftDate: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return dateFromDayNumber(v);
    }
    case TFieldType::ftTime: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return QTime::fromMSecsSinceStartOfDay(v);
    }
    // The slot holds a double count of milliseconds from day number 0. The value is rounded to
    // whole milliseconds and split into day and time of day.
    case TFieldType::ftDateTime: {
        double v;
        std::memcpy(&v, p, 8);
        const qint64 total = qint64(std::llround(v));
        qint64 day = total / kMsPerDay;
        qint64 ms = total % kMsPerDay;
        // Integer division truncates toward zero, so a negative remainder is moved into the
        // previous day: a total of -1 ms becomes day -1 at 23:59:59.999.
        if (ms < 0) {
            ms += kMsPerDay;
            --day;
        }
        return QDateTime(dateFromDayNumber(int(day)), QTime::fromMSecsSinceStartOfDay(int(ms)));
    }
    default:
        return {};
    }
}

// The source is copied first because AppendEmpty may reallocate the block that record points into.
void TZAQDataStorage::Append(const char *record)
{
    std::vector<char> copy(record, record + RecordSize); // record may point into the block
    std::memcpy(AppendEmpty(), copy.data(), copy.size());
}

// Adds a record whose fields are all null and returns a pointer to it; the pointer is valid only
// until the next call that grows the block.
char *TZAQDataStorage::AppendEmpty()
{
    const std::size_t at = m_size;
    const std::size_t rs = std::size_t(RecordSize);
    // Capacity at least doubles, and grows by room for 16 records at the least: with RecordSize 20
    // the first append reserves 320 bytes, and the 17th raises it to 640.
    if (m_capacity < at + rs)
        grow(std::max<std::size_t>(at * 2, at + rs * 16));
    m_size = at + rs;
    ++RecordCount;
    char *rec = m_mem.get() + at;
    InitRecord(rec);
    return rec;
}

void TZAQDataStorage::Reserve(int records)
{
    grow(std::size_t(records) * std::size_t(RecordSize));
}

// An index outside 0..RecordCount-1 appends instead of inserting.
void TZAQDataStorage::Insert(int i, const char *record)
{
    if (i < 0 || i >= RecordCount) {
        Append(record);
        return;
    }
    const std::size_t rs = std::size_t(RecordSize);
    const std::size_t at = std::size_t(i) * rs;
    std::vector<char> copy(record, record + rs); // record may point into the block
    // AppendEmpty makes room at the end and may reallocate. memmove then shifts records i.. up by
    // one, and the saved copy fills slot i.
    AppendEmpty();
    std::memmove(m_mem.get() + at + rs, m_mem.get() + at, m_size - rs - at);
    std::memcpy(m_mem.get() + at, copy.data(), rs);
}

// Out-of-range indexes are ignored without error.
void TZAQDataStorage::Overwrite(int i, const char *record)
{
    if (i >= 0 && i < RecordCount)
        std::memcpy(RecordPtr(i), record, std::size_t(RecordSize));
}

// Closes the gap with memmove; the capacity is kept for later appends.
void TZAQDataStorage::Delete(int i)
{
    if (i < 0 || i >= RecordCount)
        return;
    const std::size_t rs = std::size_t(RecordSize);
    const std::size_t at = std::size_t(i) * rs;
    std::memmove(m_mem.get() + at, m_mem.get() + at + rs, m_size - at - rs);
    m_size -= rs;
    --RecordCount;
}

void TZAQDataStorage::InitRecord(char *buffer) const
{
    if (RecordSize <= 0)
        return;
    std::memset(buffer, 0, std::size_t(RecordSize));
    const int n = FieldCount();
    // All field bits are set so a fresh record reads as null everywhere. With 64 or more fields
    // the mask is all ones, since shifting a 64-bit one by 64 would be undefined.
    writeMask(buffer, RecordSize, n >= 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << n) - 1));
}

// ---------------------------------------------------------------------------
// Fields

QString formatFieldValue(const QVariant &v, TFieldType type, const QString &displayFormat)
{
    // The shared number and date formatting of the programs (separators and
    // date format from the process-wide settings), as fields display values.
    if (v.isNull())
        return {};
    // A null value gives an empty string for every type. An empty display format uses the shared
    // default formatting for the type.
    switch (type) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return displayFormat.isEmpty() ? platform::floatToStr(v.toDouble())
                                       : platform::formatFloat(displayFormat, v.toDouble());
    case TFieldType::ftDate: {
        const double d = platform::fromQDateTime(QDateTime(v.toDate(), QTime(0, 0)));
        return displayFormat.isEmpty() ? platform::dateToStr(d) : platform::formatDateTime(displayFormat, d);
    }
    case TFieldType::ftTime: {
        // A time is formatted as a time on day zero of the class library's numbering, so only its
        // time part appears.
        const double t = platform::fromQDateTime(QDateTime(QDate(1899, 12, 30), v.toTime()));
        return displayFormat.isEmpty() ? platform::timeToStr(t) : platform::formatDateTime(displayFormat, t);
    }
    case TFieldType::ftDateTime: {
        const double dt = platform::fromQDateTime(v.toDateTime());
        return displayFormat.isEmpty() ? platform::dateTimeToStr(dt) : platform::formatDateTime(displayFormat, dt);
    }
    case TFieldType::ftBytes:
        // Byte fields are shown as lowercase hex, two characters per byte.
        return QString::fromLatin1(v.toByteArray().toHex());
    default:
        return v.toString();
    }
}

QVariant TField::Value() const
{
    // A field detached from any dataset reads as null.
    return m_ds ? m_ds->fieldValue(*this) : QVariant();
}

bool TField::IsNull() const
{
    return Value().isNull();
}

QString TField::AsString() const
{
    return formatFieldValue(Value(), DataType);
}

// Null reads as 0. Doubles are rounded half away from zero, so 2.5 gives 3 and -2.5 gives -3.
int TField::AsInteger() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return int(std::lround(v.toDouble()));
    return v.toInt();
}

// Date and time values become class-library date-time numbers through classDateTime; a null value
// gives 0.0.
double TField::AsFloat() const
{
    const QVariant v = Value();
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return 0.0;
    case QMetaType::QDate:
        return classDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        return classDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::QDateTime:
        return classDateTime(v.toDateTime().date(), v.toDateTime().time());
    default:
        return v.toDouble();
    }
}

// A date gets midnight and a time gets day zero of the class library's numbering; numbers and text
// give an invalid date-time.
QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::QDateTime:
        return v.toDateTime();
    default:
        return {};
    }
}

QString TField::DisplayText() const
{
    return formatFieldValue(Value(), DataType, DisplayFormat);
}

// Only valid for a calculated field while OnCalcFields runs; setCalcValue throws otherwise.
void TField::SetValue(const QVariant &v)
{
    if (m_ds)
        m_ds->setCalcValue(*this, v);
}

// ---------------------------------------------------------------------------
// TZAQDataSet

TZAQDataSet::TZAQDataSet(QObject *parent) : QObject(parent)
{
}

TZAQDataSet::~TZAQDataSet() = default;

void TZAQDataSet::CheckActive() const
{
    if (!m_active)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Opening an open dataset or closing a closed one does nothing.
void TZAQDataSet::SetActive(bool on)
{
    if (on)
        Open();
    else
        Close();
}

// True when the data fields match the storage field for field by name and type; sizes are not
// compared.
bool TZAQDataSet::sameFieldLayout() const
{
    if (m_dataFields.size() != m_storage.Fields.size())
        return false;
    for (std::size_t i = 0; i < m_dataFields.size(); ++i) {
        const auto &sf = m_storage.Fields[i];
        if (m_dataFields[i]->FieldName != sf.Name || m_dataFields[i]->DataType != sf.Info.DataType)
            return false;
    }
    return true;
}

// When the layout is unchanged the existing TField objects are kept and only their sizes
// refreshed, so pointers callers hold to data fields stay valid across Refresh and reopening.
void TZAQDataSet::BindFields()
{
    if (!sameFieldLayout()) {
        m_dataFields.clear();
        for (std::size_t i = 0; i < m_storage.Fields.size(); ++i) {
            const auto &sf = m_storage.Fields[i];
            auto f = std::make_unique<TField>();
            f->FieldName = sf.Name;
            f->DataType = sf.Info.DataType;
            // Only text fields carry a size; fixed-width fields report 0.
            f->Size = isTextType(sf.Info.DataType) ? sf.Info.Size : 0;
            f->FieldNo = int(i) + 1;
            f->m_ds = this;
            m_dataFields.push_back(std::move(f));
        }
    } else {
        for (std::size_t i = 0; i < m_dataFields.size(); ++i)
            m_dataFields[i]->Size = isTextType(m_dataFields[i]->DataType) ? m_storage.Fields[i].Info.Size : 0;
    }
    // m_fields lists data fields first, then calculated fields, whose m_calcIndex is renumbered to
    // match their place in every View's calc vector.
    m_fields.clear();
    for (auto &f : m_dataFields)
        m_fields.push_back(f.get());
    for (std::size_t i = 0; i < m_calcFields.size(); ++i) {
        m_calcFields[i]->m_calcIndex = int(i);
        m_fields.push_back(m_calcFields[i].get());
    }
}

// The new field gets the next calc index; existing Views have one fewer calc value until their
// next evaluation, and fieldValue reads the missing value as null.
TField *TZAQDataSet::AddCalcField(const QString &name, TFieldType type, int size)
{
    auto f = std::make_unique<TField>();
    f->FieldName = name;
    f->DataType = type;
    f->Size = size;
    f->FieldNo = -int(m_calcFields.size());
    f->m_ds = this;
    f->m_calcIndex = int(m_calcFields.size());
    TField *raw = f.get();
    m_calcFields.push_back(std::move(f));
    m_fields.push_back(raw);
    return raw;
}

// First match by case-insensitive name among data and then calculated fields, or null.
TField *TZAQDataSet::FindField(const QString &name) const
{
    for (TField *f : m_fields)
        if (f->FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

TField *TZAQDataSet::FieldByName(const QString &name) const
{
    if (TField *f = FindField(name))
        return f;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

// Values always come from the View m_activeView points to: the cursor's View normally, or a
// temporary one while evaluating or reading another record.
QVariant TZAQDataSet::fieldValue(const TField &f) const
{
    if (!m_active || !m_activeView)
        return {};
    const View &v = *m_activeView;
    if (f.Calculated()) {
        if (f.m_calcIndex < 0 || std::size_t(f.m_calcIndex) >= v.calc.size())
            return {};
        return v.calc[std::size_t(f.m_calcIndex)];
    }
    return m_storage.GetFieldValue(f.FieldNo, v.record);
}

void TZAQDataSet::setCalcValue(const TField &f, const QVariant &v)
{
    // Assignments are accepted only in dsCalcFields, which evaluate sets around OnCalcFields.
    if (m_state != TDataSetState::dsCalcFields || !f.Calculated())
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    auto &calc = m_activeView->calc;
    if (f.m_calcIndex >= 0 && std::size_t(f.m_calcIndex) < calc.size())
        calc[std::size_t(f.m_calcIndex)] = v;
}

// Computes one record's view: calculated values start null, OnCalcFields fills them, then
// OnFilterRecord may clear accept. The filter therefore sees this record's calculated values, and
// a record is accepted when no filter applies.
bool TZAQDataSet::evaluate(int r, View &v)
{
    v.record = r;
    v.calc.assign(m_calcFields.size(), QVariant());
    ScopedValue<View *> view(m_activeView, &v);
    if (!m_calcFields.empty() && OnCalcFields) {
        ScopedState st(m_state, TDataSetState::dsCalcFields);
        OnCalcFields(*this);
    }
    bool accept = true;
    if (m_filtered && OnFilterRecord) {
        ScopedState st(m_state, TDataSetState::dsFilter);
        OnFilterRecord(*this, accept);
    }
    return accept;
}

// Walks from 'from' by step, -1 or 1, to the first record the filter accepts and returns -1 when
// none is left. Without a filter it returns 'from' when in range. Each tested record runs both
// callbacks on a scratch View, so the cost grows with the number of records skipped.
int TZAQDataSet::findPassing(int from, int step)
{
    const int n = m_storage.RecordCount;
    for (int r = from; r >= 0 && r < n; r += step) {
        if (!m_filtered || !OnFilterRecord)
            return r;
        View scratch;
        if (evaluate(r, scratch))
            return r;
    }
    return -1;
}

void TZAQDataSet::moveTo(int record)
{
    m_current = record;
    recalcCurrent();
}

// The filter flag is turned off so evaluate only runs OnCalcFields for the current record; the
// flag is restored even if the callback throws.
void TZAQDataSet::recalcCurrent()
{
    if (m_current >= 0 && m_current < m_storage.RecordCount) {
        // the current record's calculated fields, computed outside filter state
        const bool filtered = m_filtered;
        m_filtered = false;
        try {
            evaluate(m_current, m_view);
        } catch (...) {
            m_filtered = filtered;
            throw;
        }
        m_filtered = filtered;
    } else {
        // No current record leaves an empty View, so every field reads as null.
        m_view = View{};
    }
}

void TZAQDataSet::Open()
{
    if (m_active)
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    // resetStarting and resetFinished are always emitted as a pair, on failure as well.
    emit resetStarting();
    try {
        m_storage.Clear();
        // Execute runs twice with different arguments, each time followed by BindFields so the
        // fields match the storage's layout at that point.
        Execute(true, false);
        BindFields();
        Execute(false, true);
        BindFields();
        m_active = true;
        m_state = TDataSetState::dsBrowse;
        // Opening lands on the first record the filter accepts; an empty or fully filtered result
        // sets both bof and eof.
        const int r = findPassing(0, 1);
        moveTo(r);
        m_bof = true;
        m_eof = r < 0;
    } catch (...) {
        // Any failure leaves the dataset fully closed before the exception goes on.
        doClose(false);
        emit resetFinished();
        throw;
    }
    emit resetFinished();
    if (AfterOpen)
        AfterOpen(*this);
    emit activeChanged();
}

// Data fields are destroyed, but calculated fields survive closing and remain listed and findable.
void TZAQDataSet::doClose(bool)
{
    m_active = false;
    m_state = TDataSetState::dsInactive;
    m_storage.Clear();
    m_dataFields.clear();
    m_fields.clear();
    for (auto &f : m_calcFields)
        m_fields.push_back(f.get());
    m_current = -1;
    m_view = View{};
    m_bof = m_eof = true;
}

void TZAQDataSet::Close()
{
    if (!m_active)
        return;
    if (BeforeClose)
        BeforeClose(*this);
    emit resetStarting();
    doClose(true);
    emit resetFinished();
    if (AfterClose)
        AfterClose(*this);
    emit activeChanged();
}

// Re-executes and tries to stay on the same record index. If it is gone or now filtered out, the
// cursor goes to the first accepted record with bof set.
void TZAQDataSet::Refresh()
{
    CheckActive();
    if (BeforeRefresh)
        BeforeRefresh(*this);
    emit resetStarting();
    const int keep = m_current;
    auto settle = [&] {
        BindFields();
        int r = -1;
        if (keep >= 0 && keep < m_storage.RecordCount)
            r = findPassing(keep, 1) == keep ? keep : -1;
        if (r < 0) {
            r = findPassing(0, 1);
            m_bof = true;
        } else {
            m_bof = false;
        }
        moveTo(r);
        m_eof = r < 0;
    };
    try {
        Execute(false, false);
    } catch (...) {
        // The fields and cursor are settled even when Execute throws, so the dataset never points
        // past the storage it holds.
        settle();
        emit resetFinished();
        throw;
    }
    settle();
    emit resetFinished();
    if (AfterRefresh)
        AfterRefresh(*this);
}

// Turning the filter on or off while active moves the cursor to the first record the filter
// accepts.
void TZAQDataSet::SetFiltered(bool on)
{
    if (m_filtered == on)
        return;
    emit resetStarting();
    m_filtered = on;
    if (m_active) {
        const int r = findPassing(0, 1);
        moveTo(r);
        m_bof = true;
        m_eof = r < 0;
    }
    emit resetFinished();
}

void TZAQDataSet::First()
{
    CheckActive();
    if (BeforeScroll)
        BeforeScroll(*this);
    const int r = findPassing(0, 1);
    moveTo(r);
    m_bof = true;
    m_eof = r < 0;
    if (AfterScroll)
        AfterScroll(*this);
    emit scrolled();
}

// With no accepted records r is -1, so both bof and eof end up set.
void TZAQDataSet::Last()
{
    CheckActive();
    if (BeforeScroll)
        BeforeScroll(*this);
    const int r = findPassing(m_storage.RecordCount - 1, -1);
    moveTo(r);
    m_eof = true;
    m_bof = r < 0;
    if (AfterScroll)
        AfterScroll(*this);
    emit scrolled();
}

// At the last accepted record the call only sets eof; scroll callbacks and the signal are skipped
// because the cursor does not move.
void TZAQDataSet::Next()
{
    CheckActive();
    if (m_eof)
        return;
    const int r = findPassing(m_current + 1, 1);
    if (r < 0) {
        m_eof = true;
        return;
    }
    if (BeforeScroll)
        BeforeScroll(*this);
    moveTo(r);
    m_bof = false;
    if (AfterScroll)
        AfterScroll(*this);
    emit scrolled();
}

void TZAQDataSet::Prior()
{
    CheckActive();
    if (m_bof)
        return;
    const int r = m_current > 0 ? findPassing(m_current - 1, -1) : -1;
    if (r < 0) {
        m_bof = true;
        return;
    }
    if (BeforeScroll)
        BeforeScroll(*this);
    moveTo(r);
    m_eof = false;
    if (AfterScroll)
        AfterScroll(*this);
    emit scrolled();
}

// Steps one record at a time through Next or Prior and returns the signed number of steps that
// moved, stopping early at either end: MoveBy(5) with two records left returns 2.
int TZAQDataSet::MoveBy(int distance)
{
    int moved = 0;
    while (distance > 0 && !m_eof) {
        const int before = m_current;
        Next();
        if (m_current != before)
            ++moved;
        --distance;
    }
    while (distance < 0 && !m_bof) {
        const int before = m_current;
        Prior();
        if (m_current != before)
            --moved;
        ++distance;
    }
    return moved;
}

bool TZAQDataSet::IsEmpty() const
{
    if (!m_active)
        return true;
    return const_cast<TZAQDataSet *>(this)->findPassing(0, 1) < 0;
}

// One-based position among accepted records, 0 without a current record and -1 when closed. With a
// filter it counts from the start, evaluating every record up to the current one.
int TZAQDataSet::RecNo() const
{
    if (!m_active)
        return -1;
    if (m_current < 0 || m_current >= m_storage.RecordCount)
        return 0;
    if (!m_filtered || !OnFilterRecord)
        return m_current + 1;
    auto *self = const_cast<TZAQDataSet *>(this);
    int n = 0;
    for (int r = self->findPassing(0, 1); r >= 0 && r <= m_current; r = self->findPassing(r + 1, 1))
        ++n;
    return n;
}

// Positions beyond the accepted records are ignored and the cursor stays where it is.
void TZAQDataSet::SetRecNo(int n)
{
    CheckActive();
    int target = -1;
    if (!m_filtered || !OnFilterRecord) {
        if (n >= 1 && n <= m_storage.RecordCount)
            target = n - 1;
    } else {
        int k = 0;
        for (int r = findPassing(0, 1); r >= 0; r = findPassing(r + 1, 1))
            if (++k == n) {
                target = r;
                break;
            }
    }
    if (target < 0)
        return;
    if (BeforeScroll)
        BeforeScroll(*this);
    moveTo(target);
    m_bof = m_eof = false;
    if (AfterScroll)
        AfterScroll(*this);
    emit scrolled();
}

// With a filter active this evaluates every record to count those accepted.
int TZAQDataSet::RecordCount() const
{
    if (!m_active)
        return 0;
    if (!m_filtered || !OnFilterRecord)
        return m_storage.RecordCount;
    return int(const_cast<TZAQDataSet *>(this)->VisibleRecords().size());
}

// A bookmark is the raw record index and stays valid only until the records change; the filter is
// not checked, so GotoBookmark can land on a filtered-out record.
TBookmark TZAQDataSet::GetBookmark() const
{
    return BookmarkValid(m_current) ? m_current : -1;
}

void TZAQDataSet::GotoBookmark(TBookmark b)
{
    CheckActive();
    if (!BookmarkValid(b))
        return;
    if (BeforeScroll)
        BeforeScroll(*this);
    moveTo(b);
    m_bof = m_eof = false;
    if (AfterScroll)
        AfterScroll(*this);
    emit scrolled();
}

bool TZAQDataSet::BookmarkValid(TBookmark b) const
{
    return m_active && b >= 0 && b < m_storage.RecordCount;
}

int TZAQDataSet::CompareBookmarks(TBookmark b1, TBookmark b2)
{
    // Compares as plain indexes, which follow record order.
    return b1 < b2 ? -1 : b1 > b2 ? 1
                                  : 0;
}

// Indexes of all records the filter accepts, in order; empty when closed.
std::vector<int> TZAQDataSet::VisibleRecords()
{
    std::vector<int> rows;
    if (!m_active)
        return rows;
    const int n = m_storage.RecordCount;
    rows.reserve(std::size_t(n));
    for (int r = findPassing(0, 1); r >= 0; r = findPassing(r + 1, 1))
        rows.push_back(r);
    return rows;
}

// Reads any record without moving the cursor. Data fields come from storage; calculated fields of
// another record run OnCalcFields on a scratch View with the filter off.
QVariant TZAQDataSet::ValueAt(int record, const TField *field)
{
    if (!m_active || !field || record < 0 || record >= m_storage.RecordCount)
        return {};
    if (!field->Calculated())
        return m_storage.GetFieldValue(field->FieldNo, record);
    if (record == m_current)
        return fieldValue(*field);
    View scratch;
    const bool filtered = m_filtered;
    m_filtered = false;
    try {
        evaluate(record, scratch);
    } catch (...) {
        m_filtered = filtered;
        throw;
    }
    m_filtered = filtered;
    ScopedValue<View *> view(m_activeView, &scratch);
    return fieldValue(*field);
}

// The dataset is read-only: every modifying call goes through here and throws, after checking that
// it is open.
void TZAQDataSet::Edit()
{
    CheckActive();
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TZAQDataSet::Insert()
{
    Edit();
}

void TZAQDataSet::Append()
{
    Edit();
}

void TZAQDataSet::Delete()
{
    Edit();
}

void TZAQDataSet::Post()
{
    Edit();
}

// Field names are separated by ';' and must exist in storage, else FieldNotFound is thrown. A list
// gives one key per field, and missing keys are null. A single value is the key for the first
// field, and later fields must then be null: fields "A;B" with value 5 match only A = 5 and B
// null.
bool TZAQDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    CheckActive();
    const QStringList names = keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    std::vector<int> idx;
    std::vector<QVariant> keys;
    const bool isArray = keyValues.typeId() == QMetaType::QVariantList || keyValues.typeId() == QMetaType::QStringList;
    const QVariantList array = isArray ? keyValues.toList() : QVariantList{};
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names[i].trimmed();
        const int k = m_storage.FieldIndex(name);
        if (k < 0)
            throw EZAQException(this, zaq_errors::FieldNotFound, QStringLiteral("Не найдено поле '%1'").arg(name));
        idx.push_back(k + 1);
        if (isArray)
            keys.push_back(i < array.size() ? array[i] : QVariant());
        else
            keys.push_back(i == 0 ? keyValues : QVariant());
    }
    auto matches = [&](int r) {
        for (std::size_t i = 0; i < idx.size(); ++i) {
            const QVariant v = m_storage.GetFieldValue(idx[i], r);
            // String fields get the option handling: both sides are upper-cased for
            // case-insensitive search, and a partial key matches as a prefix. With no options
            // every field goes through variantsEqual.
            if (m_storage.Info(idx[i]).DataType == TFieldType::ftString && options != 0) {
                QString a = v.isNull() ? QString() : v.toString();
                QString b = keys[i].isNull() ? QString() : keys[i].toString();
                if (options & loCaseInsensitive) {
                    a = a.toUpper();
                    b = b.toUpper();
                }
                if ((options & loPartialKey) ? !a.startsWith(b) : a != b)
                    return false;
            } else if (!variantsEqual(v, keys[i])) {
                return false;
            }
        }
        return true;
    };
    int found = -1;
    // Only records the filter accepts are searched, in order, and the first match wins.
    for (int r = findPassing(0, 1); r >= 0; r = findPassing(r + 1, 1))
        if (matches(r)) {
            found = r;
            break;
        }
    if (found < 0)
        return false;
    if (BeforeScroll)
        BeforeScroll(*this);
    moveTo(found);
    m_bof = m_eof = false;
    if (AfterScroll)
        AfterScroll(*this);
    emit scrolled();
    return true;
}

// Uses Locate with scroll callbacks and signals suppressed, then restores the cursor, bof, eof and
// View, so the cursor does not visibly move.
QVariant TZAQDataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields)
{
    CheckActive();
    const int saved = m_current;
    const bool savedBof = m_bof, savedEof = m_eof;
    View savedView = m_view;
    // find without moving: Locate's search, then put the cursor back
    auto before = BeforeScroll;
    auto after = AfterScroll;
    BeforeScroll = nullptr;
    AfterScroll = nullptr;
    bool found = false;
    int record = -1;
    try {
        QSignalBlocker block(this);
        found = Locate(keyFields, keyValues, 0);
        record = m_current;
    } catch (...) {
        BeforeScroll = before;
        AfterScroll = after;
        throw;
    }
    BeforeScroll = before;
    AfterScroll = after;
    m_current = saved;
    m_bof = savedBof;
    m_eof = savedEof;
    m_view = savedView;
    if (!found)
        return {};
    // Result fields are read from a scratch View of the found record with the filter off, so
    // calculated fields reflect that record.
    View scratch;
    const bool filtered = m_filtered;
    m_filtered = false;
    evaluate(record, scratch);
    m_filtered = filtered;
    ScopedValue<View *> view(m_activeView, &scratch);
    const QStringList names = resultFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // One result name gives its value directly; several give a list in the order named. An unknown
    // name throws through FieldByName.
    if (names.size() == 1)
        return FieldByName(names[0].trimmed())->Value();
    QVariantList out;
    for (const QString &n : names)
        out << FieldByName(n.trimmed())->Value();
    return out;
}

} // namespace xlink
