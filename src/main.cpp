#include "shell/startup.h"

int main(int argc, char** argv) { return lq::run(argc, argv); }
