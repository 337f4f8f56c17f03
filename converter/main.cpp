// QSH2TGA: converts one QSH screenshot into one TGA file.
#include "qsh2tga_app.h"

int main(int argc, char** argv) { return qsh2tga::libMain(argc, argv); }
