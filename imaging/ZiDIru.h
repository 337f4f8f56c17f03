// ZiDIru.h: the adapters between the image classes and the C image libraries, one header each:
// libjpeg (ZiDIruJpeg.h), libpng (ZiDIruPng.h) and libtiff (ZiDIruTiff.h). Include what you use;
// this header gathers them for code that wants the whole unit.
#pragma once

#include "ZiDIruJpeg.h"
#include "ZiDIruPng.h"
#include "ZiDIruTiff.h"
