#include "QmlTestBed.h"

#include "qml/WorkbenchFont.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tavrin_iPhonePlugin)

namespace tavrin::test {

QmlTestBed::QmlTestBed(QmlBackendGraph::Tools tools) : tools_(tools) {}
QmlTestBed::~QmlTestBed() = default;

void QmlTestBed::prepareApplication()
{
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    qml::useWorkbenchFont();
}

void QmlTestBed::prepareEngine(QQmlEngine* engine)
{
    // Qt 6.4 does not look in the module's resource folder by itself.
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void QmlTestBed::applicationAvailable()
{
    prepareApplication();
}

void QmlTestBed::qmlEngineAvailable(QQmlEngine* engine)
{
    prepareEngine(engine);
    graph_ = std::make_unique<QmlBackendGraph>(nullptr, tools_);
    graph_->publish(engine);
}

} // namespace tavrin::test
