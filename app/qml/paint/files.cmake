# The module's painted items: rows of text drawn as one picture.
list(APPEND TAVRIN_QML_SOURCES
    paint/WorkflowStepCells.cpp
    paint/WorkflowStepCells.h
)
list(APPEND TAVRIN_QML_SOURCES
    paint/AssignChanged.h
    paint/CentredText.cpp
    paint/CentredText.h
    paint/DeviceCardFooter.cpp
    paint/DeviceCardFooter.h
    paint/ScaledPaintedItem.cpp
    paint/ScaledPaintedItem.h
    paint/SoftwareRenderNode.cpp
    paint/SoftwareRenderNode.h
)
list(APPEND TAVRIN_QML_SOURCES
    paint/PaintedBadge.cpp
    paint/PaintedBadge.h
)
list(APPEND TAVRIN_QML_SOURCES
    paint/PaintedIcon.cpp
    paint/PaintedIcon.h
    paint/PaintedTextBlock.cpp
    paint/PaintedTextBlock.h
)
list(APPEND TAVRIN_QML_SOURCES
    paint/PixelFill.cpp
    paint/PixelFill.h
    paint/RoundedTile.cpp
    paint/RoundedTile.h
)
list(APPEND TAVRIN_QML_SOURCES
    paint/PictureGroup.cpp
    paint/PictureGroup.h
)
list(APPEND TAVRIN_QML_SOURCES
    paint/PendingBackdrop.cpp
    paint/PendingBackdrop.h
)
