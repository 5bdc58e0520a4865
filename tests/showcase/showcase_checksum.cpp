// Prints the checksum that the showcase test compares with, for a snapshot
// of the showcase: make showcase-checksum stores it.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "checksum.h"
#include "panel_snapshot.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: showcase_checksum SNAPSHOT.png\n");
        return 2;
    }
    testsupport::PanelSnapshot snapshot;
    std::string error;
    if (!testsupport::read_panel_snapshot(argv[1], &snapshot, &error)) {
        std::fprintf(stderr, "showcase_checksum: %s\n", error.c_str());
        return 1;
    }
    std::printf("%016" PRIx64 "\n", showcasetest::checksum(snapshot));
    return 0;
}
