// Everything of the screenshot converter's library that other code may use: the support library
// (memory pools, options store, file objects), the chunk files, the in-memory bitmap with the QSH
// reader and writer, the TGA writer and readers, and the program's command line.
#pragma once

#include "kelo_file.h"
#include "kelo_mem.h"
#include "kelo_profile.h"
#include "kiff.h"
#include "qsh2tga_app.h"
#include "qsh_bitmap.h"
#include "targa.h"
