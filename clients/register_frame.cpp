#include "clients/register_frame.h"

#include "clients/DBGridSS.h"
#include "clients/grid_keys.h"
#include "platform/focus_keeper.h"

#include <QAction>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace clients {

QAction *AddRegisterAction(QWidget *window, QVBoxLayout *buttons, const char *name, const QString &caption,
                           const QKeySequence &key, std::function<void()> run)
{
    auto *a = new QAction(caption, window);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    window->addAction(a);
    QObject::connect(a, &QAction::triggered, window, std::move(run));
    if (buttons) {
        auto *b = new QPushButton(caption, window);
        b->setObjectName(QString::fromLatin1(name) + QStringLiteral("Btn"));
        QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
        // a button that its action disables while it has the focus (the
        // delete buttons once the list is empty) leaves the keyboard on the
        // list, and takes it back when it is enabled again
        QObject::connect(a, &QAction::enabledChanged, b, [window, b](bool enabled) {
            platform::setEnabledKeepingFocus(b, enabled, window->findChild<QTableView *>(QStringLiteral("Grid")));
        });
        buttons->addWidget(b);
    }
    return a;
}

QTableView *NewRegisterGrid(QWidget *window, QAbstractItemModel *model, std::function<void()> edit)
{
    auto *grid = new QTableView(window);
    grid->setObjectName(QStringLiteral("Grid"));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->installEventFilter(new GridEditKeys(window, std::move(edit)));
    return grid;
}

QProgressBar *NewRegisterProgress(QWidget *window)
{
    auto *bar = new QProgressBar(window);
    bar->setObjectName(QStringLiteral("ProgressBar"));
    bar->setRange(0, 100);
    bar->hide();
    return bar;
}

void SetUpRegisterSearcher(TDBGridSpeedSearcher &searcher, QTableView *grid)
{
    searcher.SetGrid(grid);
    searcher.SetSearchDelay(300);
    searcher.SetSearcherOptions(ssIgnoreCase | ssFixedPos);
    // Space opens the client for change (Enter too, when no search runs)
    searcher.ActionKeys = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter};
}

} // namespace clients
