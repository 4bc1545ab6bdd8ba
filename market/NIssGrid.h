#pragma once

// TfrmIssue "Инструменты": the exchange's instrument list under its group
// rows, merged by group and code and never shrunk; a double click on an
// instrument shows its placements in TVl_em "Объем эмиссии".

#include "workstation/shell/kwCustomForm.h"

#include <QHash>
#include <QPair>

namespace market {

class TVl_em;

class TfrmIssue : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TfrmIssue(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmIssue() override;

    static const QString Sql; // "execute procedure v8_IssueList();"

    void FormCreate() override;
    void RefreshData() override;
    void ElTreeDblClick();
    // The volumes window while it exists.
    TVl_em *Volumes() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    workstation::GridRow *groupRow(std::int32_t key, const QString &title);
    workstation::GridRow *issueRow(workstation::GridRow *group, const QString &code);

    QHash<std::int32_t, workstation::GridRow *> m_groups;
    QHash<QPair<std::int32_t, QString>, workstation::GridRow *> m_issues;
    bool m_shown = false;
};

class TVl_em : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TVl_em(workstation::UserSettings *settings, QWidget *parent = nullptr);

    static const QString Sql;    // "select *   from vol_issues where isin_id = :is"
    std::int32_t IssueParam = 0; // the parameter "is"

    void RefreshData() override;
};

} // namespace market
