// A program that only runs until it is ended: what a condition task on a
// program's end waits for, under a name of the test's own.
#include <windows.h>

int main() {
    Sleep(INFINITE);
    return 0;
}
