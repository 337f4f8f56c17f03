// main.cpp: the executable's entry; the viewer reads no command line.
#include "ProgramMain.h"

int main(int, char** argv) { return ProgramMain(argv[0]); }
