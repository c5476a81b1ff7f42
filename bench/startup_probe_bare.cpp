// The start-up probe of the bare window (see StartupProbe.h).

#include "BareWindow.h"
#include "StartupProbe.h"

int main(int argc, char *argv[])
{
    return runStartupProbe(argc, argv, [] { return std::make_unique<BareWindow>(); });
}
