#pragma once

// The SQL relay client: a blocking TCP connection to the relay server
// (TZAQConnection), the query with SQL text and parameters (TZAQQuery), the
// request framing and the reply parser.
//
// Wire format (all text CP866):
//   init packet, 128 bytes, after every connect, never answered:
//     "v2.5" | user name (16) | database name (32) | local IPv4 text (16) | 60 zero bytes
//   request: type ('1' describe, '2' describe and fetch, '3' fetch) | flags |
//            6 decimal digits of the body length | body
//     flags: 1 body is one zlib stream, 2 reply wanted compressed, 4 sign, 8 encrypt
//     body '1': SQL text; '2': SQL text, then NUL + value per "?"; '3': the values,
//     NUL-separated
//   reply: NUL-terminated tokens: <error> code;message </error>,
//          <fields> name|type|size ... </fields>, <data> value ... </data>;
//          with flag 2 (not type '1'): <zdata> [6 digits n][n bytes zlib]... </zdata>

#include "link/sqlrelay/ZAQDB.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <exception>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace xlink {

class TZAQQuery;

enum TZAQProcessEventType { zpeChunkReceived = 0,
                            zpeWaiting = 1 };
using TZAQProcessEvent = std::function<void(TZAQQuery *Sender, TZAQProcessEventType EventType, bool &Continue)>;

enum TZAQCompressionOption : unsigned { coCompressQueries = 1,
                                        coCompressData = 2 };
enum TZAQEncryptionOption : unsigned { coSignData = 1,
                                       coEncryptData = 2 };

// A socket error of the connection (refused, unreachable, name not found).
class ESocketError : public std::runtime_error {
public:
    ESocketError(int errorCode, const QString &message);
    int ErrorCode = 0;
    QString Message;
};

// ---------------------------------------------------------------------------
// Framing (pure functions)

namespace zaq_wire {
inline constexpr int InitPacketSize = 128;
inline constexpr int HeaderSize = 8;
inline constexpr int MaxBodySize = 999999;
inline constexpr char Describe = '1';
inline constexpr char DescribeAndFetch = '2';
inline constexpr char Fetch = '3';
// The first byte of the initial packet (its version text "v2.5").
inline constexpr char InitMark = 'v';
inline constexpr unsigned char FlagZlibBody = 1, FlagZData = 2, FlagSign = 4, FlagEncrypt = 8;

QByteArray initPacket(const QString &userName, const QString &dataBaseName, const QByteArray &localIPv4);
// The first non-loopback IPv4 address of this host as text, empty when none.
QByteArray firstLocalIPv4();
char requestType(bool describeOnly, bool valuesOnly);
// Frames an OEM body. Throws EZAQException 58 when the body cannot be framed.
QByteArray buildRequest(const QByteArray &oemBody, unsigned compression, unsigned encryption, bool describeOnly,
                        bool valuesOnly, TZAQDataSet *owner = nullptr);
// One-shot zlib at the default level.
QByteArray zlibCompress(const QByteArray &data);
// Inflates one zlib stream; false when it is broken or would exceed limit bytes.
bool zlibInflate(const char *data, std::size_t len, std::size_t limit, QByteArray &out);

// zlibCompress and zlibInflate for a caller that compresses stream after
// stream (a relay session): one deflate and one inflate state, reset between
// streams instead of set up anew, and buffers kept between calls. The bytes
// are those of the one-shot functions. One thread at a time.
class ZlibCodec {
public:
    ZlibCodec();
    ~ZlibCodec();
    ZlibCodec(const ZlibCodec &) = delete;
    ZlibCodec &operator=(const ZlibCodec &) = delete;

    // The compressed stream, valid until the next compress; null when zlib fails.
    const QByteArray *compress(const char *data, std::size_t len);
    // The inflated stream, valid until the next inflate; null when it is broken
    // or would exceed limit bytes.
    const QByteArray *inflate(const char *data, std::size_t len, std::size_t limit);

private:
    struct State;
    std::unique_ptr<State> m;
};
} // namespace zaq_wire

// General float text of the class library: up to 15 significant digits,
// '.' as separator, "1E20" exponent form.
QString floatToGeneral(double v);

// ---------------------------------------------------------------------------
// Reply parser: fed chunk by chunk, fills a storage, raises EZAQException.

class TZAQReplyParser {
public:
    // Cap on the text a compressed reply may inflate to.
    static constexpr std::size_t MaxInflated = std::size_t(512) << 20;

    TZAQReplyParser(TZAQDataStorage &storage, char requestType, bool zdataAsked, bool convertToAnsi,
                    TZAQDataSet *owner = nullptr, std::size_t maxInflated = MaxInflated);
    // Consumes a chunk; true once the reply is complete.
    bool Feed(const char *data, std::size_t len);
    bool Complete() const { return m_complete && m_zstate != ZState::Open; }
    // Parse errors raised so far leave the storage as the failure table says.

private:
    enum class Section { None,
                         Error,
                         Fields,
                         Data };
    enum class ZState { Undecided,
                        Plain,
                        Open,
                        Closed };
    void feedZ(const char *data, std::size_t len);
    void feedText(const char *data, std::size_t len);
    void token(const char *p, std::size_t n);
    [[noreturn]] void raiseServerError(const char *p, std::size_t n);
    void addField(const char *p, std::size_t n);
    void addValue(const char *p, std::size_t n);
    [[noreturn]] void fail(int code);

    TZAQDataStorage &m_storage;
    TZAQDataSet *m_owner;
    char m_type;
    bool m_zdata;
    bool m_convert;
    bool m_complete = false;
    Section m_section = Section::None;
    ZState m_zstate = ZState::Undecided;
    int m_column = 0;
    char *m_record = nullptr;
    QByteArray m_text; // unparsed reply text (a token cut by a chunk border)
    QByteArray m_z;    // unparsed compressed bytes
    std::size_t m_inflated = 0;
    std::size_t m_maxInflated;
    QDate m_today; // read once per reply
};

// Parses an Informix date-time text by its qualifier (first and last unit)
// into a date and a time; false when the text does not give a valid value.
// Year, month and day that the text leaves out are today's (or the given day's).
bool parseInformixDateTime(const char *p, std::size_t n, int firstUnit, int lastUnit, QDate &date, QTime &time,
                           const QDate &today = QDate());

// ---------------------------------------------------------------------------
// Parameters

class TParam {
public:
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    QVariant Value; // null: NULL
    bool Bound = false;

    bool IsNull() const { return Value.isNull(); }
    void Clear();
    void SetAsString(const QString &v);
    void SetAsInteger(int v);
    void SetAsSmallInt(int v);
    void SetAsFloat(double v);
    void SetAsCurrency(double v);
    void SetAsDate(const QDate &v);
    void SetAsTime(const QTime &v);
    void SetAsDateTime(const QDateTime &v);
    void SetAsBoolean(bool v);
    void SetValue(TFieldType type, const QVariant &v);
    QString AsString() const;
};

class TParams {
public:
    int Count() const { return int(m_items.size()); }
    TParam &Items(int i) { return *m_items[std::size_t(i)]; }
    const TParam &Items(int i) const { return *m_items[std::size_t(i)]; }
    TParam *FindParam(const QString &name) const;
    TParam &ParamByName(const QString &name) const; // EDatabaseError when absent
    TParam &CreateParam(TFieldType type, const QString &name);
    void Clear() { m_items.clear(); }
    // Values of the parameters of the same names.
    void AssignValues(const TParams &other);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

// A ":name" found in SQL text outside quoted text.
struct SqlParamToken {
    QString name;
    int pos = 0;    // of the colon
    int length = 0; // colon and name
};
// Finds the parameters of SQL text: ':' then a letter or '_' then letters,
// digits and '_'; nothing inside '...' or "..." ("::" and ":5" are no
// parameters, so time literals stay as they are).
std::vector<SqlParamToken> parseSqlParams(const QString &sql);

// The text a parameter travels as (or its inline literal for dates and times).
QString formatParamLiteral(const TParam &p);

// Replaces every parameter of the text by "?" (or a date and time literal) and,
// unless describeOnly, appends NUL + value text per "?" in text order.
// Throws EZAQException 57 for a value holding a NUL byte.
QString substituteParams(const QString &text, const TParams &params, bool describeOnly, TZAQDataSet *owner = nullptr);

// ---------------------------------------------------------------------------

class TZAQConnection : public QObject {
    Q_OBJECT
public:
    explicit TZAQConnection(QObject *parent = nullptr);
    ~TZAQConnection() override;

    bool Active() const;
    void SetActive(bool on);
    bool AllowAutoConnection = false;
    QString Address;
    QString Host;
    int Port = 0;
    bool UseThread = false; // stored only
    QString UserName;
    QString DataBaseName;
    QString Service;
    int TimeOut = 60000;

    std::function<void(TZAQConnection &)> OnLookup, OnConnecting, OnConnect, OnDisconnect;
    // May set errorCode to 0 to suppress the error.
    std::function<void(TZAQConnection &, int &errorCode)> OnError;

    // As when loaded with a form: a stored Active stays only with
    // AllowAutoConnection; the first connection loaded becomes the default.
    void Loaded(bool storedActive);

    // Frames text (ANSI side, NUL-separated values) and reads the reply into
    // the query's storage, under the request lock.
    void SendQuery(const QString &text, TZAQQuery &query, bool describeOnly, bool valuesOnly);

    // The identification of the user on the server's session: the owner sets
    // it once the server accepted its log-on statement on this connection. It
    // runs the log-on statement again on the connection it is given and
    // returns an empty text when the server accepted it, else the server's
    // reason. When the server has ended the session (its idle limit, a
    // restart) and the connection opens a new one, the identification runs
    // before any other statement; while it is refused every statement fails
    // with EZAQException NotReidentified and the next one tries again.
    // Closing the connection (SetActive(false)) ends the user's session and
    // drops the identification.
    using TSessionIdentity = std::function<QString(TZAQConnection &)>;
    void SetSessionIdentity(TSessionIdentity identify);
    bool HasSessionIdentity() const { return bool(m_identity); }

    // Whether a request that finds the session ended under it (the server or
    // the link closed it) opens a new session by itself. When false, that
    // request fails as a lost link (EZAQException ServerClosed), and so does
    // every later one, until the owner closes the connection or opens it
    // again: the owner decides how the user goes on.
    bool ReopenEndedSessions = true;
    // A request is on its way or its reply is being read (on any thread).
    bool Busy() const { return m_requests.load() > 0; }

private:
    void doActivate(bool want);
    void open();
    void closeSocket();
    void checkConnection(TZAQQuery &query);
    // The session ended under the connection: the socket goes, and unless
    // ended sessions are reopened, the connection stays lost.
    void loseSession();
    void exchangeRequest(const QByteArray &frame, TZAQQuery &query, bool describeOnly, bool valuesOnly);
    // Reads one reply into parser; false when the query's OnProcess stopped it.
    bool readReply(TZAQReplyParser &parser, TZAQQuery &query);
    void identifySession(TZAQQuery &query);
    // False when the query's OnProcess stopped it.
    bool describeAgain(TZAQQuery &query);
    void writeAll(const QByteArray &frame, TZAQQuery &query);
    // The query's own wait, else the connection's.
    int timeOutFor(const TZAQQuery &query) const;
    [[noreturn]] void raise(TZAQQuery *query, int code);
    bool socketError(int code, const QString &what);

    int m_fd = -1;
    bool m_activating = false;
    bool m_destroying = false;
    // A request and its reply; the identification of a new session runs its
    // own requests inside the one that found the session new.
    std::recursive_mutex m_requestLock;
    TSessionIdentity m_identity;
    bool m_unidentified = false; // the session is new and the user not yet identified on it
    bool m_lost = false;         // ended under the connection and not to be reopened by a request
    std::atomic<int> m_requests{0};
    bool m_identifying = false;
    quint64 m_session = 0; // counts the sessions opened
    // The last describe request sent outside an identification, and the
    // session whose server holds it: a fetch on a later session describes again.
    QByteArray m_describeFrame;
    quint64 m_describedOn = 0;
};

// The process-wide default connection (empty at start).
TZAQConnection *DefaultConnection();
void setDefaultConnection(TZAQConnection *c);

// Whether the error e lost the relay connection: a socket error, or a relay
// request that timed out or found the server closed. text receives the
// error's message in every case.
bool IsLostConnection(std::exception_ptr e, QString *text);

class TZAQQuery : public TZAQDataSet {
public:
    explicit TZAQQuery(QObject *parent = nullptr);
    ~TZAQQuery() override;

    bool ConvertToANSI = true;
    unsigned CompressionOptions = 0; // TZAQCompressionOption bits
    unsigned EncryptionOptions = 0;  // TZAQEncryptionOption bits
    bool DontUseDefaultConnection = false;
    // The longest wait, in ms, for the server to take a request of this query
    // and to send each piece of its reply; 0: the connection's TimeOut. When
    // it runs out the connection closes, as at the connection's own time-out,
    // so a reply that comes later is never read.
    int ReplyTimeOut = 0;
    bool ParamCheck = true;
    TParams Params;
    bool QueueInsertFirst = false;   // stored only
    bool QueueAllowMultiple = false; // stored only
    TZAQProcessEvent OnProcess;

    QStringList SQL() const { return m_sql; }
    void SetSQL(const QStringList &lines);
    void SetSQL(const QString &text);

    // The master dataset whose fields give unbound parameters their values.
    TZAQDataSet *DataSource() const { return m_master; }
    void SetDataSource(TZAQDataSet *master);

    // The connection the query really uses.
    TZAQConnection *DODConnection() const;
    void SetDODConnection(TZAQConnection *c) { m_own = c; }

    TParam &ParamByName(const QString &name) { return Params.ParamByName(name); }
    void SetParams(const TParams &other) { Params.AssignValues(other); }
    // Runs a statement that returns no records (describe, then fetch).
    void ExecSQL();

    // The text of the last request as sent (after parameter substitution).
    const QString &WorkingText() const { return m_working; }

protected:
    void Execute(bool DescribeOnly, bool ValuesOnly) override;

private:
    void masterChanged();
    QStringList m_sql;
    QString m_working;
    QPointer<TZAQConnection> m_own;
    QPointer<TZAQDataSet> m_master;
    QMetaObject::Connection m_masterScroll, m_masterActive;
};

} // namespace xlink
