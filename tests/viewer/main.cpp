// The viewer's test executable.
#include "qt_test_main.h"

int main(int argc, char** argv) { return RunQtImagingTests(argc, argv); }
