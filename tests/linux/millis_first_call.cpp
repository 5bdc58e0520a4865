// Prints what millis() gives when it is the first call of the process.
#include "platform.h"

#include <cstdio>

int main()
{
    const unsigned int first = millis();
    std::printf("%u\n", first);
    return 0;
}
