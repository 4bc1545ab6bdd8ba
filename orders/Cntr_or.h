#pragma once

// TContr_ord "Контроль заявки": the two switches of order entry and the list
// of the trader's own limits, with their edits and their DBF export and
// import. Limit edits are written to the limits file at once.

#include "orders/price_limits.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QTreeWidget;

namespace platform {
class RadioGroup;
}

namespace orders {

using platform::RadioGroup;

class TContr_ord : public QDialog {
    Q_OBJECT
public:
    TContr_ord(PriceLimitFile &file, workstation::TIssueBuf &issues, QWidget *parent = nullptr);

    // The switches as the window opens and, after OK, as the trader left them.
    bool ConfirmActions = true;
    bool LimitControl = false;
    void SetSwitches(bool confirmActions, bool limitControl);

    // The file dialogs (tests replace them): an empty path when cancelled.
    std::function<QString(bool save)> ChooseFile;
    // The limits dialog shown modally (tests replace it): true on OK with the values.
    std::function<bool(int32_t &issueId, QString &min, QString &max, QString &vol, bool fixedIssue)> EditLimit;

    RadioGroup *RGr, *RGc;
    QTreeWidget *ElTree;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *BitBtn1, *BitBtn2;

    // Refills the list from the file; the row of that instrument (else of the
    // instrument marked before) is current and selected.
    void LoadLimits();
    void LoadLimits(int32_t selectId);
    void Button1Click(); // add
    void Button3Click(); // change
    void Button2Click(); // delete
    void Button4Click(); // clear
    void Button5Click(); // export
    void Button6Click(); // import
    void BitBtn1Click(); // OK

private:
    void editRow(bool change);
    void showError(const platform::Status &st);

    PriceLimitFile &m_file;
    workstation::TIssueBuf &m_issues;
    std::vector<OwnLimitRow> m_rows;
};

} // namespace orders
