// A second program using the library: configures from argv[1], takes ownership, says "owned"
// on standard output and waits until it is killed.
#include "pulsark/pulsark.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2 || !X04(argv[1]) || !X40(0)) {
        std::printf("failed %u\n", unsigned(X13(nullptr, 0)));
        return 1;
    }
    std::printf("owned\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
