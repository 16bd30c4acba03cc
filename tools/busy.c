/* One busy process for tools/loadtest.sh. "spin" keeps a core busy; "stream MB"
   reads and writes its way through a buffer of MB megabytes, as a compiler's
   passes over their data do, so that it takes caches and memory bandwidth from
   its neighbours as well as a core. Ends within a round once its parent has
   gone, so a killed run leaves none behind. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const pid_t parent = getppid();
    const int stream = argc == 3 && strcmp(argv[1], "stream") == 0;
    if (!stream && !(argc == 2 && strcmp(argv[1], "spin") == 0)) {
        fprintf(stderr, "usage: busy spin | busy stream MB\n");
        return 2;
    }
    const size_t bytes = stream ? (size_t)strtoul(argv[2], NULL, 10) << 20 : 0;
    unsigned char *buffer = stream ? calloc(bytes, 1) : NULL;
    if (stream && (bytes == 0 || !buffer)) {
        fprintf(stderr, "busy: no buffer of %s MB\n", argv[2]);
        return 1;
    }
    volatile unsigned long sink = 0;
    while (getppid() == parent) {
        if (stream) {
            /* A line at a time in order, and one read elsewhere for each. */
            for (size_t i = 0; i < bytes; i += 64) {
                buffer[i] += (unsigned char)sink;
                sink += buffer[(i * 2654435761u) % bytes];
            }
        } else {
            for (unsigned long n = 0; n < 100000000ul; ++n)
                sink += n;
        }
    }
    free(buffer);
    return 0;
}
