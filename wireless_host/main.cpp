// Tavrin.WirelessHost: started by the core's wireless receiver hub; prints nothing, its lines
// reach the core's log through the hub's pipe.
#include "WirelessHost.h"

int main(int argc, char** argv)
{
    return wireless_host::runWirelessHost(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
