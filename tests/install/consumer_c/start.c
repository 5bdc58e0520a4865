/* Start-up on the Linux backend: fails where there is no GPIO header. */
#include "DEV_Config.h"

int main(void) { return DEV_ModuleInit(); }
