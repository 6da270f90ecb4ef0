# The C++ side of the module: the per-card frame-version feed.
list(APPEND TAVRIN_QML_SOURCES
    feed/FrameVersionFeed.cpp
    feed/FrameVersionFeed.h
    feed/FrameVersionHub.cpp
    feed/FrameVersionHub.h
)
