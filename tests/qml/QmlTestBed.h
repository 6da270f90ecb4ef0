#pragma once
// The setup object of every Qt Quick Test program of the workbench's QML: the module
// Tavrin_iPhone linked in, the controls style "Basic", Simplified Chinese glyphs, and the
// back-end graph (QmlBackendGraph) published on the test engine.
#include "QmlBackendGraph.h"

#include <QObject>
#include <memory>

class QQmlEngine;

namespace tavrin::test {

class QmlTestBed : public QObject {
    Q_OBJECT

public:
    explicit QmlTestBed(QmlBackendGraph::Tools tools = QmlBackendGraph::Tools::Doubles);
    ~QmlTestBed() override;

    // What the workbench sets before its window exists; the test host calls it too.
    static void prepareApplication();
    static void prepareEngine(QQmlEngine* engine);

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);

private:
    QmlBackendGraph::Tools tools_;
    std::unique_ptr<QmlBackendGraph> graph_;
};

} // namespace tavrin::test
