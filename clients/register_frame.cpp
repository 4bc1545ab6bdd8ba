#include "clients/register_frame.h"

#include "clients/DBGridSS.h"
#include "clients/grid_keys.h"
#include "platform/desktop_keys.h"
#include "platform/focus_keeper.h"

#include <QAction>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace clients {

namespace {

// A register's grid marks whole rows: Home and End go to its first and its
// last row (a plain table goes to the first and last column of the row, which
// a grid of rows does not show), also when no row is current yet.
class RegisterGrid : public QTableView {
public:
    using QTableView::QTableView;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if ((action != MoveHome && action != MoveEnd) || !model())
            return QTableView::moveCursor(action, modifiers);
        const int row = shownRow(action == MoveEnd);
        if (row < 0)
            return currentIndex();
        const QModelIndex current = currentIndex();
        const int column = current.isValid() && !isColumnHidden(current.column()) ? current.column()
                                                                                  : platform::firstShownColumn(*this);
        return model()->index(row, column, rootIndex());
    }

private:
    // The first or the last row the grid shows, in the order it shows them;
    // -1 for none.
    int shownRow(bool last) const
    {
        const QHeaderView *rows = verticalHeader();
        const int n = rows->count();
        for (int i = 0; i < n; ++i) {
            const int row = rows->logicalIndex(last ? n - 1 - i : i);
            if (!isRowHidden(row))
                return row;
        }
        return -1;
    }
};

} // namespace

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
    auto *grid = new RegisterGrid(window);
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
