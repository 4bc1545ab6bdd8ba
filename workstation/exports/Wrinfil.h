#pragma once

// Twr_in_fl "Запись в файл": which of the five text exports run and into
// which files; each export has its own instrument filter, chosen with its
// "Фильтр" button (the choice applies at once, even when the dialog is then
// cancelled). OK copies the targets and switches into ExportSettings.

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace workstation {

class Twr_in_fl : public QDialog {
    Q_OBJECT
public:
    explicit Twr_in_fl(QWidget *parent = nullptr);

    // Lines in order: totals, orders, own deals, all deals, price files.
    static constexpr int Lines = 5;
    QCheckBox *FICB, *ZVCB, *ODLCB, *DLCB, *CTCB;
    QLineEdit *Edfi, *Edzv, *Edow, *Eddl, *Edct;
    std::array<QPushButton *, Lines> FilterButtons{}; // Button1 to Button5
    QPushButton *BitBtn1, *BitBtn2;

    // The shared instrument chooser on a window code (10 to 14): true when
    // its choice was confirmed (it has then replaced IssFilter).
    std::function<bool(int windowCode)> ChooseIssues;

    void FormShow();
    void CBClick();
    void FilterButtonClick(int line);
    void BitBtn1Click();

    static constexpr int FilterCode(int line) { return 10 + line; }

private:
    std::array<QCheckBox *, Lines> m_boxes{};
    std::array<QLineEdit *, Lines> m_edits{};
};

} // namespace workstation

namespace workstation {

class TRal_mn;

// The options menu's items "&Запись в файл", "Опции главного &трейдера" and
// "Выбор &цвета", with what the main window does after each OK.
void InstallExportDialogs(TRal_mn &mainWindow);

} // namespace workstation
