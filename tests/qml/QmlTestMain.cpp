// The main of one Qt Quick Test program: the tst_*.qml files of QUICK_TEST_SOURCE_DIR, each with
// the workbench's back-end graph published on its engine.
#include "QmlTestBed.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(tavrin_qml, tavrin::test::QmlTestBed)
