#include "update/FreshenMainFrm.h"

#include "link/pki/pki_trust.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/whole_file.h"
#include "reports/files/RepUtils.h"
#include "update/file_ops.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace freshen {

namespace {

const QString kIniName = QStringLiteral("freshen.ini");
const QString kScriptName = QStringLiteral("movefile.sh");
const QString kOptions = QStringLiteral("Options");
const QString kWindow = QStringLiteral("Window");
constexpr int kDesignedLeft = 300;
constexpr int kDesignedTop = 200;
constexpr int kDesignedWidth = 450;
constexpr int kDesignedHeight = 292;
constexpr int kDesignedWidths[] = {150, 110, 120, 70, 60, 120};
constexpr qint64 kMaxListSize = 16 * 1024 * 1024;
constexpr int kInstallPauseMs = 100;
constexpr int kScriptAttempts = 30;
constexpr char kSidecarSuffix[] = ".cfg";

// Column order of the tree.
enum Column { colName,
              colStatus,
              colPath,
              colSize,
              colVersion,
              colDate,
              colCount };

// Rows sort by their text without regard to case.
class TreeItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(c).compare(other.text(c), Qt::CaseInsensitive) < 0;
    }
};

TFreshenMainForm::ProcessStarter &starter()
{
    static TFreshenMainForm::ProcessStarter s;
    return s;
}

bool headless()
{
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

QString shellQuote(const QString &s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The lines of a download sidecar, "name=value", in file order.
QStringList readSidecar(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024)
        return {};
    QStringList lines;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromLatin1(l.trimmed());
    return lines;
}

QString sidecarValue(const QStringList &lines, const QString &name)
{
    for (const QString &l : lines)
        if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return l.section(QLatin1Char('='), 1).trimmed();
    return QString();
}

void setSidecarValue(QStringList &lines, const QString &name, const QString &value)
{
    for (QString &l : lines)
        if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            l = name + QLatin1Char('=') + value;
            return;
        }
    lines << name + QLatin1Char('=') + value;
}

// Writes the lines back in the form readSidecar reads, each ended by CR LF;
// a failure leaves the old sidecar and is not reported.
void writeSidecar(const QString &path, const QStringList &lines)
{
    (void)platform::writeFileWhole(path, lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
}

QByteArray readWhole(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

bool isSignatureOf(const TGroupInfo &group, const TFileInfo &file)
{
    return file.Path.endsWith(QLatin1String(".sig")) && group.FindByPath(file.Path.chopped(4));
}

} // namespace

TFreshenMainForm::TFreshenMainForm(TCommandLine commandLine, QString workDir, QWidget *parent)
    : QWidget(parent), m_cmd(std::move(commandLine)), m_workDir(QDir(workDir).absolutePath()),
      m_ownName(OwnProgramName())
{
    buildForm();
}

TFreshenMainForm::~TFreshenMainForm()
{
    FormDestroy();
}

void TFreshenMainForm::buildForm()
{
    setObjectName(QStringLiteral("TFreshenMainForm"));
    setWindowTitle(QStringLiteral("Программа обновления ПО ДОРН"));
    resize(kDesignedWidth, kDesignedHeight);

    GFTree = new QTreeWidget(this);
    GFTree->setObjectName(QStringLiteral("GFTree"));
    GFTree->setColumnCount(colCount);
    GFTree->setHeaderLabels({QStringLiteral("Описание"), QStringLiteral("Обновление"), QStringLiteral("Файл"),
                             QStringLiteral("Размер"), QStringLiteral("Версия"), QStringLiteral("Дата/время")});
    GFTree->setFrameShape(QFrame::NoFrame);
    GFTree->setRootIsDecorated(false);
    GFTree->setItemsExpandable(false);
    GFTree->header()->setSectionsMovable(true);
    GFTree->header()->setSectionsClickable(true);
    GFTree->header()->setStretchLastSection(false);
    for (int c = 0; c < colCount; ++c)
        GFTree->header()->resizeSection(c, kDesignedWidths[c]);
    connect(GFTree->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // a second click on the same column turns the order round
        m_sortOrder = m_sortColumn == column && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        m_sortColumn = column;
        GFTree->header()->setSortIndicatorShown(true);
        GFTree->sortItems(column, m_sortOrder);
    });
    connect(GFTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (column == colName && !m_filling)
            GFTreeItemChecked(item);
    });

    ProcessPanel = new QLabel(this);
    ProcessPanel->setObjectName(QStringLiteral("ProcessPanel"));
    // a long status text is cut, it does not widen the window
    ProcessPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedWidth(253);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();

    Check = new QAction(QStringLiteral("Проверить обновления"), this);
    Check->setObjectName(QStringLiteral("Check"));
    Update = new QAction(QStringLiteral("Установить"), this);
    Update->setObjectName(QStringLiteral("Update"));
    Cancel = new QAction(QStringLiteral("Закрыть"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Props = new QAction(QStringLiteral("Параметры"), this);
    Props->setObjectName(QStringLiteral("Props"));
    connect(Check, &QAction::triggered, this, [this] { CheckExecute(); });
    connect(Update, &QAction::triggered, this, [this] { UpdateExecute(); });
    connect(Cancel, &QAction::triggered, this, [this] { CancelExecute(); });

    auto button = [this](const char *name, QAction *action) {
        auto *b = new QPushButton(action->text(), this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        return b;
    };
    CheckBtn = button("CheckBtn", Check);
    StartBtn = button("StartBtn", Update);
    CloseBtn = button("CloseBtn", Cancel);
    CheckBtn->setDefault(true);

    auto *status = new QHBoxLayout;
    status->setContentsMargins(4, 2, 4, 2);
    status->addWidget(ProcessPanel, 1);
    status->addWidget(ProgressBar);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 4, 6, 6);
    buttons->addWidget(CheckBtn);
    buttons->addStretch(1);
    buttons->addWidget(StartBtn);
    buttons->addWidget(CloseBtn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(GFTree, 1);
    layout->addLayout(status);
    layout->addLayout(buttons);
    CheckBtn->setFocus();
    updateActions();
}

// ---- start-up and exit -----------------------------------------------------

bool TFreshenMainForm::fatalConfigError(const QString &text)
{
    showError(text);
    m_exitCode = 1;
    return false;
}

QString TFreshenMainForm::folderSetting(const QString &key, const QString &def) const
{
    const QString v = m_ini->readString(kOptions, key, QString()).trimmed();
    if (v.isEmpty())
        return m_workDir + QLatin1Char('/') + def;
    return QDir::isAbsolutePath(v) ? QDir::cleanPath(v) : QDir::cleanPath(m_workDir + QLatin1Char('/') + v);
}

bool TFreshenMainForm::FormCreate()
{
    const QString iniPath = m_workDir + QLatin1Char('/') + kIniName;
    if (!QFileInfo::exists(iniPath))
        return fatalConfigError(QStringLiteral("Не найден файл конфигурации %1").arg(kIniName));
    m_ini = std::make_unique<platform::IniFile>(iniPath);
    m_ini->setAutoFlush(false);
    m_log.SetFileName(m_workDir + QStringLiteral("/freshen.log"));
    m_log.SetActive(true);
    m_log.SetDaysToStore(30);
    AppCode = m_ini->readInteger(kOptions, QStringLiteral("AppCode"), 0);
    if (AppCode == 0)
        return fatalConfigError(QStringLiteral("Файл конфигурации %1 не содержит настроек для программы обновления").arg(iniPath));
    readWindowSettings();
    UpdateDir = folderSetting(QStringLiteral("UpdateDir"), QStringLiteral("Updates"));
    BackupDir = folderSetting(QStringLiteral("BackupDir"), QStringLiteral("Backup"));
    for (const QString &dir : {UpdateDir, BackupDir})
        if (!QDir().mkpath(dir))
            return fatalConfigError(QStringLiteral("Не могу создать каталог %1").arg(dir));
    readOptions();
    applySectionsOrder(m_ini->readString(kWindow, QStringLiteral("SectionsOrder"), sectionsOrder()));
    m_groups.Clear();
    updateActions();
    if (m_cmd.AutoMode)
        QTimer::singleShot(0, this, [this] { Check->trigger(); });
    return true;
}

void TFreshenMainForm::readOptions()
{
    Host = m_ini->readString(kOptions, QStringLiteral("Host"));
    Port = m_ini->readInteger(kOptions, QStringLiteral("Port"), 80);
    HttpSettings s;
    s.proxyHost = m_ini->readString(kOptions, QStringLiteral("ProxyServer"));
    s.proxyPort = m_ini->readInteger(kOptions, QStringLiteral("ProxyPort"), 0);
    s.proxyUserName = m_ini->readString(kOptions, QStringLiteral("ProxyUsername"));
    s.proxyPassword = m_ini->readString(kOptions, QStringLiteral("ProxyPassword"));
    s.userName = m_ini->readString(kOptions, QStringLiteral("UserName"), QStringLiteral("su_user"));
    s.password = m_ini->readString(kOptions, QStringLiteral("Password"));
    m_http.SetSettings(s);
    m_requireSignature = m_ini->readInteger(kOptions, QStringLiteral("RequireSignature"), 1) != 0;
    QStringList bad;
    m_trust.rootPins = xlink::ParsePinList(m_ini->readString(kOptions, QStringLiteral("RootPins")), &bad);
    for (const QString &b : bad)
        log(xlink::lmtWarning, QStringLiteral("RootPins: \"%1\" не является отпечатком SHA-256").arg(b));
}

void TFreshenMainForm::readWindowSettings()
{
    const int left = m_ini->readInteger(kWindow, QStringLiteral("Left"), kDesignedLeft);
    const int top = m_ini->readInteger(kWindow, QStringLiteral("Top"), kDesignedTop);
    const int width = m_ini->readInteger(kWindow, QStringLiteral("Width"), kDesignedWidth);
    const int height = m_ini->readInteger(kWindow, QStringLiteral("Height"), kDesignedHeight);
    move(left, top);
    resize(width, height);
    switch (m_ini->readInteger(kWindow, QStringLiteral("State"), 0)) {
    case 1: setWindowState(Qt::WindowMinimized); break;
    case 2: setWindowState(Qt::WindowMaximized); break;
    default: setWindowState(Qt::WindowNoState); break;
    }
}

void TFreshenMainForm::writeWindowSettings()
{
    const Qt::WindowStates s = windowState();
    if (!(s & Qt::WindowMaximized)) {
        const QRect r = (s & Qt::WindowMinimized) ? normalGeometry() : QRect(pos(), size());
        (void)m_ini->writeInteger(kWindow, QStringLiteral("Left"), r.x());
        (void)m_ini->writeInteger(kWindow, QStringLiteral("Top"), r.y());
        (void)m_ini->writeInteger(kWindow, QStringLiteral("Height"), r.height());
        (void)m_ini->writeInteger(kWindow, QStringLiteral("Width"), r.width());
    }
    const int state = (s & Qt::WindowMaximized) ? 2 : (s & Qt::WindowMinimized) ? 1
                                                                                : 0;
    (void)m_ini->writeInteger(kWindow, QStringLiteral("State"), state);
    (void)m_ini->writeString(kWindow, QStringLiteral("SectionsOrder"), sectionsOrder());
    if (auto st = m_ini->updateFile(); !st)
        log(xlink::lmtError, st.error().text);
    // it holds the update server's password
    QFile::setPermissions(m_ini->fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

QString TFreshenMainForm::sectionsOrder() const
{
    const QHeaderView *h = GFTree->header();
    QString text;
    for (int v = 0; v < h->count(); ++v) {
        const int i = h->logicalIndex(v);
        const bool hidden = h->isSectionHidden(i);
        const auto w = m_hiddenWidths.find(i);
        const int width = hidden && w != m_hiddenWidths.end() ? w->second : h->sectionSize(i);
        text += QStringLiteral("i%1:w%2:v%3,").arg(i).arg(width).arg(hidden ? QLatin1Char('f') : QLatin1Char('t'));
    }
    return text;
}

void TFreshenMainForm::applySectionsOrder(const QString &text)
{
    QHeaderView *h = GFTree->header();
    int visual = 0;
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() != 3 || !parts[0].startsWith(QLatin1Char('i')) || !parts[1].startsWith(QLatin1Char('w')) ||
            !parts[2].startsWith(QLatin1Char('v')))
            continue;
        bool okI = false, okW = false;
        const int i = parts[0].mid(1).toInt(&okI);
        const int w = parts[1].mid(1).toInt(&okW);
        if (!okI || !okW || i < 0 || i >= h->count() || visual >= h->count())
            continue;
        h->moveSection(h->visualIndex(i), visual++);
        const bool hidden = parts[2].mid(1) == QLatin1String("f");
        if (w > 0)
            h->resizeSection(i, w);
        if (hidden)
            m_hiddenWidths[i] = w;
        h->setSectionHidden(i, hidden);
    }
}

void TFreshenMainForm::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_rows.clear();
    if (GFTree)
        GFTree->clear();
    m_groups.Clear();
    if (m_ini)
        writeWindowSettings();
    if (SelfUpdatePending)
        SelfUpdate();
    if (!m_cmd.RunOnExit.isEmpty()) {
        log(xlink::lmtInfo, QStringLiteral("Запуск: %1").arg(m_cmd.RunOnExit));
        RunCommand(m_cmd.RunOnExit, m_workDir, false);
    }
}

void TFreshenMainForm::SelfUpdate()
{
    // The running program keeps its old file open; the move is repeated until
    // the program has ended and the file can be replaced, at most 30 times.
    const QString script = QStringLiteral(
                               "#!/bin/sh\n"
                               "n=0\n"
                               "while [ \"$n\" -lt %1 ]; do\n"
                               "  if mv -f %2 %3; then\n"
                               "    rm -f %4\n"
                               "    exit 0\n"
                               "  fi\n"
                               "  n=$((n + 1))\n"
                               "  sleep 1\n"
                               "done\n"
                               "exit 1\n")
                               .arg(kScriptAttempts)
                               .arg(shellQuote(m_postponedSource), shellQuote(m_postponedTarget), shellQuote(kScriptName));
    const QString path = m_workDir + QLatin1Char('/') + kScriptName;
    if (auto st = platform::writeFileWhole(path, script.toUtf8()); !st) {
        log(xlink::lmtError, st.error().text);
        return;
    }
    RunCommand(QStringLiteral("/bin/sh ./") + kScriptName, m_workDir, false);
}

void TFreshenMainForm::SetProcessStarter(ProcessStarter s)
{
    starter() = std::move(s);
}

bool TFreshenMainForm::RunCommand(const QString &commandLine, const QString &dir, bool wait)
{
    if (commandLine.isEmpty())
        return false;
    if (starter())
        return starter()(commandLine, dir, wait);
    const QStringList args{QStringLiteral("-c"), commandLine};
    if (!wait)
        return QProcess::startDetached(QStringLiteral("/bin/sh"), args, dir);
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("/bin/sh"), args);
    if (!p.waitForStarted())
        return false;
    p.waitForFinished(-1);
    return true;
}

void TFreshenMainForm::closeEvent(QCloseEvent *event)
{
    // a close during a check or an update run cancels it; the window closes after
    if (Checking || Updating) {
        m_closeWhenIdle = true;
        CancelExecute();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// ---- messages --------------------------------------------------------------

void TFreshenMainForm::log(xlink::TLogMessageType type, const QString &text)
{
    if (m_log.Active())
        (void)m_log.Log(type, QLatin1Char('F'), text);
}

void TFreshenMainForm::showError(const QString &text)
{
    log(xlink::lmtError, text);
    if (m_cmd.AutoMode)
        std::fprintf(stderr, "freshen: %s\n", text.toLocal8Bit().constData());
    if (!(m_cmd.AutoMode && headless()))
        platform::showError(text, this);
}

void TFreshenMainForm::showWarning(const QString &text)
{
    log(xlink::lmtWarning, text);
    if (m_cmd.AutoMode)
        std::fprintf(stderr, "freshen: %s\n", text.toLocal8Bit().constData());
    if (!(m_cmd.AutoMode && headless()))
        platform::showWarning(text, this);
}

void TFreshenMainForm::terminate(int exitCode)
{
    m_exitCode = exitCode;
    close();
    emit terminateRequested(exitCode);
}

void TFreshenMainForm::letMessagesThrough()
{
    QCoreApplication::processEvents();
}

void TFreshenMainForm::updateActions()
{
    const bool busy = Checking || Updating;
    Check->setEnabled(!busy);
    Update->setEnabled(!busy && m_groups.AnyNeedsUpdate());
    Props->setEnabled(!busy);
    Cancel->setText(busy ? QStringLiteral("Остановить") : QStringLiteral("Закрыть"));
    CheckBtn->setEnabled(Check->isEnabled());
    StartBtn->setEnabled(Update->isEnabled());
    CloseBtn->setText(Cancel->text());
}

// ---- check -----------------------------------------------------------------

void TFreshenMainForm::CheckExecute()
{
    if (Checking || Updating)
        return;
    Checking = true;
    CancelRequested = false;
    m_http.Reopen();
    m_rows.clear();
    GFTree->clear();
    ProcessPanel->setText(QStringLiteral("Получение информации об обновлениях..."));
    updateActions();
    letMessagesThrough();
    m_groups.Clear();
    bool finished = false;
    const QString url = QStringLiteral("http://%1:%2/softupdate/?ac=%3").arg(Host).arg(Port).arg(AppCode);
    log(xlink::lmtInfo, QStringLiteral("Проверка обновлений: %1").arg(url));
    auto answer = m_http.Get(url, kMaxListSize);
    QString error;
    if (CancelRequested && answer.ok()) {
        // cancelled while the answer came: end quietly
    } else if (!answer.ok()) {
        error = answer.error().text;
    } else {
        const QString firstLine = platform::fromCp1251(answer.value()).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (firstLine.contains(QLatin1String("Error"))) {
            error = QStringLiteral("Ошибка сервера : %1").arg(firstLine);
        } else if (auto list = ParseUpdateList(answer.value(), m_workDir); !list) {
            error = list.error().text;
        } else {
            m_groups = std::move(list.value());
            fillTree();
            ShowTotalSize();
            finished = true;
        }
    }
    Checking = false;
    updateActions();
    letMessagesThrough();
    if (!error.isEmpty()) {
        ProcessPanel->clear();
        showError(error);
        if (m_cmd.AutoMode)
            terminate(1);
    } else if (m_closeWhenIdle) {
        close();
    } else if (m_cmd.AutoMode && finished) {
        if (m_groups.AnyNeedsUpdate())
            Update->trigger();
        else
            CancelExecute();
    }
}

void TFreshenMainForm::fillTree()
{
    m_filling = true;
    for (const auto &g : m_groups.Groups) {
        if (!g->NeedsUpdate())
            continue;
        auto *row = new TreeItem(GFTree, QStringList{g->Name});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(colName, Qt::Checked);
        row->setFirstColumnSpanned(false);
        g->Checked = true;
        for (const auto &f : g->Files) {
            if (!f->NeedsUpdate())
                continue;
            auto *child = new TreeItem(row, QStringList{f->Name, UpdateStatusText(f->Status), f->Path,
                                                        QString::number(f->Size), VersionToStr(f->Version),
                                                        DateTimeText(UtcToLocal(f->Date))});
            child->setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
            m_rows[f.get()] = child;
        }
        row->setExpanded(true);
    }
    m_filling = false;
}

void TFreshenMainForm::GFTreeItemChecked(QTreeWidgetItem *item)
{
    if (item->parent())
        return;
    const int index = GFTree->indexOfTopLevelItem(item);
    int k = 0;
    for (const auto &g : m_groups.Groups) {
        if (!g->NeedsUpdate())
            continue;
        if (k++ == index) {
            const bool checked = item->checkState(colName) == Qt::Checked;
            if (g->Checked != checked) {
                g->Checked = checked;
                ShowTotalSize();
            }
            return;
        }
    }
}

void TFreshenMainForm::ShowTotalSize()
{
    double sum = 0;
    bool any = false;
    for (const auto &g : m_groups.Groups) {
        if (!g->NeedsUpdate())
            continue;
        any = true;
        if (!g->Checked)
            continue;
        for (const auto &f : g->Files)
            if (f->NeedsUpdate())
                sum += f->Size;
    }
    if (any)
        ProcessPanel->setText(QStringLiteral("Общий объем файлов обновлений : %1 кб.").arg(platform::formatFloat(QStringLiteral("#,##0"), sum / 1024.0)));
    else
        ProcessPanel->setText(QStringLiteral("Обновлений нет - все файлы имеют последнюю версию"));
}

bool TFreshenMainForm::AnyCheckedPending() const
{
    for (const auto &g : m_groups.Groups)
        if (g->Checked && g->NeedsUpdate())
            return true;
    return false;
}

void TFreshenMainForm::ShowFileStatus(TFileInfo &file)
{
    const auto it = m_rows.find(&file);
    if (it != m_rows.end()) {
        it->second->setText(colStatus, UpdateStatusText(file.Status));
        GFTree->scrollToItem(it->second);
    }
    letMessagesThrough();
}

// ---- update run ------------------------------------------------------------

void TFreshenMainForm::UpdateExecute()
{
    if (Checking || Updating)
        return;
    Updating = true;
    CancelRequested = false;
    m_http.Reopen();
    updateActions();
    letMessagesThrough();
    ProgressBar->show();
    if (!m_requireSignature)
        showWarning(QStringLiteral("Подписи файлов обновления не проверяются (RequireSignature=0 в файле %1)").arg(kIniName));
    for (const auto &g : m_groups.Groups) {
        if (CancelRequested)
            break;
        if (!g->NeedsUpdate() || !g->Checked)
            continue;
        DownloadGroup(*g);
        if (!CancelRequested && VerifyGroup(*g))
            InstallGroup(*g);
    }
    if (CancelRequested)
        ProcessPanel->setText(QStringLiteral("Процесс обновления прерван пользователем"));
    else if (AnyCheckedPending())
        ProcessPanel->setText(QStringLiteral("Обновления выполнены не полностью"));
    else
        ProcessPanel->setText(QStringLiteral("Все обновления установлены успешно"));
    log(xlink::lmtInfo, ProcessPanel->text());
    ProgressBar->hide();
    Updating = false;
    updateActions();
    if (m_closeWhenIdle)
        close();
    else if (m_cmd.AutoMode)
        CancelExecute();
}

void TFreshenMainForm::CancelExecute()
{
    if (Checking || Updating) {
        CancelRequested = true;
        m_http.Close();
        return;
    }
    terminate(m_exitCode);
}

void TFreshenMainForm::IdHTTPWork(std::int32_t fileId, qint64 position)
{
    if (!CurrentFile || !CurrentStream || CurrentFile->Id != fileId)
        return;
    if (CurrentFile->Size != 0)
        ProcessPanel->setText(QStringLiteral("Загрузка файла %1... %2%")
                                  .arg(CurrentFile->Path)
                                  .arg(qRound64(100.0 * double(position) / double(CurrentFile->Size))));
    ProgressBar->setValue(int(qMin<qint64>(position, ProgressBar->maximum())));
}

void TFreshenMainForm::DownloadGroup(TGroupInfo &group)
{
    for (const auto &f : group.Files) {
        if (CancelRequested)
            break;
        if (f->Status == fsRecommended || f->Status == fsRequired || f->Status == fsLoadError)
            downloadFile(*f);
    }
}

void TFreshenMainForm::downloadFile(TFileInfo &file)
{
    auto targetPath = PathInside(UpdateDir, file.Path);
    if (!targetPath) {
        file.Status = fsLoadError;
        log(xlink::lmtError, targetPath.error().text);
        ShowFileStatus(file);
        return;
    }
    const QString target = targetPath.value();
    const QString sidecar = target + QLatin1String(kSidecarSuffix);
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString version = VersionToStr(file.Version);
    const QString dateText = DateTimeText(file.Date);
    QStringList side;
    QFile out(target);
    bool resume = false;
    if (QFileInfo::exists(target) && QFileInfo::exists(sidecar)) {
        side = readSidecar(sidecar);
        if (sidecarValue(side, QStringLiteral("Version")) == version &&
            sidecarValue(side, QStringLiteral("DateTime")) == dateText &&
            sidecarValue(side, QStringLiteral("CRC")) == file.CrcText()) {
            if (reportfiles::GetFileSizeByName(target) == file.Size && reportfiles::GetFileCRC32(target) == file.CRC) {
                file.Status = fsReady;
                ShowFileStatus(file);
                writeSidecar(sidecar, side);
                return;
            }
            resume = true;
        } else {
            side.clear();
        }
    }
    bool opened = resume ? out.open(QIODevice::ReadWrite) : out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // a partial file as long as the listed one or longer cannot be resumed
    if (opened && resume && out.size() >= file.Size)
        opened = out.resize(0);
    if (opened)
        opened = out.seek(out.size());
    CurrentFile = &file;
    CurrentStream = &out;
    setSidecarValue(side, QStringLiteral("Version"), version);
    setSidecarValue(side, QStringLiteral("DateTime"), dateText);
    setSidecarValue(side, QStringLiteral("CRC"), file.CrcText());
    file.Status = fsLoading;
    ShowFileStatus(file);
    const qint64 start = opened ? out.pos() : 0;
    ProgressBar->setRange(0, int(qMax<std::int32_t>(file.Size, 0)));
    IdHTTPWork(file.Id, start);
    letMessagesThrough();
    platform::Status st = opened ? platform::Status() : platform::Status(platform::Error{1, out.errorString()});
    FileSink sink;
    if (st) {
        QList<QByteArray> headers;
        if (start != 0)
            headers << QByteArray("Content-Range: bytes ") + QByteArray::number(start) + '-' + QByteArray::number(file.Size) + "/*";
        sink.file = &out;
        sink.position = start;
        sink.limit = file.Size;
        const std::int32_t id = file.Id;
        sink.progress = [this, id](qint64 pos) {
            QMetaObject::invokeMethod(
                this, [this, id, pos] { IdHTTPWork(id, pos); }, Qt::QueuedConnection);
        };
        st = m_http.GetToFile(QStringLiteral("http://%1:%2/softupdate/?id=%3").arg(Host).arg(Port).arg(file.Id), headers, sink);
    }
    out.close();
    letMessagesThrough();
    if (QFileInfo::exists(target))
        SetFileTimes(target, false, file.Date);
    if (!st)
        file.Status = fsLoadError;
    else if (CancelRequested)
        file.Status = fsLoadError;
    else if (reportfiles::GetFileSizeByName(target) != file.Size)
        file.Status = fsLoadError;
    else if (reportfiles::GetFileCRC32(target) != file.CRC)
        file.Status = fsLoadError;
    else
        file.Status = fsReady;
    log(file.Status == fsReady ? xlink::lmtInfo : xlink::lmtWarning,
        QStringLiteral("Загрузка %1 с позиции %2%3: %4%5")
            .arg(file.Path)
            .arg(start)
            .arg(sink.restarted ? QStringLiteral(" (сервер передал файл заново)") : QString(), UpdateStatusText(file.Status),
                 st ? QString() : QStringLiteral(" (") + st.error().text + QLatin1Char(')')));
    ShowFileStatus(file);
    writeSidecar(sidecar, side);
    CurrentFile = nullptr;
    CurrentStream = nullptr;
}

platform::Status TFreshenMainForm::checkFileSignature(const TGroupInfo &group, const TFileInfo &file)
{
    const TFileInfo *sig = group.FindByPath(file.Path + QStringLiteral(".sig"));
    if (!sig)
        return platform::Error{1, QStringLiteral("нет подписи (в списке нет файла %1.sig)").arg(file.Path)};
    QString sigPath;
    if (sig->Status == fsReady || sig->Status == fsInstallError) {
        auto p = PathInside(UpdateDir, sig->Path);
        if (!p)
            return p.error();
        sigPath = p.value();
    } else if (sig->Status == fsCurrent || sig->Status == fsInstalled) {
        auto p = PathInside(m_workDir, sig->Path);
        if (!p)
            return p.error();
        sigPath = p.value();
    } else {
        return platform::Error{1, QStringLiteral("подпись %1 не загружена").arg(sig->Path)};
    }
    auto dataPath = PathInside(UpdateDir, file.Path);
    if (!dataPath)
        return dataPath.error();
    bool okData = false, okSig = false;
    const QByteArray data = readWhole(dataPath.value(), &okData);
    const QByteArray signature = readWhole(sigPath, &okSig);
    if (!okData || !okSig)
        return platform::Error{1, QStringLiteral("файл не читается")};
    return CheckSoftwareSignature(data, signature, m_trust, QDateTime::currentDateTimeUtc());
}

bool TFreshenMainForm::VerifyGroup(TGroupInfo &group)
{
    if (!m_requireSignature)
        return true;
    for (const auto &f : group.Files) {
        if (f->Status != fsReady && f->Status != fsInstallError)
            continue;
        if (isSignatureOf(group, *f))
            continue;
        ProcessPanel->setText(QStringLiteral("Проверка подписи файла %1").arg(f->Path));
        letMessagesThrough();
        if (auto st = checkFileSignature(group, *f); !st) {
            refuseGroup(group, *f, st.error().text);
            return false;
        }
        log(xlink::lmtInfo, QStringLiteral("Подпись файла %1 верна").arg(f->Path));
    }
    return true;
}

void TFreshenMainForm::refuseGroup(TGroupInfo &group, const TFileInfo &file, const QString &reason)
{
    for (const auto &f : group.Files)
        if (f->Status == fsReady || f->Status == fsInstallError) {
            f->Status = fsLoadError;
            ShowFileStatus(*f);
        }
    const QString text = QStringLiteral("Файл %1 отклонен: %2. Файлы группы \"%3\" не установлены.").arg(file.Path, reason, group.Name);
    if (m_cmd.AutoMode) {
        // reported, and the unattended run ends with an error code
        m_exitCode = 1;
        log(xlink::lmtError, text);
        std::fprintf(stderr, "freshen: %s\n", text.toLocal8Bit().constData());
        if (!headless())
            platform::showError(text, this);
    } else {
        showError(text);
    }
}

void TFreshenMainForm::InstallGroup(TGroupInfo &group)
{
    ProcessPanel->setText(QStringLiteral("Установка файлов группы \"%1\"").arg(group.Name));
    ProgressBar->setRange(0, qMax(0, int(group.Files.size()) - 1));
    ProgressBar->setValue(0);
    letMessagesThrough();
    for (const auto &f : group.Files) {
        if (CancelRequested)
            break;
        if (f->Status != fsReady && f->Status != fsInstallError)
            continue;
        ProgressBar->setValue(ProgressBar->value() + 1);
        letMessagesThrough();
        QEventLoop pause;
        QTimer::singleShot(kInstallPauseMs, &pause, &QEventLoop::quit);
        pause.exec();
        installFile(*f);
        ShowFileStatus(*f);
    }
}

bool TFreshenMainForm::installFile(TFileInfo &file)
{
    auto source = PathInside(UpdateDir, file.Path);
    auto target = PathInside(m_workDir, file.Path);
    auto backup = PathInside(BackupDir, file.Path);
    if (!source || !target || !backup) {
        file.Status = fsInstallError;
        log(xlink::lmtError, (!source ? source.error() : !target ? target.error()
                                                                 : backup.error())
                                 .text);
        return false;
    }
    const QString sidecar = source.value() + QLatin1String(kSidecarSuffix);
    if (QFileInfo(target.value()).isFile()) {
        QDir().mkpath(QFileInfo(backup.value()).absolutePath());
        if (auto st = CopyFileReplace(target.value(), backup.value()); !st)
            log(xlink::lmtWarning, QStringLiteral("Резервная копия не сделана: %1").arg(st.error().text));
    }
    QDir().mkpath(QFileInfo(target.value()).absolutePath());
    CarryFileMode(source.value(), target.value());
    const platform::Status moved = MoveFileReplace(source.value(), target.value());
    if (moved) {
        file.Status = fsInstalled;
        QFile::remove(sidecar);
        log(xlink::lmtInfo, QStringLiteral("Установлен %1").arg(file.Path));
        return true;
    }
    if (QFileInfo(file.Path).fileName().compare(m_ownName, Qt::CaseInsensitive) == 0) {
        SelfUpdatePending = true;
        m_postponedSource = source.value();
        m_postponedTarget = target.value();
        file.Status = fsPostponed;
        QFile::remove(sidecar);
        log(xlink::lmtWarning, QStringLiteral("Установка %1 отложена до выхода: %2").arg(file.Path, moved.error().text));
        return false;
    }
    file.Status = fsInstallError;
    log(xlink::lmtError, QStringLiteral("Не установлен %1: %2").arg(file.Path, moved.error().text));
    return false;
}

} // namespace freshen
