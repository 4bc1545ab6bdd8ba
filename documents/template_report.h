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
}

namespace documents {

// The report-pack components: the connection every template query without a
// database of its own uses, and the relay ports a template database may name.
struct DODComponents {
    xlink::TZAQConnection *DefaultDatabase = nullptr;
    QList<int> RelayPorts; // the local relays of our crypto gate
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

    // The first dialog page as a widget (window thread); null without a page.
    QWidget *BuildDialogPage(QWidget *parent);
    QWidget *DialogPage() const { return m_page; }
    // Page controls from the variables, and back (window thread).
    void LoadDialogControls();
    void StoreDialogControls();
    // 1 run, 2 cancel, 0 not answered.
    std::atomic<int> ModalResult{0};

    // Hooks of a preparation: the dialog hook answers the page (it must set
    // ModalResult); the user function hears "BEFOREOPENQUERY",
    // "AFTEROPENQUERY" and "DIALOGPAGEHIDE".
    std::function<void(TemplateReport &)> OnDialogShow;
    std::function<void(const QString &)> OnUserFunction;
    DODComponents Components;

    // Runs the dialog, the statements after it and the queries, and lays the
    // rows out. False when not loaded, cancelled or a query fails (LastError).
    bool PrepareReport();
    QString LastError() const;
    const reportengine::Document &Prepared() const { return m_doc; }
    const reportengine::TableSource &DataSet() const { return m_data; }
    int PreparedPageCount() const { return int(m_doc.Pages.size()); }

    // The engine form of the template's bands for the current variables.
    reportengine::ReportForm BuildForm() const;
    // Opens one of the template's queries into a table (report thread).
    platform::Result<reportengine::TableSource> OpenQuery(const QString &name);
    // Runs one of the template's queries without a result set (ExecSQL).
    platform::Status ExecQuery(const QString &name);
    // The text of a variable as the bands print it.
    QString VariableText(const QString &name) const;

private:
    xlink::TZAQConnection *connectionFor(const TemplateQuery &q, std::unique_ptr<xlink::TZAQConnection> &own,
                                         QString *why) const;

    ReportTemplate m_tpl;
    QString m_file;
    bool m_loaded = false;
    mutable std::mutex m_varLock;
    QVector<TemplateVariable> m_vars;
    QPointer<QWidget> m_page;
    reportengine::Document m_doc;
    reportengine::TableSource m_data;
    mutable std::mutex m_errLock;
    QString m_error;
};

// A value for a query parameter: a text variable without its quotes.
QVariant ParameterValue(const TemplateVariable &v);

} // namespace documents
