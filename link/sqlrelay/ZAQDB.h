#pragma once

// The SQL relay dataset: one result set held as fixed-size records in one
// block of memory, read through fields, navigation, filters, calculated
// fields, bookmarks, Locate and Lookup. Read-only: edits are refused.

#include "platform/codepage.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace xlink {

class TZAQDataSet;

// Field types of the dataset (the names of the class library's field types).
enum class TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftFloat,
    ftCurrency,
    ftDate,
    ftTime,
    ftDateTime,
    ftAutoInc,
    ftBytes,
    ftMemo,
    ftBoolean,
};

// Error of the SQL relay: a code (1, 52..58, or the server's own) and a text.
class EZAQException : public std::runtime_error {
public:
    EZAQException(TZAQDataSet *dataSet, int errorCode, const QString &message);
    TZAQDataSet *DataSet = nullptr;
    int ErrorCode = 0;
    QString Message;
};

// The class library's dataset errors (edits of a read-only dataset, closed
// dataset, unknown parameter...).
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString &message);
    QString Message;
};

namespace zaq_errors {
inline constexpr int FieldNotFound = 1;   // "Не найдено поле '%s'"
inline constexpr int BadFieldFormat = 52; // "Неверный формат описания данных."
inline constexpr int BadDataFormat = 53;  // "Неверный формат данных."
inline constexpr int NoSqlText = 54;      // "Не введен текст SQL-запроса."
inline constexpr int TimedOut = 55;       // "Истек таймаут для DOD-соединения."
inline constexpr int ServerClosed = 56;   // "Сервер закрыл соединение"
inline constexpr int BadParamValue = 57;  // a parameter value that cannot travel (NUL byte)
inline constexpr int RequestTooLong = 58; // a body that six length digits cannot hold
inline constexpr int NonNumericServerCode = 59;
// A session the server ended and the connection opened anew could not be
// identified again: no statement runs on it.
inline constexpr int NotReidentified = 60;
QString text(int code); // the fixed text of 52..56
} // namespace zaq_errors

// One result field as the server described it.
struct TZAQFieldInfo {
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;                   // declared size (text: bytes; date-time columns: 4)
    int Offset = 0;                 // slot offset within a record
    std::uint16_t InformixType = 0; // code in the low byte, DATETIME qualifier in the high byte
};

// Day numbers of the slots: 1 January 0001 is day 1.
int dayNumber(const QDate &d);
QDate dateFromDayNumber(int day);

// The records of one result: slots in field order, then an 8-byte
// little-endian null mask (bit k-1 set: field k is NULL). Field numbers are
// 1-based, record indexes 0-based.
class TZAQDataStorage {
public:
    static constexpr int MaxFields = 64;
    static constexpr int MaxTextSize = 65535;

    struct Field {
        QString Name;
        TZAQFieldInfo Info;
    };

    // Adds a field from the server's type code and size. False when it cannot
    // be held: more than 64 fields, a negative code or an impossible size.
    bool AddField(const QString &name, int typeCode, int size);
    void ClearFields();
    void ClearRecords();
    void Clear();

    int FieldCount() const { return int(Fields.size()); }
    int FieldIndex(const QString &name) const; // 0-based, -1 when absent
    int FieldSize(int fieldNo) const;
    int SlotSize(int fieldNo) const;
    const TZAQFieldInfo &Info(int fieldNo) const { return Fields[std::size_t(fieldNo - 1)].Info; }

    TZAQDataStorage() = default;
    TZAQDataStorage(const TZAQDataStorage &) = delete;
    TZAQDataStorage &operator=(const TZAQDataStorage &) = delete;

    char *RecordPtr(int i) { return m_mem.get() + std::size_t(i) * std::size_t(RecordSize); }
    const char *RecordPtr(int i) const { return m_mem.get() + std::size_t(i) * std::size_t(RecordSize); }
    bool IsNull(int fieldNo, int record) const;
    void SetNull(int fieldNo, int record, bool isNull)
    {
        char *rec = RecordPtr(record);
        std::uint64_t m = readMask(rec, RecordSize);
        const std::uint64_t bit = std::uint64_t(1) << (fieldNo - 1);
        m = isNull ? (m | bit) : (m & ~bit);
        writeMask(rec, RecordSize, m);
    }
    bool ReadSlot(int fieldNo, int record, void *dest) const;
    void WriteSlot(int fieldNo, int record, const void *source);
    QVariant GetFieldValue(int fieldNo, int record) const;

    void Append(const char *record);
    void Insert(int i, const char *record);
    void Overwrite(int i, const char *record);
    void Delete(int i);
    void InitRecord(char *buffer) const;
    // Appends a record with every slot zero and every field NULL; returns it.
    char *AppendEmpty();
    void Reserve(int records);

    int RecordSize = 0;
    int RecordCount = 0;
    std::vector<Field> Fields;
    // How text slots are to be read: Windows-1251 after the OEM-to-ANSI
    // conversion of the reply, CP866 when the reply text was kept as it came.
    platform::CodePage TextCodePage = platform::CodePage::Cp1251;

private:
    static std::uint64_t readMask(const char *rec, int recordSize)
    {
        std::uint64_t m;
        std::memcpy(&m, rec + recordSize - 8, 8);
        if constexpr (std::endian::native == std::endian::big)
            m = __builtin_bswap64(m);
        return m;
    }
    static void writeMask(char *rec, int recordSize, std::uint64_t mask)
    {
        if constexpr (std::endian::native == std::endian::big)
            mask = __builtin_bswap64(mask);
        std::memcpy(rec + recordSize - 8, &mask, 8);
    }
    void grow(std::size_t bytes);
    // The records, grown with realloc: a large block moves by remapping its
    // pages rather than copying them.
    struct FreeBlock {
        void operator()(char *p) const;
    };
    std::unique_ptr<char, FreeBlock> m_mem;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

class TField {
public:
    QString FieldName;
    QString DisplayLabel; // header text; the field name when empty
    QString DisplayFormat;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    int FieldNo = 0; // 1-based for data fields, below 1 for calculated ones
    bool Calculated() const { return FieldNo < 1; }

    QVariant Value() const;
    bool IsNull() const;
    QString AsString() const;
    int AsInteger() const;
    double AsFloat() const;
    QDateTime AsDateTime() const;
    QString DisplayText() const;
    QString DisplayName() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }
    // Calculated fields only, inside OnCalcFields.
    void SetValue(const QVariant &v);

private:
    friend class TZAQDataSet;
    TZAQDataSet *m_ds = nullptr;
    int m_calcIndex = -1;
};

// Display text of a value of a field type through the shared formatting
// (platform/format.h): general float text, short date, long time, or the
// field's display format (a float mask or a date-time pattern).
QString formatFieldValue(const QVariant &v, TFieldType type, const QString &displayFormat = {});

enum class TDataSetState { dsInactive,
                           dsBrowse,
                           dsCalcFields,
                           dsFilter };

enum TLocateOption : unsigned { loCaseInsensitive = 1,
                                loPartialKey = 2 };
using TLocateOptions = unsigned;
using TBookmark = std::int32_t;

// Dataset over a TZAQDataStorage. Derived classes fill the storage in
// Execute: (true, false) describes, (false, true) fetches, (false, false) does
// both in one request.
class TZAQDataSet : public QObject {
    Q_OBJECT
public:
    explicit TZAQDataSet(QObject *parent = nullptr);
    ~TZAQDataSet() override;

    using TDataSetNotifyEvent = std::function<void(TZAQDataSet &)>;
    using TFilterRecordEvent = std::function<void(TZAQDataSet &, bool &accept)>;

    // Published properties.
    bool Active() const { return m_active; }
    void SetActive(bool on);
    bool AutoCalcFields = true;
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool on);
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll,
        BeforeRefresh, AfterRefresh, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;

    void Open();
    void Close();
    void Refresh();
    TDataSetState State() const { return m_state; }

    // Navigation.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    int RecNo() const;
    void SetRecNo(int n);
    int RecordCount() const;

    // Bookmarks: the record index.
    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark b);
    bool BookmarkValid(TBookmark b) const;
    static int CompareBookmarks(TBookmark b1, TBookmark b2);

    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0);
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields);

    // Fields: the storage's fields, then the calculated ones.
    int FieldCount() const { return int(m_fields.size()); }
    TField *Field(int i) const { return m_fields[std::size_t(i)]; }
    TField *FindField(const QString &name) const;
    TField *FieldByName(const QString &name) const; // EDatabaseError when absent
    // Adds a calculated field (kept across open and close); set its value
    // in OnCalcFields with TField::SetValue.
    TField *AddCalcField(const QString &name, TFieldType type, int size = 0);

    // Edits are refused: the dataset cannot be modified.
    bool CanModify() const { return false; }
    void Edit();
    void Insert();
    void Append();
    void Delete();
    void Post();

    // Reads a field of any record without moving the cursor (grids).
    QVariant ValueAt(int record, const TField *field);
    // Record indexes that pass the filter, in order (all when not filtered).
    std::vector<int> VisibleRecords();

    TZAQDataStorage &Storage() { return m_storage; }
    const TZAQDataStorage &Storage() const { return m_storage; }
    int CurrentRecord() const { return m_current; }

signals:
    // Raised around a change of the records or fields (open, close, refresh,
    // filter switch), so that views rebuild; always in pairs.
    void resetStarting();
    void resetFinished();
    // The current record moved.
    void scrolled();
    void activeChanged();

protected:
    virtual void Execute(bool DescribeOnly, bool ValuesOnly) = 0;
    // Rebinds the data fields to the storage after it was described again.
    void BindFields();
    void CheckActive() const;

private:
    friend class TField;
    struct View {
        int record = -1;
        std::vector<QVariant> calc;
    };
    QVariant fieldValue(const TField &f) const;
    void setCalcValue(const TField &f, const QVariant &v);
    // Computes calculated fields and the filter for record r into v.
    bool evaluate(int r, View &v);
    int findPassing(int from, int step);
    void moveTo(int record);
    void recalcCurrent();
    bool sameFieldLayout() const;
    void doClose(bool notify);

    TZAQDataStorage m_storage;
    std::vector<TField *> m_fields;                    // data fields, then calculated
    std::vector<std::unique_ptr<TField>> m_dataFields; // bound to the storage while open
    std::vector<std::unique_ptr<TField>> m_calcFields; // kept across open and close
    bool m_active = false;
    bool m_filtered = false;
    bool m_bof = true;
    bool m_eof = true;
    int m_current = -1;
    TDataSetState m_state = TDataSetState::dsInactive;
    View m_view; // the current record
    View *m_activeView = &m_view;
};

} // namespace xlink
