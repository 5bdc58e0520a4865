// How every example starts the module.
#ifndef LCDKIT_EXAMPLES_MODULE_START_H
#define LCDKIT_EXAMPLES_MODULE_START_H

#include <cstdio>
#include <cstdlib>

#include "DEV_Config.h"
#include "st7796.h"

// The panel initialised, or the program ended with status 1 after
// DEV_ModuleInit said what failed.
inline void start_module()
{
    // Each line reaches a pipe or log file when printed, not at exit.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (DEV_ModuleInit() != 0) {
        DEV_ModuleExit();
        std::exit(EXIT_FAILURE);
    }
    st7796_init();
}

#endif
