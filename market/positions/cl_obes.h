#pragma once

// Tcl_ob: the positions of the participant's depositors in one security, a
// data grid over "v7_get_depo_acc" whose column layout is kept with the
// user's settings.

#include "market/market_forms.h"
#include "workstation/shell/kwCustomForm.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace xlink {
class TZAQQuery;
class ZAQTableModel;
} // namespace xlink

namespace market {

class Tcl_ob : public workstation::TkwDbCustomForm {
    Q_OBJECT
public:
    explicit Tcl_ob(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~Tcl_ob() override;

    std::unique_ptr<xlink::TZAQQuery> Qu;

    // Reads the depositors of the security: t_id, f_id, t_cl as the caller
    // chose them; caption is the security row's text.
    void ShowFor(std::int32_t tId, std::int32_t issueId, std::int32_t tCl, const QString &code);
    void FormDestroy();

private:
    xlink::ZAQTableModel *m_model;
};

} // namespace market
