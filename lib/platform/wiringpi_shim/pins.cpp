// wiringPi's pin calls report nothing: as far as anyone can tell, every
// pin operation succeeded. In a file of its own, so a program that takes
// only this call from the shim pulls in nothing else.
#include "platform_ext.h"

extern "C" int lcdkit_pins_ok(void) { return 1; }
