// The converter program: the support library's start-up and shut-down around the conversion, and
// the conversion's command line.
#pragma once

#include "kelo_file.h"

namespace qsh2tga {

constexpr const char* kVersion = "1.1";

// The library's entry: takes its own options out of the list, starts the error device, memory
// manager and file library, runs appMain, and stops them again. Its result is the exit status.
int libMain(int argc, char** argv);
void parseLibraryOptions(int* argc, char** argv);
void removeArgument(int index, int* argc, char** argv);
int appMain(int argc, char** argv);
void printUsage();

// The working directory when the program started ("." when it could not be read).
const char* libStartDir();

// The name rule: cuts the last path component at its first '.' and appends the extension.
// Writes into out (outSize bytes) and returns the length the finished name needs; a result of
// outSize or more means it did not fit.
size_t finishName(const char* name, const char* extension, char* out, size_t outSize);

}  // namespace qsh2tga
