#pragma once

// TGateListFrm: the connection-point dialog shown first at start-up. The gates
// come from [Hosts] Gate00..Gate03 of <base name>.ini; the chosen one is then
// swapped into Gate00.

#include "platform/result.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace workstation {

class TGateListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TGateListFrm(QWidget *parent = nullptr);

    QComboBox *cmGateList = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCANCEL = nullptr;

    void SetBaseName(const QString &name) { m_baseName = name; }
    // The folder of the settings file (default: the working folder).
    void SetFolder(const QString &folder) { m_folder = folder; }
    QString IniFileName() const;

    bool FillGateList(QComboBox *combo, QString &last);
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_baseName;
    QString m_folder;
    bool m_filled = false;
};

// Puts the chosen gate first: when one of Gate01..Gate03 holds the chosen text,
// Gate00 takes the chosen text and that key the former Gate00. A text equal to
// Gate00 or to no key changes nothing (the file is not written).
// True for an entry that marks an unused gate ("-").
bool IsUnusedGate(const QString &entry);
platform::Status SwapChosenGate(const QString &iniFileName, const QString &chosen);

} // namespace workstation
