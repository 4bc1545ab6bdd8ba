/*
 * Builds the About dialog and the product, program and version texts that program titles use. The
 * dialog has three tabs: a centred program text, the contact lines given by the caller, and a
 * file-version table. The constructor lays out the widgets and then runs FormCreate to fill the
 * first two tabs. The table is filled only when its tab becomes current, by TabSheet3Show, which
 * scans ProgramFolder through ListFileVersions. Each show of the dialog switches back to the first
 * tab.
 */
#include "link/dialogs/AboutBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

#ifndef TARVO_BUILD_VERSION
// A build that does not define the version macro reports "0.0.0" from BuildVersion, and so for
// every program and library of its own.
#define TARVO_BUILD_VERSION "0.0.0"
#endif

namespace xlink {

void GetProductVersionText(QString &S) { S = QStringLiteral("LURA v.11.1"); }

QString ProgramKindText(ProgramKind kind)
{
    return kind == ProgramKind::Workstation ? QStringLiteral("Рабочее место трейдера")
                                            : QStringLiteral("Отчетный модуль");
}

// For example, Workstation gives "LURA v.11.1 : " followed by that kind's text from
// ProgramKindText.
void GetProgramTitle(QString &S, ProgramKind kind)
{
    QString product;
    GetProductVersionText(product);
    S = product + QStringLiteral(" : ") + ProgramKindText(kind);
}

// The macro is a string literal pasted into QStringLiteral, so it is fixed at compile time.
QString BuildVersion() { return QStringLiteral(TARVO_BUILD_VERSION); }

QStringList BuildPrograms()
{
    return {QStringLiteral("Report"), QStringLiteral("freshen"), QStringLiteral("notary"),
            QStringLiteral("tarvo_rp"), QStringLiteral("tarvo_tw")};
}

QStringList BuildLibraries()
{
    return {QStringLiteral("tarvo_platform"), QStringLiteral("tarvo_link"), QStringLiteral("tarvo_workstation")};
}

// Rows come in three groups: this build's programs found in folder, then every shared library in
// folder, then the static libraries. A missing or empty folder gives no rows in the first two
// groups, but the third group is still added.
std::vector<FileVersionRow> ListFileVersions(const QString &folder)
{
    std::vector<FileVersionRow> rows;
    const QDir dir(folder);
    const QString version = BuildVersion();
    const QStringList programs = BuildPrograms();

    // programs of this build
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Executable, QDir::Name);
    for (const QFileInfo &fi : files) {
        if (programs.contains(fi.fileName()))
            rows.push_back({fi.fileName(), version});
    }
    // shared libraries: ours carry the build's version, others the one in their name
    static const QRegularExpression soVersion(QStringLiteral("\\.so\\.([0-9][0-9.]*)$"));
    // Version examples: "libtarvo_link.so" takes the build version through the prefix test.
    // "libfoo.so.1.2.3" takes "1.2.3" from the pattern. "libbar.so" and "libbaz.so.x" match
    // neither case and keep an empty version.
    const QFileInfoList libs = dir.entryInfoList({QStringLiteral("*.so"), QStringLiteral("*.so.*")}, QDir::Files, QDir::Name);
    for (const QFileInfo &fi : libs) {
        QString v;
        if (fi.fileName().startsWith(QLatin1String("libtarvo")))
            v = version;
        else if (const auto m = soVersion.match(fi.fileName()); m.hasMatch())
            v = m.captured(1);
        // Every library matched by the name filters gets a row, even when its version is empty.
        rows.push_back({fi.fileName(), v});
    }
    // built into the programs
    for (const QString &lib : BuildLibraries())
        rows.push_back({QStringLiteral("lib") + lib + QStringLiteral(".a"), version});
    // The static libraries are named "lib<name>.a" and carry the build version; they are listed
    // whether or not such a file exists in folder.
    return rows;
}

// ProgramFolder starts as the executable's folder. It is public, so a caller may point it
// elsewhere before the third tab is opened.
TAboutBoxDlg::TAboutBoxDlg(ProgramKind kind, const QStringList &contactLines, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBoxDlg"));
    setWindowTitle(QStringLiteral("О программе"));
    // The size is fixed; the column widths set below (171 + 133) are chosen to fit inside it.
    setFixedSize(319, 243);
    ProgramFolder = QCoreApplication::applicationDirPath();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    ProgramMemo = new QPlainTextEdit(TabSheet1);
    ProgramMemo->setObjectName(QStringLiteral("ProgramMemo"));
    ProgramMemo->setReadOnly(true);
    QPalette mp = ProgramMemo->palette();
    mp.setColor(QPalette::Text, QColor(0, 128, 128)); // teal
    ProgramMemo->setPalette(mp);
    auto *l1 = new QVBoxLayout(TabSheet1);
    l1->setContentsMargins(4, 4, 4, 4);
    l1->addWidget(ProgramMemo);

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TARVOMemo = new QPlainTextEdit(TabSheet2);
    TARVOMemo->setObjectName(QStringLiteral("TARVOMemo"));
    TARVOMemo->setReadOnly(true);
    auto *l2 = new QVBoxLayout(TabSheet2);
    l2->setContentsMargins(4, 4, 4, 4);
    l2->addWidget(TARVOMemo);

    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    FileVersionsGrid = new QTableWidget(TabSheet3);
    FileVersionsGrid->setObjectName(QStringLiteral("FileVersionsGrid"));
    FileVersionsGrid->setColumnCount(2);
    FileVersionsGrid->setHorizontalHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Версия")});
    FileVersionsGrid->setColumnWidth(0, 171);
    FileVersionsGrid->setColumnWidth(1, 133);
    FileVersionsGrid->verticalHeader()->hide();
    // The scroll bar is always shown, so the table's width does not change as the row count
    // changes.
    FileVersionsGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FileVersionsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileVersionsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileVersionsGrid->verticalHeader()->setDefaultSectionSize(18);
    auto *l3 = new QVBoxLayout(TabSheet3);
    l3->setContentsMargins(4, 4, 4, 4);
    l3->addWidget(FileVersionsGrid);

    PageControl1->addTab(TabSheet1, QStringLiteral("Программа"));
    PageControl1->addTab(TabSheet2, QStringLiteral("ДОРН"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Версии файлов"));
    // The scan runs lazily, only when the third tab becomes current. Because showEvent resets the
    // dialog to the first tab, opening the table tab again after a new show rescans the folder.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == TabSheet3)
            TabSheet3Show();
    });

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);

    FormCreate(kind, contactLines);
}

// The program text is joined from fixed lines; the empty strings give blank lines between them.
// The contact tab gets one appended line per entry of contactLines, in the order given, below a
// fixed heading.
void TAboutBoxDlg::FormCreate(ProgramKind kind, const QStringList &contactLines)
{
    const QStringList lines{QString(), QStringLiteral("Дорнская Валютная Биржа"), QString(), QStringLiteral("LURA"),
                            QStringLiteral("Версия 11.1"), QString(), ProgramKindText(kind)};
    ProgramMemo->setPlainText(lines.join(QLatin1Char('\n')));
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WordWrap);
    // The default text option applies to the whole document, so every line of the memo is centred
    // and wrapped at word breaks.
    ProgramMemo->document()->setDefaultTextOption(centred);

    TARVOMemo->appendPlainText(QStringLiteral("Дорнская Валютная Биржа"));
    for (const QString &line : contactLines)
        TARVOMemo->appendPlainText(line);
}

void TAboutBoxDlg::FormActivate() { PageControl1->setCurrentIndex(0); }

// A wait cursor is shown while the folder is scanned and the table rebuilt, and restored
// afterwards on the same path.
void TAboutBoxDlg::TabSheet3Show()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<FileVersionRow> rows = ListFileVersions(ProgramFolder);
    // rebuilt from two rows (header and one empty data row) on every show
    FileVersionsGrid->clearContents();
    // Shrinking to one row first drops every row left from the previous scan. The count is then
    // set to the new size, or kept at one empty row when the scan found nothing.
    FileVersionsGrid->setRowCount(1);
    FileVersionsGrid->setRowCount(std::max<int>(1, int(rows.size())));
    for (int r = 0; r < int(rows.size()); ++r) {
        FileVersionsGrid->setItem(r, 0, new QTableWidgetItem(rows[r].File));
        FileVersionsGrid->setItem(r, 1, new QTableWidgetItem(rows[r].Version));
    }
    QGuiApplication::restoreOverrideCursor();
}

void TAboutBoxDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // This runs after the base class has handled the show, so each opening starts on the program
    // tab.
    FormActivate();
}

} // namespace xlink
