#pragma once

// TFilterFrame: the instrument chooser that every filter dialog embeds. Two
// trees, "Скрыты : " and "Видимы : ", group the active instruments by sector
// and issuer; the user moves instruments between them with ">", ">>", "<",
// "<<" or by dragging rows from one tree onto the other. The frame edits its
// own copy of an instrument filter (IssFilter) for one window code; a dialog
// copies it back into the global filter on OK.

#include "link/common/kwFilters.h"
#include "market/filters/filter_tree_model.h"

#include <QHash>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class QAction;
class QGroupBox;
class QPushButton;

namespace tradeproto {
struct TIssueRec;
}

namespace workstation {
using tradeproto::TIssueRec;
}

namespace market {

class TFilterFrame;

// One tree of the frame: drags go to the other tree of the same frame only.
class TFilterTree : public QTreeWidget {
    Q_OBJECT
public:
    TFilterTree(TFilterFrame *frame, FilterSide side, QWidget *parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    // Accepts the drag when the sibling tree is its source.
    bool acceptDrag(QDropEvent *event);
    TFilterFrame *m_frame;
    FilterSide m_side;
};

class TFilterFrame : public QWidget {
    Q_OBJECT
public:
    // Issuer names by instrument id: column 2 of v8_IssueList by column 0.
    using IssuerList = QHash<std::int32_t, QString>;
    using IssuerSource = std::function<IssuerList()>;

    explicit TFilterFrame(QWidget *parent = nullptr);

    // The frame's own instrument filter.
    xlink::TIssFilter IssFilter;

    int WindowCode() const { return m_code; }
    void SetWindowCode(int code) { m_code = code; }

    // Copies filter (when given) into IssFilter, raises OnFilterChanged, and
    // refills both trees with the active instruments whose type is not in
    // excludedTypes (type codes 0 to 255). The issuer list is read once.
    void Setup(const xlink::TIssFilter *filter, int windowCode, const std::set<int> &excludedTypes);
    // The same with the active instruments of the given markets; the issuer
    // level is the instrument's type text and the issuer list is not read.
    void SetupByMarkets(const xlink::TIssFilter *filter, int windowCode, const std::set<int> &markets);

    // The actions and their enabling.
    void MoveToRightExecute();
    void MoveToLeftExecute();
    void MoveToRightAllExecute();
    void MoveToLeftAllExecute();
    void ActionsUpdate();
    // Drag handlers of the two trees: source is the tree the rows come from.
    bool ElTreeLeftDragOver(QObject *source) const;
    void ElTreeLeftDragDrop(QObject *source);
    bool ElTreeRightDragOver(QObject *source) const;
    void ElTreeRightDragDrop(QObject *source);

    const FilterTreeModel &Model() const { return m_model; }
    QTreeWidgetItem *ItemOf(FilterSide side, int row) const;

    QGroupBox *GroupBox = nullptr; // "Инструменты"
    TFilterTree *ElTreeLeft = nullptr;
    TFilterTree *ElTreeRight = nullptr;
    QAction *MoveToRight = nullptr;    // ">" Ctrl+Right
    QAction *MoveToRightAll = nullptr; // ">>"
    QAction *MoveToLeft = nullptr;     // "<" Ctrl+Left
    QAction *MoveToLeftAll = nullptr;  // "<<"

    // The issuer list every frame reads (tests and benchmarks replace it);
    // returns the one it replaced. By default it runs "execute procedure
    // v8_IssueList();" on the default connection; a failure is thrown.
    static IssuerSource SetIssuerSource(IssuerSource source);
    static IssuerList ReadIssueList();

signals:
    void OnFilterChanged();

private:
    void fill(const std::function<bool(const workstation::TIssueRec &)> &take, const IssuerList *issuers);
    void buildTree(FilterSide side);
    void clearTrees();
    void runMove(FilterSide from, bool all);
    void syncFromView(FilterSide side);
    void applyChanges();
    TFilterTree *tree(FilterSide side) const { return side == FilterSide::Left ? ElTreeLeft : ElTreeRight; }
    FilterSide sideOf(QObject *source, bool &ours) const;

    FilterTreeModel m_model;
    std::vector<QTreeWidgetItem *> m_items[2];
    int m_code = 0;
    QPushButton *m_buttons[4] = {};
};

} // namespace market
