// The start-up probe of the real window (see StartupProbe.h).

#include "Form1.h"
#include "StartupProbe.h"

int main(int argc, char *argv[])
{
    return runStartupProbe(argc, argv, [] { return std::make_unique<Form1>(); });
}
