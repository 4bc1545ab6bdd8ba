#pragma once

// TToPelmForm "Запись в файл для ПЕЛМ": while started, writes every
// IntervalSec seconds a pipe-separated file of the current trading
// information into a chosen folder, named after the time of the data
// ("hhnnss.vb"). The file is written whole: a temporary file in the target
// folder, renamed when complete; a failed write or rename shows as
// "Последний файл: Ошибка".

#include <QByteArray>
#include <QMdiSubWindow>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace workstation {

class UserSettings;

// One row of "execute procedure v9_pelm()".
struct TPelmRow {
    QString Text;                // column 0 (held as read)
    std::array<double, 12> Nums; // columns 1 to 6 and 8 to 13
    double Time = 0;             // column 7, a time of day
    double Stamp = 0;            // column 14, a date-time
};
using TPelmMoney = std::array<double, 3>;

// The participants of the money lines and the label written for each.
struct TPelmMoneyLine {
    int32_t PartId;
    const char *Label;
};
inline constexpr TPelmMoneyLine kPelmMoneyLines[] = {{23, "1111000"}, {45, "2111000"}, {130, "3111000"}, {142, "4111000"}};

// The file's bytes for the rows and the four participants' money (in the
// order above); its name is PelmFileName of the first row's stamp.
QByteArray PelmFileText(const std::vector<TPelmRow> &rows, const std::array<TPelmMoney, 4> &money);
QString PelmFileName(double stamp);

class TToPelmForm : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TToPelmForm(UserSettings *settings, QWidget *parent = nullptr);
    ~TToPelmForm() override;

    QLineEdit *FolderEdit;
    QSpinBox *Interval;
    QLabel *TimeLabel;
    QPushButton *StartButton;
    QTimer *WriteTimer;
    QString Folder;
    int IntervalSec = 5;

    // The two queries (null: nothing to ask).
    std::function<std::optional<std::vector<TPelmRow>>()> RunProc;
    std::function<std::optional<TPelmMoney>(int32_t partId)> GetMoney;

    void FormCreate();
    void FolderEditChange();
    void StartButtonClick();
    // Writes one file; false on any failure (the label then says so).
    bool WriteTimerTimer();
    void SaveSettings();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    UserSettings *m_settings;
};

// The two queries on the default connection of the SQL relay.
void ConnectPelmQueries(TToPelmForm &form);

// The menu item "Запись в файл для ПЕЛМ" (participant 23 only) opens the
// window, its queries on the default connection.
class TRal_mn;
void InstallToPelm(TRal_mn &mainWindow);

} // namespace workstation
