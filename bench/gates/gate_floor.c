/* The least a gate can do: read the request to its end, print a decision. */
#include <unistd.h>

int main(void)
{
    static char buf[16384];
    while (read(0, buf, sizeof buf) > 0) {
    }
    static char const line[] = "{\"decision\":\"allow\"}\n";
    return write(1, line, sizeof line - 1) < 0;
}
