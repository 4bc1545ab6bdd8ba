/*
 * Runs a loaded report template from its dialog to a laid-out document. LoadFromFile copies the
 * template's declared variables into a working list. Both threads read and write that list by
 * name, case-insensitively, under m_varLock. Dialog pages become widgets, and each control's
 * "variable" property ties it to one variable. PrepareReport walks the pages through OnDialogShow,
 * checks and runs the template's statements, then opens its dataset into m_data. BuildForm turns
 * the bands into engine items, and Relayout lays the kept rows out again with a page setup of the
 * caller's. Errors land in m_error under m_errLock.
 */
#include "documents/template_report.h"

#include "documents/DStr_Utils.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>

namespace documents {

namespace {

// Codes of the errors this file returns: ErrQuery for a missing query or a parameter without a
// variable, ErrDatabase for a query without a usable connection.
constexpr int ErrQuery = -7311;
constexpr int ErrDatabase = -7312;

// The text a band prints for a variable. Dates print day first, text loses its quotes, integers
// print plain and floats get exactly two decimals, so 1234.5 gives "1234.50". A type outside the
// four gives an empty string.
QString displayText(const TemplateVariable &v)
{
    switch (v.Type) {
    case VarType::Date: return v.Value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case VarType::Text: return Dequote(v.Value.toString());
    case VarType::Integer: return QString::number(v.Value.toInt());
    case VarType::Float: return QString::number(v.Value.toDouble(), 'f', 2);
    }
    return {};
}

// A number of a band through its template's mask, as the printed forms write
// numbers: a point before the decimals and a blank between thousands.
QString formatNumber(const QString &mask, double v)
{
    // Starts from the platform's settings, so everything but the two separators follows them.
    platform::FormatSettings fs = platform::formatSettings();
    fs.decimalSeparator = QLatin1Char('.');
    fs.thousandSeparator = QLatin1Char(' ');
    return platform::formatFloat(mask, v, fs);
}

// Converts a value to a variable's declared type before it is stored, so SetVariable keeps each
// variable's type whatever the caller passes. A date-time keeps only its date part.
QVariant typed(VarType type, const QVariant &v)
{
    switch (type) {
    case VarType::Integer: return v.toInt();
    case VarType::Float: return v.toDouble();
    case VarType::Date:
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date();
        return v.toDate();
    case VarType::Text: return v.toString();
    }
    return v;
}

} // namespace

// StoreDialogControls keeps text variables in quotes, so a query gets the bare text here; other
// types pass as stored.
QVariant ParameterValue(const TemplateVariable &v)
{
    if (v.Type == VarType::Text)
        return Dequote(v.Value.toString());
    return v.Value;
}

bool TemplateReport::LoadFromFile(const QString &path)
{
    // Clear comes first, so a failed load leaves an empty report with only m_file and the error
    // set.
    Clear();
    m_file = path;
    auto t = LoadTemplateFile(path);
    if (!t) {
        // The error is written under its lock because LastError may be read from the other thread.
        std::lock_guard lock(m_errLock);
        m_error = t.error().text;
        return false;
    }
    // m_vars is a working copy: setting variables changes it and leaves m_tpl.Variables as loaded.
    m_tpl = t.value();
    {
        std::lock_guard lock(m_varLock);
        m_vars = m_tpl.Variables;
    }
    m_loaded = true;
    return true;
}

void TemplateReport::Clear()
{
    // Resets every piece of report state, including the page setup that Relayout keeps, so the
    // next load starts from the template's own orientation and margins.
    m_tpl = ReportTemplate{};
    m_loaded = false;
    m_file.clear();
    {
        std::lock_guard lock(m_varLock);
        m_vars.clear();
    }
    m_doc = reportengine::Document{};
    m_data = reportengine::TableSource{};
    ModalResult = 0;
    m_pageSetup.reset();
    std::lock_guard lock(m_errLock);
    m_error.clear();
}

void TemplateReport::Relayout(QPageLayout::Orientation orientation, const QMarginsF &marginsMm)
{
    // The setup is kept even without rows, so a later BuildForm uses it. The document is laid out
    // again only when a preparation left rows, since a report without data has no pages.
    m_pageSetup = std::make_pair(orientation, marginsMm);
    if (m_data.RowCount() > 0)
        m_doc = reportengine::Prepare(BuildForm(), m_data);
}

bool TemplateReport::HasVariable(const QString &name) const
{
    // A linear, case-insensitive search. The first variable of a name wins here and in Variable,
    // SetVariable and VariableText alike.
    std::lock_guard lock(m_varLock);
    for (const TemplateVariable &v : m_vars)
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QVariant TemplateReport::Variable(const QString &name) const
{
    std::lock_guard lock(m_varLock);
    for (const TemplateVariable &v : m_vars)
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
            return v.Value;
    // An unknown name gives an invalid QVariant; HasVariable tells that apart from a declared
    // variable.
    return {};
}

bool TemplateReport::SetVariable(const QString &name, const QVariant &value)
{
    std::lock_guard lock(m_varLock);
    for (TemplateVariable &v : m_vars)
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0) {
            // Only declared variables can be set; an unknown name returns false and nothing is
            // added.
            v.Value = typed(v.Type, value);
            return true;
        }
    return false;
}

QVector<TemplateVariable> TemplateReport::Variables() const
{
    std::lock_guard lock(m_varLock);
    // Returns a copy taken under the lock, so a caller such as bindParameters can walk it without
    // holding m_varLock.
    return m_vars;
}

void TemplateReport::ReplaceVariables(const QVector<TemplateVariable> &saved)
{
    std::lock_guard lock(m_varLock);
    // Takes the saved list as it stands; these values do not pass through typed.
    m_vars = saved;
}

QString TemplateReport::VariableText(const QString &name) const
{
    std::lock_guard lock(m_varLock);
    for (const TemplateVariable &v : m_vars)
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
            return displayText(v);
    return {};
}

QWidget *TemplateReport::BuildDialogPage(QWidget *parent)
{
    // QPointer reads null for a page its parent already destroyed, and deleting null does nothing,
    // so every earlier page goes exactly once before the first is built afresh.
    for (const QPointer<QWidget> &page : std::as_const(m_pages))
        delete page.data();
    m_pages.clear();
    return BuildDialogPage(0, parent);
}

QWidget *TemplateReport::BuildDialogPage(int index, QWidget *parent)
{
    // Needs a loaded template and an index inside its pages; otherwise it returns null and changes
    // nothing.
    if (!m_loaded || index < 0 || index >= m_tpl.Pages.size())
        return nullptr;
    // m_pages grows on demand so pages can be built in any order. Rebuilding an index deletes its
    // old widget first.
    if (m_pages.size() <= index)
        m_pages.resize(index + 1);
    delete m_pages[index].data();
    const documents::DialogPage &p = m_tpl.Pages[index];
    auto *page = new QWidget(parent);
    // A nameless page gets a one-based name, so index 0 becomes "DialogPage1".
    page->setObjectName(p.Name.isEmpty() ? QStringLiteral("DialogPage%1").arg(index + 1) : p.Name);
    page->resize(p.Width, p.Height);
    page->setMinimumHeight(p.Height);
    for (const DialogControl &c : p.Controls) {
        QWidget *w = nullptr;
        // Kinds match exactly and case-sensitively; an unknown kind makes no widget and its
        // control is skipped.
        if (c.Kind == QLatin1String("label"))
            w = new QLabel(c.Caption, page);
        else if (c.Kind == QLatin1String("edit"))
            w = new QLineEdit(page);
        else if (c.Kind == QLatin1String("date")) {
            auto *d = new QDateEdit(page);
            d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
            d->setCalendarPopup(true);
            w = d;
        } else if (c.Kind == QLatin1String("combo")) {
            auto *b = new QComboBox(page);
            b->addItems(c.Items);
            w = b;
        } else if (c.Kind == QLatin1String("check"))
            w = new QCheckBox(c.Caption, page);
        if (!w)
            continue;
        w->setObjectName(c.Name);
        // LoadDialogControls and StoreDialogControls find a control's variable through this
        // property.
        w->setProperty("variable", c.Variable);
        w->setGeometry(c.Geometry);
    }
    // Tab order is set once all controls exist. Then the controls of every built page, this one
    // included, are filled from the variables.
    orderTabsByPlace(page);
    m_pages[index] = page;
    LoadDialogControls();
    return page;
}

// Tab walks a page's fields as the page shows them, row by row from the top
// and left to right in a row, whatever the template's order of controls: a
// field whose top lies above the middle of the row's first field belongs to
// that row.
void TemplateReport::orderTabsByPlace(QWidget *page)
{
    // Only direct children that take Tab focus count, so labels are left out.
    QList<QWidget *> fields;
    for (QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->focusPolicy() & Qt::TabFocus)
            fields << w;
    // The stable sort keeps template order for fields at the same top.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const QWidget *a, const QWidget *b) { return a->geometry().top() < b->geometry().top(); });
    QList<QWidget *> ordered;
    for (qsizetype first = 0; first < fields.size();) {
        // Example: tops 10 (height 20), 18 and 40. The first field's centre is (10+29)/2 = 19, so
        // 18 joins its row and 40 starts the next one.
        const int rowMiddle = fields[first]->geometry().center().y();
        qsizetype end = first + 1;
        while (end < fields.size() && fields[end]->geometry().top() <= rowMiddle)
            ++end;
        QList<QWidget *> row = fields.mid(first, end - first);
        std::stable_sort(row.begin(), row.end(),
                         [](const QWidget *a, const QWidget *b) { return a->geometry().left() < b->geometry().left(); });
        ordered += row;
        first = end;
    }
    // Chains each field to the next; the last is not linked back to the first.
    for (qsizetype i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
}

// Every control of every built page.
static QList<QWidget *> pageControls(const QVector<QPointer<QWidget>> &pages)
{
    // findChildren searches recursively here, so controls nested deeper in a page count too; pages
    // already destroyed are skipped.
    QList<QWidget *> all;
    for (const QPointer<QWidget> &page : pages)
        if (page)
            all += page->findChildren<QWidget *>();
    return all;
}

void TemplateReport::LoadDialogControls()
{
    for (QWidget *w : pageControls(m_pages)) {
        const QString var = w->property("variable").toString();
        // A control without a variable, or with one the template does not declare, keeps what it
        // shows.
        if (var.isEmpty() || !HasVariable(var))
            continue;
        const QVariant v = Variable(var);
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setText(Dequote(v.toString()));
        else if (auto *d = qobject_cast<QDateEdit *>(w))
            d->setDate(v.toDate().isValid() ? v.toDate() : QDate::currentDate());
        else if (auto *b = qobject_cast<QComboBox *>(w))
            b->setCurrentIndex(std::max(0, b->findText(Dequote(v.toString()))));
        else if (auto *c = qobject_cast<QCheckBox *>(w))
            c->setChecked(v.toInt() != 0);
    }
}

void TemplateReport::StoreDialogControls()
{
    for (QWidget *w : pageControls(m_pages)) {
        const QString var = w->property("variable").toString();
        // No HasVariable check is needed here, because SetVariable refuses names the template does
        // not declare.
        if (var.isEmpty())
            continue;
        // a text variable keeps its value in single quotes, as the template declares it
        const auto text = [&](const QString &t) {
            // The quoting follows the type declared in m_tpl, not the working copy.
            const TemplateVariable *v = m_tpl.Variable(var);
            return v && v->Type == VarType::Text ? Enquote(t) : t;
        };
        if (auto *e = qobject_cast<QLineEdit *>(w))
            SetVariable(var, text(e->text()));
        else if (auto *d = qobject_cast<QDateEdit *>(w))
            SetVariable(var, d->date());
        else if (auto *b = qobject_cast<QComboBox *>(w))
            SetVariable(var, text(b->currentText()));
        else if (auto *c = qobject_cast<QCheckBox *>(w))
            SetVariable(var, c->isChecked() ? 1 : 0);
    }
}

QString TemplateReport::LastError() const
{
    std::lock_guard lock(m_errLock);
    return m_error;
}

QString TemplateReport::templateName() const
{
    // The file name without its folder, as error messages show it.
    return QFileInfo(m_file).fileName();
}

// A query without a database of its own runs on the components' default
// connection. A database of the template's own would need a session of its
// own at the exchange, opened and identified through the crypto gate, which
// lends each of its relays to one connection only: such a query stops the run.
platform::Result<xlink::TZAQConnection *> TemplateReport::connectionFor(const TemplateQuery &q) const
{
    // The query's own database is checked first, so such a query fails even when a default
    // connection exists.
    if (!q.Database.isEmpty())
        return platform::Error{ErrDatabase, QStringLiteral("Шаблон отчета %1: запрос %2 работает через свою базу %3, "
                                                           "а свои соединения шаблонов программа не открывает")
                                                .arg(templateName(), q.Name, q.Database)};
    if (!Components.DefaultDatabase)
        return platform::Error{ErrDatabase, QStringLiteral("Нет соединения для запроса %1").arg(q.Name)};
    return Components.DefaultDatabase;
}

// Every parameter of a query takes the value of the variable of its name, by
// the variable's type; a parameter without a variable stops the run.
platform::Status TemplateReport::bindParameters(const TemplateQuery &tq, xlink::TZAQQuery &q) const
{
    // Works on a copy of the variables, so m_varLock is not held while parameters are set.
    const QVector<TemplateVariable> vars = Variables();
    // Every caller sets the query's SQL before this call; the loop walks the query's parameter
    // list.
    for (int i = 0; i < q.Params.Count(); ++i) {
        xlink::TParam &p = q.Params.Items(i);
        const auto v = std::find_if(vars.begin(), vars.end(), [&](const TemplateVariable &x) {
            return x.Name.compare(p.Name, Qt::CaseInsensitive) == 0;
        });
        if (v == vars.end())
            return platform::Error{ErrQuery, QStringLiteral("Шаблон отчета %1: нет переменной для параметра %2 запроса %3")
                                                 .arg(templateName(), p.Name, tq.Name)};
        // Text variables lose their quotes here before they are bound.
        const QVariant value = ParameterValue(*v);
        switch (v->Type) {
        case VarType::Integer: p.SetAsInteger(value.toInt()); break;
        case VarType::Float: p.SetAsFloat(value.toDouble()); break;
        case VarType::Date: p.SetAsDate(value.toDate()); break;
        case VarType::Text: p.SetAsString(value.toString()); break;
        }
    }
    return {};
}

platform::Result<reportengine::TableSource> TemplateReport::OpenQuery(const QString &name)
{
    // Before anything is sent, an unknown name, a refused connection or a parameter without a
    // variable returns an error.
    const TemplateQuery *tq = m_tpl.Query(name);
    if (!tq)
        return platform::Error{ErrQuery, QStringLiteral("Нет набора данных %1").arg(name)};
    auto conn = connectionFor(*tq);
    if (!conn)
        return conn.error();
    reportengine::TableSource table;
    {
        xlink::TZAQQuery q;
        // The query is tied to the connection connectionFor chose and does not fall back to a
        // default one.
        q.DontUseDefaultConnection = true;
        q.SetDODConnection(conn.value());
        q.SetSQL(tq->Sql.trimmed());
        if (auto st = bindParameters(*tq, q); !st)
            return st.error();
        q.Open();
        // Columns take the field names in result order, and each row holds field c at index c.
        for (int c = 0; c < q.FieldCount(); ++c)
            table.Columns << q.Field(c)->FieldName;
        table.Rows.reserve(q.RecordCount());
        for (q.First(); !q.Eof(); q.Next()) {
            QVector<QVariant> row(q.FieldCount());
            for (int c = 0; c < q.FieldCount(); ++c)
                row[c] = q.Field(c)->Value();
            table.Rows << std::move(row);
        }
        q.Close();
    }
    return table;
}

// Same lookup, connection and binding as OpenQuery, but it runs the statement with ExecSQL and
// reads no rows.
platform::Status TemplateReport::ExecQuery(const QString &name)
{
    const TemplateQuery *tq = m_tpl.Query(name);
    if (!tq)
        return platform::Error{ErrQuery, QStringLiteral("Нет запроса %1").arg(name)};
    auto conn = connectionFor(*tq);
    if (!conn)
        return conn.error();
    xlink::TZAQQuery q;
    q.DontUseDefaultConnection = true;
    q.SetDODConnection(conn.value());
    q.SetSQL(tq->Sql.trimmed());
    if (auto st = bindParameters(*tq, q); !st)
        return st.error();
    q.ExecSQL();
    return {};
}

// Variables are put in once, when the form is made: one pass over the text,
// a value is never searched again, and the result is cut at the longest text
// a template may carry.
QString TemplateReport::withVariables(const QString &text) const
{
    // A reference is a name in square brackets that starts with a letter or underscore. With an
    // integer variable Sum of 5, "Total [Sum] [x-y]" becomes "Total 5 [x-y]": "[x-y]" does not
    // match.
    static const QRegularExpression varRef(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = varRef.globalMatch(text);
    // Matching stops once the output reaches the limit; the rest is appended and then cut by
    // truncate.
    while (it.hasNext() && out.size() < template_limits::TextChars) {
        const auto m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        // An undeclared name keeps its brackets, so the text prints it as written.
        out += HasVariable(m.captured(1)) ? VariableText(m.captured(1)) : m.captured(0);
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    out.truncate(template_limits::TextChars);
    return out;
}

reportengine::ReportForm TemplateReport::BuildForm() const
{
    using namespace reportengine;
    ReportForm form;
    form.Title = m_tpl.Title;
    form.Orientation = m_tpl.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    // A page setup from Relayout overrides the template's orientation and also gives the margins.
    if (m_pageSetup) {
        form.Orientation = m_pageSetup->first;
        form.Margins = m_pageSetup->second;
    }
    for (const TemplateBand &tb : m_tpl.Bands) {
        Band &b = form.AddBand(tb.Kind, tb.Name, tb.Height);
        if (!tb.GroupColumn.isEmpty()) {
            const QString col = tb.GroupColumn;
            // The band's group key is that column's text in the current row.
            b.GroupKey = [col](const Context &c) { return c.Text(col); };
        }
        for (const TemplateItem &ti : tb.Items) {
            Item item;
            // A field without a format prints the column as the engine gives it. With a format,
            // values that read as numbers go through the mask, and anything else prints as text.
            if (ti.Kind == QLatin1String("field") && ti.Format.isEmpty()) {
                item = ReportForm::Field(ti.Name, ti.Rect, ti.Column);
            } else if (ti.Kind == QLatin1String("field")) {
                const QString col = ti.Column, mask = ti.Format;
                item = ReportForm::Calc(ti.Name, ti.Rect, [col, mask](const Context &c) {
                    const QVariant v = c.Field(col);
                    bool number = false;
                    const double d = v.toDouble(&number);
                    return number ? formatNumber(mask, d) : v.toString();
                });
            } else if (ti.Kind == QLatin1String("sum")) {
                const QString col = ti.Column, mask = ti.Format;
                // A sum in a group footer totals the current group and elsewhere the whole
                // dataset; without a mask it prints two decimals.
                const bool group = tb.Kind == BandKind::GroupFooter;
                item = ReportForm::Calc(ti.Name, ti.Rect, [col, group, mask](const Context &c) {
                    const double sum = group ? c.GroupSum(col) : c.TotalSum(col);
                    return mask.isEmpty() ? QString::number(sum, 'f', 2) : formatNumber(mask, sum);
                });
            } else {
                // Variables go into static text now, so a variable set later changes it only when
                // the form is built again.
                item = ReportForm::Text(ti.Name, ti.Rect, withVariables(ti.Text));
            }
            item.Bold = ti.Bold;
            item.FontSize = ti.FontSize;
            item.Align = ti.Align;
            b.Items << item;
        }
    }
    return form;
}

bool TemplateReport::PrepareReport()
{
    // The previous document and rows are dropped first, so a failed preparation leaves none.
    m_doc = reportengine::Document{};
    m_data = reportengine::TableSource{};
    m_cancelled = false;
    const auto fail = [this](const QString &why) {
        std::lock_guard lock(m_errLock);
        m_error = why;
        return false;
    };
    if (!m_loaded)
        return fail(LastError().isEmpty() ? QStringLiteral("Шаблон не загружен") : LastError());
    // every dialog page in turn, each answered on its own
    for (int page = 0; page < m_tpl.Pages.size(); ++page) {
        // Reset before each page, so a hook that sets nothing counts as not answered. Without a
        // hook, every page counts as OK.
        ModalResult = 0;
        if (OnDialogShow)
            OnDialogShow(*this, page);
        else
            ModalResult = 1;
        if (ModalResult != 1) {
            m_cancelled = true;
            return fail(QStringLiteral("Отменено"));
        }
        if (OnUserFunction)
            OnUserFunction(QStringLiteral("DIALOGPAGEHIDE"));
    }
    // nothing is sent when one of the queries cannot run: its connection and
    // every parameter's variable are checked first
    QStringList toRun = m_tpl.ExecAfterDialog;
    if (m_tpl.Query(m_tpl.DataSet))
        toRun << m_tpl.DataSet;
    // This pass only binds each query to check its parameters; none of these queries is opened or
    // run.
    for (const QString &name : toRun) {
        const TemplateQuery &tq = *m_tpl.Query(name);
        if (auto conn = connectionFor(tq); !conn)
            return fail(conn.error().text);
        xlink::TZAQQuery q;
        q.DontUseDefaultConnection = true;
        q.SetSQL(tq.Sql.trimmed());
        if (auto st = bindParameters(tq, q); !st)
            return fail(st.error().text);
    }
    // Statements run in the template's order. The first failure stops the run, and the statements
    // before it stay run.
    for (const QString &q : m_tpl.ExecAfterDialog)
        if (auto st = ExecQuery(q); !st)
            return fail(st.error().text);
    if (OnUserFunction)
        OnUserFunction(QStringLiteral("BEFOREOPENQUERY"));
    // a template without its dataset prints its fixed bands only
    auto data = m_tpl.Query(m_tpl.DataSet) ? OpenQuery(m_tpl.DataSet)
                                           : platform::Result<reportengine::TableSource>(reportengine::TableSource{});
    if (OnUserFunction)
        OnUserFunction(QStringLiteral("AFTEROPENQUERY"));
    if (!data)
        return fail(data.error().text);
    m_data = std::move(data.value());
    const reportengine::ReportForm form = BuildForm();
    // An empty dataset still keeps m_data, and the document gets only the title.
    if (m_data.RowCount() == 0) {
        m_doc.Title = form.Title; // a report without data prints no page
        return true;
    }
    m_doc = reportengine::Prepare(form, m_data);
    return true;
}

} // namespace documents
