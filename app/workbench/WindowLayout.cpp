#include "workbench/WindowLayout.h"

#include <algorithm>

namespace workbench {
namespace {

constexpr int smallestSide = 120;
constexpr int cascadeStep = 24;
constexpr int cascadeLength = 8;
constexpr int tileBorder = 8;
constexpr int tileGap = 8;
// The start of the search for the smallest scale: larger than any window's scale can be.
constexpr double unboundedFactor = 1000000000.0;

// The scale that fits the window into a cell, or 0 when even its minimum size does not fit.
double factorInCell(const TiledWindow& window, int cellWidth, int cellHeight)
{
    const int roomWidth = cellWidth - tileGap - window.frame.left() - window.frame.right();
    if (roomWidth < window.minimum.width())
        return 0;
    const int roomHeight = cellHeight - tileGap - window.frame.top() - window.frame.bottom();
    if (roomHeight < window.minimum.height())
        return 0;
    return std::min(static_cast<double>(roomHeight) / window.client.height(),
                    static_cast<double>(roomWidth) / window.client.width());
}

struct Grid {
    int columns;
    int cellWidth;
    int cellHeight;
};

Grid gridOf(const QRect& usable, int count, int columns)
{
    const int rows = (count - 1 + columns) / columns;
    return {columns, usable.width() / columns, usable.height() / rows};
}

double layoutFactor(const Grid& grid, const QList<TiledWindow>& windows)
{
    double factor = unboundedFactor;
    for (const TiledWindow& window : windows) {
        const double own = factorInCell(window, grid.cellWidth, grid.cellHeight);
        if (own <= 0)
            return 0;
        factor = std::min(factor, own);
    }
    return factor;
}

} // namespace

WindowPlacement registrationPlacement(const QRect& available, const QSize& client, const QMargins& frame, int index)
{
    const int horizontalFrame = frame.left() + frame.right();
    const int verticalFrame = frame.top() + frame.bottom();
    const int width = std::min(client.width(), std::max(available.width() - horizontalFrame, smallestSide));
    const int height = std::min(client.height(), std::max(available.height() - verticalFrame, smallestSide));
    const int freeX = std::max(available.width() - width - horizontalFrame, 0);
    const int freeY = std::max(available.height() - height - verticalFrame, 0);
    const int shift = (index % cascadeLength) * cascadeStep;
    return {QSize(width, height),
            QPoint(available.x() + std::min(freeX / 2 + shift, freeX), available.y() + freeY / 2)};
}

TileLayout tileLayout(const QRect& available, const QList<TiledWindow>& windows)
{
    TileLayout layout;
    const int count = static_cast<int>(windows.size());
    if (count == 0)
        return layout;
    const QRect usable(available.x() + tileBorder, available.y() + tileBorder, available.width() - 2 * tileBorder,
                       available.height() - 2 * tileBorder);
    int bestColumns = 1;
    double bestFactor = 0;
    for (int columns = 1; columns <= count; ++columns) {
        const double factor = layoutFactor(gridOf(usable, count, columns), windows);
        if (factor > bestFactor) {
            bestFactor = factor;
            bestColumns = columns;
        }
    }
    layout.columns = bestColumns;
    layout.factor = bestFactor;
    if (bestFactor <= 0)
        return layout;
    const Grid grid = gridOf(usable, count, bestColumns);
    for (int i = 0; i < count; ++i) {
        const TiledWindow& window = windows[i];
        const double factor = factorInCell(window, grid.cellWidth, grid.cellHeight);
        const int height = std::max(static_cast<int>(window.client.height() * factor), window.minimum.height());
        const int width = std::max(static_cast<int>(window.client.width() * factor), window.minimum.width());
        layout.placements.append({QSize(width, height), QPoint(usable.x() + (i % bestColumns) * grid.cellWidth,
                                                               usable.y() + (i / bestColumns) * grid.cellHeight)});
    }
    return layout;
}

QPoint centredClientPosition(const QRect& available, const QSize& client)
{
    const int right = available.x() + available.width() - 1;
    const int bottom = available.y() + available.height() - 1;
    const QPoint centre((available.x() + right) / 2, (available.y() + bottom) / 2);
    return centre - QPoint(client.width() / 2, client.height() / 2);
}

} // namespace workbench
