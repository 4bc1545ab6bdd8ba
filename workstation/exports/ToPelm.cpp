/*
 * A window that, while started, runs a database procedure and an accounts query on a timer and
 * writes the results as a pipe-separated file into a chosen folder. PelmFileText builds that file:
 * a T header with date and time from the first row's stamp, one M line per kPelmMoneyLines entry,
 * then one D line per row. TToPelmForm keeps the folder and interval, loads and saves them in
 * UserSettings, and on each tick calls RunProc and GetMoney, which ConnectPelmQueries supplies.
 * InstallToPelm enables the menu action and keeps at most one window open.
 */
#include "workstation/exports/ToPelm.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/whole_file.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/user_settings.h"

#include <QAction>
#include <cmath>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace workstation {

namespace {

// Section and key names under which the folder and interval are stored in UserSettings.
const QString kFiles = QStringLiteral("Files");
const QString kTimer = QStringLiteral("Timer");
const QString kFolderKey = QStringLiteral("Pelm Info Folder");
const QString kIntervalKey = QStringLiteral("Pelm Info Interval");

// The consumer reads "." as the decimal point whatever the user's settings.
const platform::FormatSettings &dotFormat()
{
    // Built once, on first use, and shared by all later calls.
    static const platform::FormatSettings fs = [] {
        platform::FormatSettings f;
        f.decimalSeparator = '.';
        f.thousandSeparator = ',';
        return f;
    }();
    return fs;
}

// Two decimals with '.'; the pattern's third section turns zero into a space, which trim makes an
// empty field.
QString number(double v) { return platform::formatFloat(QStringLiteral("0.00;; "), v, dotFormat()).trimmed(); }

// A value outside 5..300 falls back to 5 rather than to the nearer limit: both 3 and 400 give 5.
int clampInterval(int v) { return v < 5 || v > 300 ? 5 : v; }

} // namespace

// Named only by time of day, so 14:05:09 gives "140509.vb". A file written at the same time on
// another day replaces the earlier one.
QString PelmFileName(double stamp) { return platform::formatDateTime(QStringLiteral("hhnnss"), stamp) + ".vb"; }

QByteArray PelmFileText(const std::vector<TPelmRow> &rows, const std::array<TPelmMoney, 4> &money)
{
    // With no rows, the header is stamped with 0.
    const double stamp = rows.empty() ? 0 : rows.front().Stamp;
    QByteArray out = "T|" + platform::formatDateTime(QStringLiteral("dd.mm.yy"), stamp, dotFormat()).toLatin1() +
                     "|TARVo Trading Info|" +
                     platform::formatDateTime(QStringLiteral("hh:nn:ss"), stamp, dotFormat()).toLatin1() + "|\r\n";
    for (size_t i = 0; i < money.size(); ++i) {
        out += "M|" + QByteArray(kPelmMoneyLines[i].Label) + '|';
        for (double v : money[i])
            out += platform::formatFloat(QStringLiteral("0"), v, dotFormat()).toLatin1() + '|';
        out += "\r\n";
    }
    for (const TPelmRow &r : rows) {
        // Row text is encoded in CP866, unlike the CP1251 of the text exports.
        QByteArray line = "D|" + platform::toCp866(r.Text.trimmed()) + '|';
        for (int k = 0; k < 6; ++k)
            line += number(r.Nums[size_t(k)]).toLatin1() + '|';
        // Nums 0 to 5 come first, then the time, blank when zero, then Nums 6 to 11.
        line += (r.Time != 0 ? platform::formatDateTime(QStringLiteral("hh:nn:ss"), r.Time, dotFormat()).toLatin1()
                             : QByteArray()) +
                '|';
        for (int k = 6; k < 12; ++k)
            line += number(r.Nums[size_t(k)]).toLatin1() + '|';
        out += line + "\r\n";
    }
    return out;
}

TToPelmForm::TToPelmForm(UserSettings *settings, QWidget *parent) : QMdiSubWindow(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("ToPelmForm"));
    setWindowTitle(QStringLiteral("Запись в файл для ПЕЛМ"));
    // The window is deleted when closed, which clears the QPointer held by InstallToPelm.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *body = new QWidget(this);
    auto *g = new QGridLayout(body);
    auto *folderLabel = new QLabel(QStringLiteral("Путь для сохранения файлов"), body);
    folderLabel->setObjectName(QStringLiteral("FolderLabel"));
    FolderEdit = new QLineEdit(body);
    FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
    auto *label2 = new QLabel(QStringLiteral("Интервал сохранения"), body);
    label2->setObjectName(QStringLiteral("Label2"));
    Interval = new QSpinBox(body);
    Interval->setObjectName(QStringLiteral("Interval"));
    Interval->setRange(5, 300);
    Interval->setSingleStep(5);
    Interval->setValue(5);
    auto *label1 = new QLabel(QStringLiteral("секунд"), body);
    label1->setObjectName(QStringLiteral("Label1"));
    TimeLabel = new QLabel(body);
    TimeLabel->setObjectName(QStringLiteral("TimeLabel"));
    StartButton = new QPushButton(QStringLiteral("Старт"), body);
    StartButton->setObjectName(QStringLiteral("StartButton"));
    g->addWidget(folderLabel, 0, 0, 1, 3);
    g->addWidget(FolderEdit, 1, 0, 1, 3);
    g->addWidget(label2, 2, 0);
    g->addWidget(Interval, 2, 1);
    g->addWidget(label1, 2, 2);
    g->addWidget(TimeLabel, 3, 0, 1, 2);
    g->addWidget(StartButton, 3, 2);
    setWidget(body);
    WriteTimer = new QTimer(this);
    WriteTimer->setObjectName(QStringLiteral("WriteTimer"));
    // The 5 s default matches the spin box. Later interval changes reach the timer only at the
    // next start.
    WriteTimer->setInterval(5000);
    connect(WriteTimer, &QTimer::timeout, this, [this] { WriteTimerTimer(); });
    // textEdited fires only for typing, not for setText, so FormCreate calls FolderEditChange
    // itself after loading.
    connect(FolderEdit, &QLineEdit::textEdited, this, &TToPelmForm::FolderEditChange);
    connect(Interval, &QSpinBox::valueChanged, this, [this](int v) { IntervalSec = v; });
    connect(StartButton, &QPushButton::clicked, this, &TToPelmForm::StartButtonClick);
    resize(360, 170);
}

TToPelmForm::~TToPelmForm() = default;

// Must run after construction to load the saved folder and interval; without settings, the
// defaults stay.
void TToPelmForm::FormCreate()
{
    if (m_settings) {
        FolderEdit->setText(m_settings->ReadString(kFiles, kFolderKey));
        IntervalSec = clampInterval(m_settings->ReadInteger(kTimer, kIntervalKey, 5));
    }
    FolderEditChange();
    Interval->setValue(IntervalSec);
    TimeLabel->clear();
}

void TToPelmForm::FolderEditChange()
{
    Folder = FolderEdit->text().trimmed();
    // Folder always ends in '/', so the target is Folder plus the file name; an empty edit gives
    // "/".
    if (!Folder.endsWith(QLatin1Char('/')))
        Folder += QLatin1Char('/');
}

void TToPelmForm::SaveSettings()
{
    if (!m_settings)
        return;
    m_settings->WriteString(kFiles, kFolderKey, FolderEdit->text().trimmed());
    m_settings->WriteInteger(kTimer, kIntervalKey, IntervalSec);
}

void TToPelmForm::StartButtonClick()
{
    const bool running = WriteTimer->isActive();
    if (running) {
        StartButton->setText(QStringLiteral("Старт"));
        TimeLabel->clear();
        WriteTimer->stop();
    } else {
        StartButton->setText(QStringLiteral("Стоп"));
        WriteTimer->setInterval(IntervalSec * 1000);
        SaveSettings();
        WriteTimer->start();
    }
    // Uses the state before the toggle: starting disables both editors, and stopping enables them
    // again.
    FolderEdit->setEnabled(running);
    Interval->setEnabled(running);
}

bool TToPelmForm::WriteTimerTimer()
{
    const bool wasRunning = WriteTimer->isActive();
    // The timer is stopped while the queries run. Restart's destructor starts it again on every
    // return, but only if it was running before.
    WriteTimer->stop();
    const auto fail = [this] {
        TimeLabel->setText(QStringLiteral("Последний файл: Ошибка"));
        return false;
    };
    struct Restart {
        QTimer *t;
        bool on;
        ~Restart()
        {
            if (on)
                t->start();
        }
    } restart{WriteTimer, wasRunning};

    // Missing callbacks, a failed query or no rows all show the error label and return false.
    const auto rows = RunProc ? RunProc() : std::nullopt;
    if (!rows || rows->empty())
        return fail();
    std::array<TPelmMoney, 4> money{};
    // All four money lines must succeed; the first failure ends the tick without writing.
    for (size_t i = 0; i < money.size(); ++i) {
        const auto m = GetMoney ? GetMoney(kPelmMoneyLines[i].PartId) : std::nullopt;
        if (!m)
            return fail();
        money[i] = *m;
    }
    const double stamp = rows->front().Stamp;
    const QString target = Folder + PelmFileName(stamp);
    // written whole beside the target; an existing file of that name is replaced
    if (!platform::writeFileWhole(target, PelmFileText(*rows, money)).ok())
        return fail();
    TimeLabel->setText(QStringLiteral("Последний файл: ") + platform::formatDateTime(QStringLiteral("hh:nn:ss"), stamp));
    return true;
}

void TToPelmForm::closeEvent(QCloseEvent *event)
{
    SaveSettings();
    WriteTimer->stop();
    QMdiSubWindow::closeEvent(event);
}

void ConnectPelmQueries(TToPelmForm &f)
{
    // A refused or failed query ends the run; the window shows it.
    f.RunProc = []() -> std::optional<std::vector<TPelmRow>> {
        try {
            xlink::TZAQQuery q;
            q.SetSQL(QStringLiteral("execute procedure v9_pelm()"));
            q.Open();
            std::vector<TPelmRow> rows;
            for (; !q.Eof(); q.Next()) {
                TPelmRow r;
                r.Text = q.Field(0)->AsString();
                for (int k = 0; k < 12; ++k)
                    r.Nums[size_t(k)] = q.Field(k < 6 ? 1 + k : 2 + k)->AsFloat();
                const auto dayCount = [](const xlink::TField *f) {
                    return f->IsNull() ? 0.0 : platform::fromQDateTime(f->AsDateTime());
                };
                // the time of day only: a time field reads as a date-time on day 0
                const double t = dayCount(q.Field(7));
                // Keeps only the fraction, so t = 0.75 becomes 18:00.
                r.Time = t - std::floor(t);
                r.Stamp = dayCount(q.Field(14));
                rows.push_back(r);
            }
            return rows;
        } catch (const xlink::EZAQException &e) {
            qWarning("timed export: %s", e.what());
            return std::nullopt;
        }
    };
    f.GetMoney = [](int32_t part) -> std::optional<TPelmMoney> {
        try {
            xlink::TZAQQuery q;
            q.SetSQL(QStringLiteral("select cur - beg, cur - pl, pl + ovdr\nfrom accounts\nwhere market_id = 1 and "
                                    "part_id = :part_id"));
            q.ParamByName(QStringLiteral("part_id")).SetAsInteger(part);
            q.Open();
            // A part with no account row gives zeros rather than failing the tick.
            if (q.Eof())
                return TPelmMoney{0, 0, 0};
            return TPelmMoney{q.Field(0)->AsFloat(), q.Field(1)->AsFloat(), q.Field(2)->AsFloat()};
        } catch (const xlink::EZAQException &e) {
            qWarning("timed export: %s", e.what());
            return std::nullopt;
        }
    };
}

void InstallToPelm(TRal_mn &w)
{
    QAction *item = w.Item(QStringLiteral("mnToPelm"));
    if (!item)
        return;
    item->setEnabled(true);
    // The QPointer is shared by copies of the lambda and becomes null once the window is deleted,
    // so the next trigger creates a new one.
    auto window = std::make_shared<QPointer<TToPelmForm>>();
    QObject::connect(item, &QAction::triggered, &w, [&w, window] {
        if (*window) {
            (*window)->showNormal();
            (*window)->raise();
            return;
        }
        // The shell's Store is used when a shell exists; otherwise settings are null and the form
        // keeps its defaults.
        auto *f = new TToPelmForm(w.Shell() ? &w.Shell()->Store : nullptr);
        ConnectPelmQueries(*f);
        f->FormCreate();
        if (w.MdiArea)
            w.MdiArea->addSubWindow(f);
        f->show();
        *window = f;
    });
}

} // namespace workstation
