/*
 * Main window of the updater. It shows the groups and files that need an update as checkable tree
 * rows, with a status panel, a progress bar and buttons wired to actions. TUpdateEngine does the
 * checking and installing synchronously and reports back through Observer callbacks; its pump
 * callback runs the event loop, so clicks such as Cancel or a close still arrive during a run.
 * FormCreate must run after construction to open the settings file and configure the engine, and
 * FormDestroy writes the window geometry and column layout back to it. Rows are tied to engine
 * objects through the pointer maps m_rows and m_groupRows.
 */
#include "update/FreshenMainFrm.h"

#include "platform/focus_keeper.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "update/file_ops.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace freshen {

namespace {

// Settings-file section that holds the window's geometry, state and column layout.
const QString kWindow = QStringLiteral("Window");
constexpr int kDesignedLeft = 300;
constexpr int kDesignedTop = 200;
// wide enough for every column and, beside the progress bar, for the status
// of a download with its percentage
constexpr int kDesignedWidth = 640;
constexpr int kDesignedHeight = 292;
// the status and date columns are made as wide as their texts (columnWidths)
constexpr int kDesignedWidths[] = {150, 110, 120, 70, 60, 120};

// Column order of the tree.
enum Column { colName,
              colStatus,
              colPath,
              colSize,
              colVersion,
              colDate,
              // Equals the number of columns and bounds every loop over them.
              colCount };

// Rows sort by their text without regard to case.
class TreeItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Compares the text of the tree's current sort column, or of column 0 when the item is in no
    // tree; children sort among themselves by the same rule.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(c).compare(other.text(c), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

// The status panel: a text too long for it loses its middle, not its end, so
// that a download's percentage always shows whole; the whole text is then its
// tooltip.
class StatusPanel : public QLabel {
public:
    using QLabel::QLabel;
    void SetStatusText(const QString &text)
    {
        // The full text is kept, so a later resize can show more of it.
        m_full = text;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        // Width is clamped at 0, since the contents rect can be empty before layout.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(0, contentsRect().width()));
        // Setting an unchanged text again is skipped.
        if (shown != text())
            setText(shown);
        // The tooltip is cleared whenever the whole text fits.
        setToolTip(shown == m_full ? QString() : m_full);
    }

    QString m_full;
};

TFreshenMainForm::TFreshenMainForm(TCommandLine commandLine, QString workDir, QWidget *parent)
    : QWidget(parent), m_cmd(std::move(commandLine)), m_workDir(QDir(workDir).absolutePath()), m_engine(m_workDir)
{
    buildForm();
    TUpdateEngine::Observer o;
    o.status = [this](const QString &text) { ProcessPanel->SetStatusText(text); };
    o.fileStatus = [this](TFileInfo &file) { ShowFileStatus(file); };
    o.progress = [this](qint64 value, qint64 maximum) {
        // QProgressBar takes int, so both values are capped at INT_MAX.
        ProgressBar->setRange(0, int(qMin<qint64>(maximum, INT_MAX)));
        ProgressBar->setValue(int(qMin<qint64>(value, INT_MAX)));
    };
    o.error = [this](const QString &text) { showError(text); };
    o.warning = [this](const QString &text) { showWarning(text); };
    // The engine calls this during its runs, so the window repaints and takes input while Check or
    // Update has not returned.
    o.pump = [this] { letMessagesThrough(); };
    o.busyChanged = [this] { updateActions(); };
    m_engine.SetObserver(o);
}

TFreshenMainForm::~TFreshenMainForm()
{
    // FormDestroy does nothing after its first call, so an earlier explicit call is harmless.
    FormDestroy();
}

void TFreshenMainForm::buildForm()
{
    setObjectName(QStringLiteral("TFreshenMainForm"));
    setWindowTitle(QStringLiteral("Программа обновления ПО ДОРН"));
    // A first size; it is widened below once the column widths are known.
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
    // Measured with the tree's own font and style, so this must come after GFTree is created.
    const std::vector<int> widths = columnWidths();
    for (int c = 0; c < colCount; ++c)
        GFTree->header()->resizeSection(c, widths[c]);
    connect(GFTree->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // a second click on the same column turns the order round
        m_sortOrder = m_sortColumn == column && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        m_sortColumn = column;
        GFTree->header()->setSortIndicatorShown(true);
        GFTree->sortItems(column, m_sortOrder);
    });
    connect(GFTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        // itemChanged also fires for text changes and for the check states set while filling; only
        // user changes to the name column's check reach the handler.
        if (column == colName && !m_filling)
            GFTreeItemChecked(item);
    });

    // the columns fit into the designed window
    int columns = 0;
    for (int w : widths)
        columns += w;
    // With the default widths, 630 pixels plus the scroll bar, the window ends wider than 640;
    // smaller sums keep the designed width.
    resize(qMax(kDesignedWidth, columns + GFTree->frameWidth() * 2 + GFTree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, GFTree)),
           kDesignedHeight);
    ProcessPanel = new StatusPanel(this);
    ProcessPanel->setObjectName(QStringLiteral("ProcessPanel"));
    // a long status text is shortened, it does not widen the window
    ProcessPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // it holds the keyboard while a run has the buttons off; Tab passes it by
    ProcessPanel->setFocusPolicy(Qt::NoFocus);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedWidth(253);
    // The bar stays hidden except during an update run.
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
        // Buttons only trigger their actions; their enabled state is set in updateActions.
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        return b;
    };
    CheckBtn = button("CheckBtn", Check);
    StartBtn = button("StartBtn", Update);
    CloseBtn = button("CloseBtn", Cancel);
    // Return on the window starts a check.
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

std::vector<int> TFreshenMainForm::columnWidths() const
{
    // Starts from the designed widths and only ever widens them.
    std::vector<int> widths(std::begin(kDesignedWidths), std::end(kDesignedWidths));
    // a status is read whole: its text (laid out in fractions of a pixel) and
    // the cell's margin on both sides, as the item view draws it
    const int margin = 2 * (GFTree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, GFTree) + 1);
    const QFontMetricsF metrics(GFTree->font());
    // Example: a text 97.3 px wide with a focus margin of 3 needs 98 + 8 + 1 = 107 px.
    auto fits = [&](const QString &text) { return int(std::ceil(metrics.horizontalAdvance(text))) + margin + 1; };
    // Every status from fsCurrent to fsGroupRefused is measured, so the longest one fits.
    for (int status = fsCurrent; status <= fsGroupRefused; ++status)
        widths[colStatus] = qMax(widths[colStatus], fits(UpdateStatusText(status)));
    // and so is a date, whose digits all take one width
    widths[colDate] = qMax(widths[colDate], fits(QStringLiteral("00.00.0000 00:00:00")));
    return widths;
}

bool TFreshenMainForm::fatalConfigError(const QString &text)
{
    showError(text);
    // Exit code 1 is what CancelExecute passes on when the window ends.
    m_exitCode = 1;
    // Returns false so callers can return its result directly.
    return false;
}

bool TFreshenMainForm::FormCreate()
{
    const QString iniPath = m_workDir + QLatin1Char('/') + kIniName;
    if (!QFileInfo::exists(iniPath))
        return fatalConfigError(QStringLiteral("Не найден файл конфигурации %1").arg(kIniName));
    if (auto st = TUpdateEngine::CheckSettingsFile(iniPath); !st)
        return fatalConfigError(st.error().text);
    // Opened only after the checks above, so a failure before this point leaves m_ini empty and
    // FormDestroy writes nothing.
    m_ini = std::make_unique<platform::IniFile>(iniPath);
    // Changes stay in memory until updateFile in writeWindowSettings.
    m_ini->setAutoFlush(false);
    // written back in its own place: a link or a second name at its name is
    // replaced, never written through; it holds the password, so the file
    // written is the owner's alone from its start
    m_ini->setFollowLinks(false);
    m_ini->setPermissions(0600);
    if (auto st = m_engine.ReadAppCode(*m_ini); !st)
        return fatalConfigError(st.error().text);
    // it holds the update server's password: others lose their rights before
    // anything else is done; a failure only warns
    if (auto st = TUpdateEngine::ProtectSettingsFile(iniPath); !st) {
        m_engine.Log(xlink::lmtWarning, st.error().text);
        showWarning(st.error().text);
    }
    // Read before Configure, so the window has its size before the engine runs.
    readWindowSettings();
    if (auto st = m_engine.Configure(*m_ini); !st)
        return fatalConfigError(st.error().text);
    // The current order is the default, so a missing key keeps the layout built in buildForm.
    applySectionsOrder(m_ini->readString(kWindow, QStringLiteral("SectionsOrder"), sectionsOrder()));
    updateActions();
    return true;
}

void TFreshenMainForm::readWindowSettings()
{
    const int left = m_ini->readInteger(kWindow, QStringLiteral("Left"), kDesignedLeft);
    const int top = m_ini->readInteger(kWindow, QStringLiteral("Top"), kDesignedTop);
    // The default is the width buildForm settled on, which may be wider than designed.
    const int width = m_ini->readInteger(kWindow, QStringLiteral("Width"), this->width());
    const int height = m_ini->readInteger(kWindow, QStringLiteral("Height"), kDesignedHeight);
    move(left, top);
    resize(width, height);
    // 1 restores minimized, 2 maximized; any other value restores a normal window.
    switch (m_ini->readInteger(kWindow, QStringLiteral("State"), 0)) {
    case 1: setWindowState(Qt::WindowMinimized); break;
    case 2: setWindowState(Qt::WindowMaximized); break;
    default: setWindowState(Qt::WindowNoState); break;
    }
}

void TFreshenMainForm::writeWindowSettings()
{
    const Qt::WindowStates s = windowState();
    // When maximized, the saved geometry is left as it was, so the next start gets the last normal
    // size.
    if (!(s & Qt::WindowMaximized)) {
        // A minimized window reports its normal geometry rather than its iconic one.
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
    // A failed write is only logged, since the window is closing.
    if (auto st = m_ini->updateFile(); !st)
        m_engine.Log(xlink::lmtError, st.error().text);
    // it holds the update server's password
    if (auto st = TUpdateEngine::ProtectSettingsFile(m_ini->fileName()); !st)
        m_engine.Log(xlink::lmtWarning, st.error().text);
}

// One entry per section in visual order, as in "i2:w120:vt,", with a trailing comma after each.
QString TFreshenMainForm::sectionsOrder() const
{
    const QHeaderView *h = GFTree->header();
    QString text;
    for (int v = 0; v < h->count(); ++v) {
        const int i = h->logicalIndex(v);
        const bool hidden = h->isSectionHidden(i);
        const auto w = m_hiddenWidths.find(i);
        // A hidden section's size reads as 0, so the width it had before hiding is stored instead.
        const int width = hidden && w != m_hiddenWidths.end() ? w->second : h->sectionSize(i);
        text += QStringLiteral("i%1:w%2:v%3,").arg(i).arg(width).arg(hidden ? QLatin1Char('f') : QLatin1Char('t'));
    }
    return text;
}

void TFreshenMainForm::applySectionsOrder(const QString &text)
{
    QHeaderView *h = GFTree->header();
    int visual = 0;
    // Malformed entries are skipped and use no visual slot.
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() != 3 || !parts[0].startsWith(QLatin1Char('i')) || !parts[1].startsWith(QLatin1Char('w')) ||
            !parts[2].startsWith(QLatin1Char('v')))
            continue;
        bool okI = false, okW = false;
        const int i = parts[0].mid(1).toInt(&okI);
        const int w = parts[1].mid(1).toInt(&okW);
        // An index out of range, or more entries than columns, is ignored.
        if (!okI || !okW || i < 0 || i >= h->count() || visual >= h->count())
            continue;
        // Each accepted entry takes the next visual slot; a repeated index is moved again to the
        // later slot.
        h->moveSection(h->visualIndex(i), visual++);
        const bool hidden = parts[2].mid(1) == QLatin1String("f");
        // A width of 0 or less keeps the current size.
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
    // The maps hold raw pointers to tree items and engine objects, so they are emptied before both
    // are cleared.
    m_rows.clear();
    m_groupRows.clear();
    if (GFTree)
        GFTree->clear();
    m_engine.Groups().Clear();
    if (m_ini)
        writeWindowSettings();
    // The engine finishes last, after the settings are written, with the command line's RunOnExit.
    m_engine.Finish(m_cmd.RunOnExit);
}

void TFreshenMainForm::closeEvent(QCloseEvent *event)
{
    // a close during a check or an update run cancels it; the window closes after
    if (m_engine.Busy()) {
        // The Check or Update call still running sees this flag once it returns and closes the
        // window then.
        m_closeWhenIdle = true;
        CancelExecute();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// ---- messages --------------------------------------------------------------

void TFreshenMainForm::showError(const QString &text)
{
    platform::showError(text, this);
}

void TFreshenMainForm::showWarning(const QString &text)
{
    platform::showWarning(text, this);
}

void TFreshenMainForm::terminate(int exitCode)
{
    m_exitCode = exitCode;
    close();
    // The signal follows close() and carries the same code.
    emit terminateRequested(exitCode);
}

void TFreshenMainForm::letMessagesThrough()
{
    QCoreApplication::processEvents();
}

void TFreshenMainForm::updateActions()
{
    const bool busy = m_engine.Busy();
    Check->setEnabled(!busy);
    // Update is enabled only when some group needs an update.
    Update->setEnabled(!busy && m_engine.Groups().AnyNeedsUpdate());
    Props->setEnabled(!busy);
    Cancel->setText(busy ? QStringLiteral("Остановить") : QStringLiteral("Закрыть"));
    // A button that a run disables hands the keyboard to the status panel,
    // which ends nothing: a second Space or Return meant for it must not
    // land on "Остановить" or "Закрыть". It comes back when the button is
    // enabled again, else to "Проверить обновления" once the run is over.
    platform::setEnabledKeepingFocus(CheckBtn, Check->isEnabled(), ProcessPanel);
    platform::setEnabledKeepingFocus(StartBtn, Update->isEnabled(), ProcessPanel);
    CloseBtn->setText(Cancel->text());
    if (!busy && ProcessPanel->hasFocus() && CheckBtn->isEnabled())
        CheckBtn->setFocus(Qt::OtherFocusReason);
}

// ---- check -----------------------------------------------------------------

void TFreshenMainForm::CheckExecute()
{
    if (m_engine.Busy())
        return;
    // Cleared before the engine's check rebuilds its groups, so no map keeps a pointer to an old
    // group or file.
    m_rows.clear();
    m_groupRows.clear();
    GFTree->clear();
    const platform::Status st = m_engine.Check();
    updateActions();
    letMessagesThrough();
    // On failure the status is blanked and the tree stays empty.
    if (!st) {
        ProcessPanel->SetStatusText(QString());
        showError(st.error().text);
        return;
    }
    // A cancelled check leaves the tree empty.
    if (!m_engine.CancelRequested()) {
        fillTree();
        ShowTotalSize();
    }
    updateActions();
    if (m_closeWhenIdle)
        close();
}

void TFreshenMainForm::fillTree()
{
    // Suppresses the itemChanged handler while check states are set.
    m_filling = true;
    for (const auto &g : m_engine.Groups().Groups) {
        // Groups and files that need no update get no row.
        if (!g->NeedsUpdate())
            continue;
        auto *row = new TreeItem(GFTree, QStringList{EscapeControls(g->Name)});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(colName, g->Checked ? Qt::Checked : Qt::Unchecked);
        row->setFirstColumnSpanned(false);
        // Maps the row to its group for GFTreeItemChecked; sorting moves rows but not this link.
        m_groupRows[row] = g.get();
        for (const auto &f : g->Files) {
            if (!f->NeedsUpdate())
                continue;
            auto *child = new TreeItem(row, QStringList{EscapeControls(f->Name), UpdateStatusText(f->Status), EscapeControls(f->Path),
                                                        QString::number(f->Size), VersionToStr(f->Version),
                                                        DateTimeText(UtcToLocal(f->Date))});
            child->setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
            // Lets ShowFileStatus find this file's row by the file's address.
            m_rows[f.get()] = child;
        }
        row->setExpanded(true);
    }
    m_filling = false;
}

void TFreshenMainForm::GFTreeItemChecked(QTreeWidgetItem *item)
{
    // the row knows its group, wherever sorting has put it
    const auto it = m_groupRows.find(item);
    // File rows are not in the map, so their changes are ignored.
    if (it == m_groupRows.end())
        return;
    const bool checked = item->checkState(colName) == Qt::Checked;
    // The group and the total change only when the check state actually differs.
    if (it->second->Checked != checked) {
        it->second->Checked = checked;
        ShowTotalSize();
    }
}

void TFreshenMainForm::ShowTotalSize()
{
    double sum = 0;
    bool any = false;
    for (const auto &g : m_engine.Groups().Groups) {
        if (!g->NeedsUpdate())
            continue;
        any = true;
        // A group that needs an update but is unchecked still counts for any, so the panel shows 0
        // kb rather than the no-updates text.
        if (!g->Checked)
            continue;
        for (const auto &f : g->Files)
            if (f->NeedsUpdate())
                sum += f->Size;
    }
    if (any)
        ProcessPanel->SetStatusText(QStringLiteral("Общий объем файлов обновлений : %1 кб.").arg(platform::formatFloat(QStringLiteral("#,##0"), sum / 1024.0)));
    else
        ProcessPanel->SetStatusText(NoUpdatesText());
}

void TFreshenMainForm::ShowFileStatus(TFileInfo &file)
{
    const auto it = m_rows.find(&file);
    // Files without a row, those needing no update, only let events through.
    if (it != m_rows.end()) {
        it->second->setText(colStatus, UpdateStatusText(file.Status));
        // Keeps the file being worked on in view.
        GFTree->scrollToItem(it->second);
    }
    letMessagesThrough();
}

// ---- update run ------------------------------------------------------------

void TFreshenMainForm::UpdateExecute()
{
    if (m_engine.Busy())
        return;
    ProgressBar->show();
    m_engine.Update();
    ProgressBar->hide();
    // the closing status gets the bar's room at once
    layout()->activate();
    updateActions();
    if (m_closeWhenIdle)
        close();
}

void TFreshenMainForm::CancelExecute()
{
    if (m_engine.Busy()) {
        // The engine only gets a cancel request; the running Check or Update returns by itself.
        m_engine.Cancel();
        return;
    }
    // The exit code is 0 unless FormCreate failed and set 1.
    terminate(m_exitCode);
}

} // namespace freshen
