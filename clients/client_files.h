#pragma once

// The client registers' files: the import rules of the register by market
// over one DBF record, the reading of a DBF table by field names, and the
// text and DBF exports of both registers (pure functions from rows to bytes
// or records; the DBF goes through the report module's writer).

#include "clients/client_card_model.h"
#include "platform/dbf_file.h"
#include "platform/result.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

namespace clients {

namespace import_text {
inline const QString FieldOfCode = QStringLiteral("Field: #cl_code# ");
inline const QString BadForCode = QStringLiteral("Ошибка: Для данного торгового кода - недопустимое значение поля !");
inline const QString BadType = QStringLiteral("Ошибка: не соотвествующие типы данных!");
inline const QString NoData = QStringLiteral("В указанном для импорта файле не найдены необходимые данные!");
inline const QString Broken = QStringLiteral("В импортируемом файле имеются не корректные данные.");
inline const QString Ok = QStringLiteral("OK!");
inline const QString CodeExists = QStringLiteral("Ошибка: клиент (учредитель ДУ) с таким торговым кодом уже существует!");
inline const QString IdentExists =
    QStringLiteral("Ошибка: клиент (учредитель ДУ) с такими идентификационными данными уже существует!");
inline const QString BadClientType = QStringLiteral("Ошибка: недопустимый тип клиента (учредителя ДУ)!");
inline const QString BadPerson = QStringLiteral("Ошибка: недопустимое значение поля \"Лицо\"!");
inline const QString NotStored = QStringLiteral("Ошибка: не удалось внести данные!");
inline const QString OpenTitle = QStringLiteral("Выбор dbf файла для импорта списка клиентов на ОРЦБ");
inline const QString OpenFilter = QStringLiteral("Таблицы БД (*.dbf);;Все файлы (*.*)");
} // namespace import_text

// The field names of a table (lower case, file order) and their positions,
// shared by its records.
struct DbfLayout {
    QStringList fields;
    QHash<QString, int> index;
    int column(const QString &name) const { return index.value(name, -1); }
    int add(const QString &name);
    // The columns of the import rules' fields, found on first use.
    mutable std::vector<int> ruleColumns;
};

// One record: blank-trimmed texts by field name. A record read from a file
// keeps all its texts in one buffer; at() gives views into it, valid while
// the record (or a copy of it) lives, value() an owning copy.
class DbfRecord {
public:
    DbfRecord(); // a record with a layout of its own, growing as fields are set
    // A record read from a file: its texts and where each field's text lies.
    DbfRecord(std::shared_ptr<DbfLayout> layout, QString buffer, QVector<QPair<int, int>> spans);
    QString value(const QString &name) const;
    QString at(int column) const;
    const QString &buffer() const { return m_buffer; }
    QString &operator[](const QString &name);
    void insert(const QString &name, const QString &v) { (*this)[name] = v; }
    const DbfLayout &layout() const { return *m_layout; }

private:
    std::shared_ptr<DbfLayout> m_layout;
    QVector<QString> m_values; // a record built field by field
    QString m_buffer;          // a record read from a file
    QVector<QPair<int, int>> m_spans;
};

// A dBase table (CP866 text) read record by record, so that a table of any
// length goes through in the memory of one record: its field names first,
// then its records in file order, those marked deleted passed over.
class DbfReader {
public:
    // An error naming the file when it cannot be read (a damaged one which
    // record).
    static platform::Result<std::unique_ptr<DbfReader>> Open(const QString &path);

    const std::shared_ptr<DbfLayout> &layout() const { return m_layout; }
    const QStringList &fields() const { return m_layout->fields; }
    // The records the header counts, the deleted ones included.
    int recordCount() const { return m_count; }
    // The next record into record: false at the end of the table, an error
    // naming the record when it cannot be read.
    platform::Result<bool> next(DbfRecord &record);

private:
    DbfReader() = default;

    QString m_path;
    QFile m_file; // read straight on, one record after the other
    std::shared_ptr<DbfLayout> m_layout;
    QVector<QPair<int, int>> m_fieldBytes; // where each field lies in a record, and its width
    QByteArray m_tuple;                    // the bytes of the record being read
    int m_count = 0;
    int m_next = 0;
};

struct DbfTable {
    std::shared_ptr<DbfLayout> layout;
    QStringList fields; // lower case, file order
    QVector<DbfRecord> records;
};
// Reads a whole dBase table into memory: an error when it cannot be read, and
// when it holds more than maxRecords records (the imports stream through
// DbfReader instead).
platform::Result<DbfTable> ReadDbf(const QString &path, int maxRecords = 1000000);

// A line of the import log.
struct LogLine {
    QString code;
    QString result;
    bool operator==(const LogLine &o) const { return code == o.code && result == o.result; }
};

// The table fields the import reads, in the order of its rules.
const QStringList &ImportFields();
// Fields the table must have before anything is read.
const QStringList &ImportRequired();

// The add's parameters by their place in the statement. Values may be views
// into the buffer of the record they came from, which they keep alive;
// value() and values() give owning copies.
class AddParams {
public:
    AddParams();
    ParamValue value(const QString &name) const;
    ParamValue &operator[](const QString &name);
    ParamValue &at(int i) { return m_values[std::size_t(i)]; }
    ParamValues values() const;
    void keep(const QString &buffer) { m_keep = buffer; }

private:
    std::array<ParamValue, 52> m_values{};
    QString m_keep;
};

// What the rules make of one record.
struct ImportRecord {
    enum class Outcome { Skip,
                         Send,
                         Refused,
                         Broken };
    Outcome outcome = Outcome::Skip;
    AddParams params; // from market on (part_id and user_id are the session's)
    QVector<LogLine> log;
};
// The field rules over one record (the record must have every import field).
ImportRecord ApplyImportRules(const DbfRecord &r);
// The first-record test: log lines for each failing field (none when it passes).
QVector<LogLine> FirstRecordTest(const DbfRecord &r, const QString &market, const QString &firmCode);
// The log line of the add's result for a record's code: the results the
// register names have their own text, any other is logged as not stored with
// its number, so that no refusal of the exchange goes unrecorded.
std::optional<LogLine> ResultLine(const QString &code, int result);

// Exports of the register by market.
QByteArray MarketTextExport(const QVector<ClientRow> &rows, const QString &market, bool dos);
// The DBF field entries ("NAME;C;W;0") and the record of a row.
const QStringList &MarketDbfFields();
QVector<QVariant> MarketDbfRecord(const ClientRow &row);

// Exports of the old register.
QByteArray OldTextExport(const QVector<ClientRow> &rows, bool dos);
const QStringList &OldDbfFields();
QVector<QVariant> OldDbfRecord(const ClientRow &row);

// Writes the bytes to the path whole (a temporary file renamed).
platform::Status WriteWholeFile(const QString &path, const QByteArray &bytes);

} // namespace clients
