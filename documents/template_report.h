#pragma once

// The report that Report runs (frxReport): a loaded template with its
// variables, its dialog page as widgets, its queries on the SQL relay and the
// prepared document of the banded engine. Loading and preparing run on the
// report thread; the page's widgets live on the window thread. The variables
// are shared by both and guarded by one lock.

#include "documents/report_template.h"
#include "platform/report/report_engine.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace xlink {
class TZAQConnection;
class TZAQQuery;
} // namespace xlink

namespace documents {

// The report-pack components: the connection every template query without a
// database of its own uses.
struct DODComponents {
    xlink::TZAQConnection *DefaultDatabase = nullptr;
    static QString Description() { return QStringLiteral("DOD"); }
};

class TemplateReport {
public:
    TemplateReport() = default;
    TemplateReport(const TemplateReport &) = delete;
    TemplateReport &operator=(const TemplateReport &) = delete;

    // Loads the template file; false (and an empty report) when it does not load.
    bool LoadFromFile(const QString &path);
    void Clear();
    bool Loaded() const { return m_loaded; }
    QString FileName() const { return m_file; }
    const ReportTemplate &Template() const { return m_tpl; }

    // Variables: only those the template declares can be set.
    bool HasVariable(const QString &name) const;
    QVariant Variable(const QString &name) const;
    bool SetVariable(const QString &name, const QVariant &value);
    QVector<TemplateVariable> Variables() const;
    void ReplaceVariables(const QVector<TemplateVariable> &saved);

    // The first dialog page as a widget (window thread); null without a
    // page. The widgets of every earlier page go.
    QWidget *BuildDialogPage(QWidget *parent);
    // Another dialog page as a widget (window thread); null without it.
    QWidget *BuildDialogPage(int index, QWidget *parent);
    QWidget *DialogPage(int index = 0) const { return m_pages.value(index); }
    int DialogPageCount() const { return int(m_tpl.Pages.size()); }
    // Page controls from the variables, and back, on every built page (window thread).
    void LoadDialogControls();
    void StoreDialogControls();
    // 1 run, 2 cancel, 0 not answered.
    std::atomic<int> ModalResult{0};

    // Hooks of a preparation: the dialog hook answers each dialog page in
    // turn (it must set ModalResult); the user function hears
    // "BEFOREOPENQUERY", "AFTEROPENQUERY" and "DIALOGPAGEHIDE".
    std::function<void(TemplateReport &, int page)> OnDialogShow;
    std::function<void(const QString &)> OnUserFunction;
    DODComponents Components;

    // Runs the dialog, the statements after it and the queries, and lays the
    // rows out. False when not loaded, cancelled or a query fails (LastError).
    bool PrepareReport();
    QString LastError() const;
    // The last preparation ended because its page was not answered with OK.
    bool Cancelled() const { return m_cancelled; }
    const reportengine::Document &Prepared() const { return m_doc; }
    const reportengine::TableSource &DataSet() const { return m_data; }
    int PreparedPageCount() const { return int(m_doc.Pages.size()); }

    // The engine form of the template's bands for the current variables.
    reportengine::ReportForm BuildForm() const;
    // Lays the prepared rows out again on pages of that orientation and
    // margins (the preview's page setup); kept until the template is loaded again.
    void Relayout(QPageLayout::Orientation orientation, const QMarginsF &marginsMm);
    // Opens one of the template's queries into a table (report thread).
    platform::Result<reportengine::TableSource> OpenQuery(const QString &name);
    // Runs one of the template's queries without a result set (ExecSQL).
    platform::Status ExecQuery(const QString &name);
    // The text of a variable as the bands print it.
    QString VariableText(const QString &name) const;

private:
    static void orderTabsByPlace(QWidget *page);
    QString withVariables(const QString &text) const;
    QString templateName() const;
    platform::Result<xlink::TZAQConnection *> connectionFor(const TemplateQuery &q) const;
    platform::Status bindParameters(const TemplateQuery &tq, xlink::TZAQQuery &q) const;

    ReportTemplate m_tpl;
    QString m_file;
    bool m_loaded = false;
    mutable std::mutex m_varLock;
    QVector<TemplateVariable> m_vars;
    QVector<QPointer<QWidget>> m_pages;
    reportengine::Document m_doc;
    reportengine::TableSource m_data;
    mutable std::mutex m_errLock;
    QString m_error;
    std::atomic<bool> m_cancelled{false};
    std::optional<std::pair<QPageLayout::Orientation, QMarginsF>> m_pageSetup;
};

// A value for a query parameter: a text variable without its quotes.
QVariant ParameterValue(const TemplateVariable &v);

} // namespace documents
