// The main of one Qt Quick Test program: the tst_*.qml files of QUICK_TEST_SOURCE_DIR, each with
// the workbench's back-end graph published on its engine; a program built with
// TAVRIN_QML_REAL_TOOLS gets the real screenshot and window-management controllers.
#include "QmlTestBed.h"

#include <QtQuickTest>

#ifdef TAVRIN_QML_REAL_TOOLS
namespace {
class ToolsTestBed : public tavrin::test::QmlTestBed {
public:
    ToolsTestBed() : QmlTestBed(tavrin::test::QmlBackendGraph::Tools::Real) {}
};
} // namespace
QUICK_TEST_MAIN_WITH_SETUP(tavrin_qml, ToolsTestBed)
#else
QUICK_TEST_MAIN_WITH_SETUP(tavrin_qml, tavrin::test::QmlTestBed)
#endif
