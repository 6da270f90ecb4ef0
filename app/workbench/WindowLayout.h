#pragma once
// Where the independent phone windows go: the first placement of a window, the grid that tiles
// all of them over one screen, and the centred position of one window. Pure arithmetic on the
// screen's available area, each window's client size, its native frame margins and its minimum
// size, all in device-independent pixels; divisions truncate toward zero.
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace workbench {

struct WindowPlacement {
    QSize clientSize;
    QPoint framePosition;
};

// A window that has just been registered, `index` its place in the opening order: centred on the
// area, shifted 24 px to the right per index (the shift repeats every 8 windows and never pushes
// the window past the right edge), shrunk to fit the area less its frame but never below
// 120 × 120 and never grown.
WindowPlacement registrationPlacement(const QRect& available, const QSize& client, const QMargins& frame, int index);

struct TiledWindow {
    QSize client;
    QMargins frame;
    QSize minimum;
};

struct TileLayout {
    int columns = 0;
    // The scale of the smallest window; 0 when the windows cannot all keep their minimum sizes.
    double factor = 0;
    // One per window, in the given order; empty when the layout is impossible.
    QList<WindowPlacement> placements;
};

// A grid over the area less an 8 px border, filled row by row; every window keeps its aspect
// ratio and fills its cell less an 8 px gap and its frame. The column count is the one that makes
// the smallest window's scale largest; on equal scales the fewer columns win.
TileLayout tileLayout(const QRect& available, const QList<TiledWindow>& windows);

// The client-area position that centres a window of this client size on the area.
QPoint centredClientPosition(const QRect& available, const QSize& client);

} // namespace workbench
