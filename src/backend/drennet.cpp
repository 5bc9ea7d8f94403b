#include "backend/get_job.h"

int main(int argc, char** argv) { return morvane::run_runner(argc > 0 ? argv[0] : "drennet"); }
