/*
 * Shows the depositors' positions in one security. The form runs the depo-account procedure
 * through its own query, shows the result in a grid model bound to that query, and registers
 * itself in MarketForms so other windows can reach it. ShowFor closes the query, reopens it with
 * new parameters, relabels the four result columns and widens any column narrower than its table
 * width.
 */
#include "market/positions/cl_obes.h"

#include "link/sqlrelay/DODQuery.h"
#include "link/sqlrelay/zaq_table_model.h"
#include "market/positions/position_queries.h"

#include <QHeaderView>
#include <QTableView>

namespace market {

namespace {

struct DepoField {
    const char *name;
    const char *title;
    int width; // characters
    const char *format;
};

// The procedure's result columns, in order, with their titles and widths counted in characters of
// the digit '0'. ShowFor pairs entry c with grid column c, so this order must follow the
// statement's columns.
const DepoField kFields[] = {{"(expression)", "Депонент", 13, ""},
                             {"(expression)_1", "Входящие", 12, "#,##0.##"},
                             {"(expression)_2", "Текущие", 12, "#,##0.##"},
                             {"(expression)_3", "Плановые", 12, "#,##0.##"}};

} // namespace

Tcl_ob::Tcl_ob(workstation::UserSettings *settings, QWidget *parent)
    : TkwDbCustomForm(QStringLiteral("cl_ob"), settings, parent), Qu(std::make_unique<xlink::TZAQQuery>())
{
    Qu->SetSQL(kDepoAccSql);
    m_model = new xlink::ZAQTableModel(Qu.get(), this);
    DBGrid->setModel(m_model);
    resize(480, 260);
    MarketForms.cl_ob = this;
}

Tcl_ob::~Tcl_ob() { FormDestroy(); }

void Tcl_ob::FormDestroy()
{
    // Clearing only when the registry still points here leaves a newer instance's registration
    // intact.
    if (MarketForms.cl_ob == this)
        MarketForms.cl_ob = nullptr;
}

void Tcl_ob::ShowFor(std::int32_t tId, std::int32_t issueId, std::int32_t tCl, const QString &code)
{
    // The query is closed first so its parameters can change, and it is opened again after the
    // caption is set.
    Qu->Close();
    Qu->ParamByName(QStringLiteral("t_id")).SetAsInteger(tId);
    Qu->ParamByName(QStringLiteral("f_id")).SetAsInteger(issueId);
    Qu->ParamByName(QStringLiteral("t_cl")).SetAsInteger(tCl);
    setWindowTitle(code + QStringLiteral(" - Позиции депонентов "));
    Qu->Open();
    for (const DepoField &f : kFields)
        if (xlink::TField *field = Qu->FindField(QString::fromLatin1(f.name))) {
            field->DisplayLabel = QString::fromUtf8(f.title);
            field->DisplayFormat = QString::fromLatin1(f.format);
        }
    // Widths are measured in characters of the digit '0'. A 12-character field with an 8-pixel
    // digit needs 96 pixels, so a narrower section becomes 104 (8 pixels of margin). Sections that
    // are already wider keep their size.
    const int charWidth = DBGrid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < m_model->columnCount() && c < 4; ++c)
        if (DBGrid->horizontalHeader()->sectionSize(c) < kFields[c].width * charWidth)
            DBGrid->horizontalHeader()->resizeSection(c, kFields[c].width * charWidth + 8);
    // Tells the view the header texts changed, because the labels were set on the fields after the
    // query opened.
    m_model->headerDataChanged(Qt::Horizontal, 0, std::max(0, m_model->columnCount() - 1));
}

} // namespace market
