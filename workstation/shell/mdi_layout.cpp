#include "workstation/shell/mdi_layout.h"

#include <QMdiSubWindow>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace workstation {

namespace {

// Shares total among parts of these minimums: evenly, except that a part
// whose minimum is more than its share takes its minimum and the others
// share the rest. When the minimums need more than total, each takes its
// minimum.
std::vector<int> distribute(int total, const std::vector<int> &minimums)
{
    const auto n = int(minimums.size());
    std::vector<int> sizes(size_t(n), -1);
    int left = total;
    int open = n;
    for (bool changed = true; changed && open > 0;) {
        changed = false;
        const int share = left / open;
        for (int i = 0; i < n; ++i)
            if (sizes[size_t(i)] < 0 && minimums[size_t(i)] > share) {
                sizes[size_t(i)] = minimums[size_t(i)];
                left -= minimums[size_t(i)];
                --open;
                changed = true;
            }
    }
    if (open > 0) {
        const int rest = std::max(0, left);
        int extra = rest % open;
        for (int i = 0; i < n; ++i)
            if (sizes[size_t(i)] < 0)
                sizes[size_t(i)] = std::max(minimums[size_t(i)], rest / open + (extra-- > 0 ? 1 : 0));
    }
    return sizes;
}

// Where parts of these sizes start along a line of length total from start:
// one after the other; when they need more than total, each overlaps the one
// before by an even part of the excess and the last ends at the line's end.
std::vector<int> positions(int start, int total, const std::vector<int> &sizes)
{
    const auto n = int(sizes.size());
    const int sum = std::accumulate(sizes.begin(), sizes.end(), 0);
    const int excess = std::max(0, sum - total);
    std::vector<int> at(static_cast<size_t>(n));
    int next = start;
    for (int k = 0; k < n; ++k) {
        at[size_t(k)] = next - (n > 1 ? excess * k / (n - 1) : 0);
        next += sizes[size_t(k)];
    }
    return at;
}

// The windows of row r of a grid of that many columns.
std::pair<int, int> rowSpan(int n, int columns, int r) { return {r * columns, std::min(n, (r + 1) * columns)}; }

bool fits(const QRect &room, const QList<QSize> &minimums, int columns)
{
    const auto n = int(minimums.size());
    const int rows = (n + columns - 1) / columns;
    int height = 0;
    for (int r = 0; r < rows; ++r) {
        const auto [first, end] = rowSpan(n, columns, r);
        int rowHeight = 0;
        int rowWidth = 0;
        for (int i = first; i < end; ++i) {
            rowHeight = std::max(rowHeight, minimums[i].height());
            rowWidth += minimums[i].width();
        }
        if (rowWidth > room.width())
            return false;
        height += rowHeight;
    }
    return height <= room.height();
}

const char *const kSizeBeforeTiling = "tarvoSizeBeforeTiling";
const char *const kTiledSize = "tarvoTiledSize";

} // namespace

QList<QRect> TileRects(const QRect &room, const QList<QSize> &minimums)
{
    const auto n = int(minimums.size());
    if (n == 0 || room.isEmpty())
        return {};
    // about as many columns as rows; where the minimums do not fit that way,
    // the nearest number of columns at which they do
    const int square = std::max(1, int(std::ceil(std::sqrt(double(n)))));
    int columns = 0;
    for (int d = 0; d < n && columns == 0; ++d)
        for (const int c : {square + d, square - d})
            if (c >= 1 && c <= n && fits(room, minimums, c)) {
                columns = c;
                break;
            }
    if (columns == 0)
        columns = square;
    const int rows = (n + columns - 1) / columns;

    std::vector<int> rowMinimums(size_t(rows), 0);
    for (int i = 0; i < n; ++i)
        rowMinimums[size_t(i / columns)] = std::max(rowMinimums[size_t(i / columns)], minimums[i].height());
    const std::vector<int> heights = distribute(room.height(), rowMinimums);
    const std::vector<int> tops = positions(room.top(), room.height(), heights);

    QList<QRect> cells;
    cells.reserve(n);
    for (int r = 0; r < rows; ++r) {
        const auto [first, end] = rowSpan(n, columns, r);
        std::vector<int> widthMinimums;
        for (int i = first; i < end; ++i)
            widthMinimums.push_back(minimums[i].width());
        const std::vector<int> widths = distribute(room.width(), widthMinimums);
        const std::vector<int> lefts = positions(room.left(), room.width(), widths);
        for (int i = first; i < end; ++i) {
            const auto k = size_t(i - first);
            cells << QRect(lefts[k], tops[size_t(r)], widths[k], heights[size_t(r)]);
        }
    }
    return cells;
}

QPoint CascadePoint(const QRect &room, int k, int step, const QSize &usable)
{
    step = std::max(1, step);
    const int across = std::max(0, room.width() - usable.width()) / step;
    const int down = std::max(0, room.height() - usable.height()) / step;
    const int places = std::max(1, std::min(across, down) + 1);
    const int at = (k % places) * step;
    return room.topLeft() + QPoint(at, at);
}

QSize CascadeSize(const QRect &room, const QPoint &at, const QSize &present, const QSize &minimum)
{
    const QSize left(room.right() - at.x() + 1, room.bottom() - at.y() + 1);
    return present.boundedTo(left).expandedTo(minimum);
}

QSize WindowMinimum(const QMdiSubWindow *window)
{
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

void RememberTiledSize(QMdiSubWindow *window, const QSize &before, const QSize &tiled)
{
    // a window tiled twice keeps the size it had before the first tiling
    const bool stillTiled = window->property(kTiledSize).toSize() == before;
    if (!stillTiled)
        window->setProperty(kSizeBeforeTiling, before);
    window->setProperty(kTiledSize, tiled);
}

QSize UntiledSize(const QMdiSubWindow *window)
{
    const QVariant before = window->property(kSizeBeforeTiling);
    if (before.isValid() && window->property(kTiledSize).toSize() == window->size())
        return before.toSize();
    return window->size();
}

} // namespace workstation
