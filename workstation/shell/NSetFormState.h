#pragma once

// TfrmSetFormState "Настройка вида окна": fonts, row styles, grouping, row
// lines and the four number formats of a table window, with a preview. The
// window copies its look in, shows the dialog and applies the look on OK.

#include "workstation/shell/cell_style.h"

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace workstation {

class TreeGrid;
class TreeGridModel;

class TfrmSetFormState : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetFormState(QWidget *parent = nullptr);
    ~TfrmSetFormState() override;

    TreeGrid *ElTree;
    TreeGridModel *PreviewModel;
    QPushButton *PBHeaderFont;
    QPushButton *PBGroupFont;
    QPushButton *PBDataFont;
    QCheckBox *CBPriceFixed;
    QCheckBox *CBPriceTriad;
    QCheckBox *CBVolumeFixed;
    QCheckBox *CBVolumeTriad;
    QCheckBox *CBHorLine;
    QCheckBox *CBSectors;
    QPushButton *PBOk;
    QPushButton *BPCancel;

    // The group-row and the data-row style.
    CellStyle GroupStyle;
    CellStyle DataStyle;
    // The preview's header font and its colour.
    QColor HeaderColor;

    // The look mode of the window (the preview grid's Tag): 1 plain, 0 styles.
    void SetLookMode(int tag);

    void FormShow();
    void CBPriceFixedClick();
    void CBHorLineClick();
    void CBSectorsClick();
    void PBHeaderFontClick();
    void PBGroupFontClick();
    void PBDataFontClick();
    bool ChooseStyleFont(CellStyle &style);
    void UpdatePreview();

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace workstation
