// The start-up with a module that lacks its main file.
#include "startup/Startup.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tavrin_iPhonePlugin)

int main(int argc, char** argv)
{
    return qMain(argc, argv);
}
