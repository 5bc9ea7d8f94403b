#include "backend/get_job.h"
#include "backend/platform.h"

int main(int argc, char** argv) {
    return morvane::run_runner(morvane::platform::argument_zero(argc > 0 ? argv[0] : nullptr));
}
