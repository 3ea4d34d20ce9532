/* The floor for the gate figure: a minimal C program with the same I/O as a
 * gate (read the request from standard input, write one decision line). */
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    char buf[65536];
    while (read(0, buf, sizeof buf) > 0) {
    }
    fputs("{\"decision\":\"deny\",\"reason\":\"floor\"}\n", stdout);
    return 2;
}
