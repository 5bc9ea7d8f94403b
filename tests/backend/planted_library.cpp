// A library planted under an X library's name: whatever loads it leaves a
// mark in its working folder.
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void leave_a_mark() {
    const int mark =
        open("planted-library-loaded", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (mark < 0) return;
    const char text[] = "loaded\n";
    if (write(mark, text, sizeof text - 1) < 0) {
    }
    close(mark);
}

}  // namespace
