#pragma once

// The small windows both client registers share: the export dialog, the
// import log, and the old register's client dialog.

#include "clients/client_files.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QTableWidget;

namespace platform {
class RadioGroup;
}

namespace reports {
struct TReportFolders;
}

namespace clients {

// The default file names of the export: [Pathes] of tarvo_rp.ini as the main
// window holds them, while owner (the window) lives; a program-wide copy
// otherwise.
reports::TReportFolders &ExportFolders();
void SetExportFolders(reports::TReportFolders *folders, QObject *owner);

class TPartClientsExportForm : public QDialog {
    Q_OBJECT
public:
    explicit TPartClientsExportForm(QWidget *parent = nullptr);
    platform::RadioGroup *FormatRG = nullptr; // "Формат"
    QLineEdit *FileNameEdit = nullptr;
    QPushButton *BitBtn1 = nullptr;
    // 0 "Текст (Windows)", 1 "Текст (DOS)", 2 "DBF"
    int Format() const;
    void SetFormat(int f); // as the user's click
    void FormatRGClick();
    void SpeedButton1Click();
    void BitBtn1Click();
    // The save dialog (tests replace it): the chosen name, empty for Cancel.
    std::function<QString(const QString &start, const QString &filter, const QString &suffix)> SaveDialog;

private:
    void showPath(const QString &path);
    QString m_suffix = QStringLiteral("txt");
    QString m_filter;
};

class TPartClientsAddLogForm : public QDialog {
    Q_OBJECT
public:
    explicit TPartClientsAddLogForm(QWidget *parent = nullptr);
    QTableWidget *Grid = nullptr;
    int LineCount = 0;
    void Clear();
    void AddLine(const QString &code, const QString &result);
    QVector<LogLine> Lines() const;
};

// The client types of the old register: letter, text.
const QStringList &OldTypeLetters();
const QStringList &OldTypeTexts();

class TPartClientsEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TPartClientsEditForm(QWidget *parent = nullptr);
    QLineEdit *TradeEdit = nullptr;
    QComboBox *IdentTypeCB = nullptr;
    QLineEdit *IdentCodeEdit = nullptr;
    QLineEdit *CommentsEdit = nullptr;
    QComboBox *CountriesCB = nullptr;
    // "Лицо": "физическое" and "юридическое"
    platform::RadioGroup *PersonRG = nullptr;
    QAbstractButton *NaturalPersonRB = nullptr;
    QAbstractButton *LegalPersonRB = nullptr;
    QLineEdit *TrustIdentCodeEdit = nullptr;
    QLabel *RegCodeLbl = nullptr;
    QLineEdit *RegCodeEdit = nullptr;
    QPushButton *OkButton = nullptr;
    int DefaultCountryIndex = -1;
    bool EditMode() const { return m_edit; }

    void SetEditMode(bool value);
    void ClearFields();
    void ApplyMode();
    // The person of a row: "0" natural, "1" legal, anything else neither.
    void SetPerson(const QString &person);
    void done(int r) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_edit = false;
};

} // namespace clients
