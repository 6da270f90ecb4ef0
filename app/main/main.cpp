#include "startup/Startup.h"

#include <QtQml/qqmlextensionplugin.h>

// The module is a static library: its plugin registers the types and resources with the engine.
Q_IMPORT_QML_PLUGIN(Tavrin_iPhonePlugin)

int main(int argc, char** argv)
{
    return qMain(argc, argv);
}
