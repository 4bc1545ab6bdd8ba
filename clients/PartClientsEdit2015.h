#pragma once

// TPartClientsEditForm2015: the client card of the register by market, a thin
// widget binding over CardModel. Every user action goes to the model's rule
// and the widgets are then brought up to the model's state.

#include "clients/client_card_model.h"

#include <optional>

#include <QDialog>
#include <QHash>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

namespace clients {

class TPartClientsEditForm2015 : public QDialog {
    Q_OBJECT
public:
    explicit TPartClientsEditForm2015(QWidget *parent = nullptr);

    CardModel Model;
    QHash<QString, QWidget *> Inputs; // by the model's input names
    QCheckBox *NaturalPersonCB = nullptr;
    QCheckBox *LegalPersonCB = nullptr;
    QDateTimeEdit *ElDT_Aggr = nullptr;
    QLabel *Label_ResAdd = nullptr;
    QPushButton *BitBtn1 = nullptr;   // OK
    QPushButton *BitBtnDel = nullptr; // "Удалить", closes with Abort
    QPushButton *CancelBtn = nullptr;

    static constexpr int Abort = 3;

    // Puts the model's state into the widgets.
    void Refresh();
    // The field the card opens on, at every showing: the basis for a
    // removal, "Тип документа" for a change, the trade code otherwise.
    QWidget *OpeningField() const;
    void done(int r) override;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *build(const CardModel::Input &in, QWidget *parent);
    // Sizes the card to its contents, within the screen's free area.
    void fitScreen();
    // The basis date checked: true when it lay after now, was told in the
    // box and set back to now.
    bool basisDateRefused();
    // The editing of the basis date ended (ElDT_AggrExit).
    void ElDT_AggrExit();
    // The basis date the picker shows: none when it shows its blank.
    QDateTime shownBasisDate() const;

    // Why the picker lost the keyboard, while its editing ends: none for an
    // Enter in it.
    std::optional<Qt::FocusReason> m_basisLeft;
};

} // namespace clients
