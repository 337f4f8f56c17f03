/*
 * Runs the conversion from the command line to the exit status. libMain first takes out the
 * library's own arguments, then starts the error, memory and file systems in that order, calls
 * appMain and shuts them down in reverse. appMain sorts the remaining arguments into options and
 * names, loads the bitmap and writes the TGA; once a name is allocated, failures meet at one
 * cleanup label. Both names pass through finishName, which replaces whatever extension was typed.
 */
#include "qsh2tga_app.h"

#include <cstdio>
#include <cstring>

#include "targa.h"

namespace qsh2tga {
namespace {

char startDir[kMaxDirText + 1] = ".";

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only text is folded, so prefix must be given in lower case.
bool prefixNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (lower(*text) != *prefix) return false;
  return true;
}

// A name of the command line, finished by the name rule, in memory of the memory manager.
struct Name {
  char* text = nullptr;
  bool tooLong = false;  // beyond what a Linux path may hold: it cannot be opened
};

// finishName runs twice, first to measure and then to fill. The old text is freed in between, so
// raw must not point into it.
bool setName(Name& name, const char* raw, const char* extension) {
  size_t need = finishName(raw, extension, nullptr, 0);
  void* memory;
  if (need + 1 > 0xFFFFFFFFu || !_memAlloc(&memory, uint32_t(need + 1)) || !memory) return false;
  memFree(name.text);
  name.text = static_cast<char*>(memory);
  finishName(raw, extension, name.text, need + 1);
  name.tooLong = need > size_t(kMaxName);
  return true;
}

bool isConverterOption(const char* text) {
  return std::strncmp(text, "nocompress", 9) == 0 || std::strncmp(text, "16bit", 5) == 0 ||
         std::strncmp(text, "32bit", 5) == 0;
}

}  // namespace

const char* libStartDir() { return startDir; }

// Only the last path component is searched, and its first dot counts: "shots.old/map.1.qsh" with
// ".tga" keeps 13 characters and gives "shots.old/map.tga", length 17. The result leaves out the
// final zero, so the buffer needs one byte more; a smaller one gets an empty string.
size_t finishName(const char* name, const char* extension, char* out, size_t outSize) {
  const char* component = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') component = p + 1;
  if (component == name && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
      name[1] == ':')
    component = name + 2;
  const char* dot = std::strchr(component, '.');
  size_t keep = dot ? size_t(dot - name) : std::strlen(name);
  size_t ext = std::strlen(extension);
  size_t need = keep + ext;
  if (out && outSize > need) {
    std::memcpy(out, name, keep);
    std::memcpy(out + keep, extension, ext + 1);
  } else if (out && outSize > 0) {
    out[0] = 0;
  }
  return need;
}

void removeArgument(int index, int* argc, char** argv) {
  if (index < 0 || index >= *argc) return;
  for (int i = index; i + 1 < *argc; ++i) argv[i] = argv[i + 1];
  --*argc;
  argv[*argc] = nullptr;
}

void parseLibraryOptions(int* argc, char** argv) {
  int i = 0;
  while (i < *argc) {
    const char* a = argv[i];
    if (prefixNoCase(a, "-ke")) {
      char letter = char(a[3] >= 'a' && a[3] <= 'z' ? a[3] - 'a' + 'A' : a[3]);
      // With any other letter the argument stays in the list, and appMain later passes over it as
      // an option.
      if (letter == 'A' || letter == 'C' || letter == 'F' || letter == 'N') {
        SetErrDevice(letter);
        removeArgument(i, argc, argv);
        // The next argument has moved into slot i, so i must not advance.
        continue;
      }
    } else if (prefixNoCase(a, "-kp")) {
      const char* name = a[3] ? a + 3 : "OPTIONS.INI";
      std::printf("\nOverriding default behavior with Options file: '%s'\n", name);
      ProfilePtr->Load(name);  // a name too long for a path is a file that cannot be opened
      removeArgument(i, argc, argv);
      continue;
    }
    ++i;
  }
}

void printUsage() {
  std::printf("Usage:\n");
  std::printf("\tqsh2tga [-nocompress] [-16bit] [-32bit] input [output]\n");
}

int appMain(int argc, char** argv) {
  Name input, output;
  bool haveInput = false, haveOutput = false;
  const char* rawOutput = nullptr;
  bool compress = true, want16 = false, want32 = false, ok = true;
  Bitmap* bitmap = nullptr;
  KeloFile* in = nullptr;
  KeloFile* out = nullptr;

  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // '/' also begins every absolute path: it starts an option only when one is spelt after it.
    if (a[0] == '-' || (a[0] == '/' && isConverterOption(a + 1))) {
      const char* t = a + 1;
      if (std::strncmp(t, "nocompress", 9) == 0) compress = false;
      else if (std::strncmp(t, "16bit", 5) == 0) want16 = true;
      else if (std::strncmp(t, "32bit", 5) == 0) want32 = true;
      // Unknown options starting with '-' are skipped without a message; so is a third name
      // further down.
      continue;
    }
    if (!haveInput) {
      haveInput = true;
      if (!setName(input, a, ".qsh")) ok = false;
    } else if (!haveOutput) {
      haveOutput = true;
      rawOutput = a;
    }
  }

  std::printf("QSH2TGA %s\n", kVersion);
  int status = 1;
  if (!haveInput) {
    std::printf("Must give an input filename.\n");
    printUsage();
    return 1;
  }
  if (!ok) goto done;  // no memory for the names
  // Without an output name the finished input name serves as the source: "shot.qsh" gives
  // "shot.tga".
  if (!setName(output, haveOutput ? rawOutput : input.text, ".tga")) {
    ok = false;
    goto done;
  }
  std::printf(compress ? "Using image compression.\n" : "Not using image compression.\n");

  if (input.tooLong || !fileOpenRead(&in, input.text)) {
    std::printf("Couldn't open file %s for reading.\n", input.text);
    printUsage();
    ok = false;
    goto done;
  }
  if (!bitmapLoad(&bitmap, in)) {
    std::printf("Bitmap load failed.\n");
    ok = false;
    goto done;
  }
  if (output.tooLong || !fileCreate(&out, output.text)) {
    std::printf("Couldn't open file %s for output.\n", output.text);
    ok = false;
    goto done;
  }
  {
    // 16 wins when both depths are asked for. The enclosing block is needed because C++ forbids a
    // goto past an initialised variable into its scope.
    int depth = want16 ? 16 : want32 ? 32 : 24;
    std::printf("Generating %d-bit image... will be done soon.\n", depth);
    if (targaWrite(bitmap, out, compress, false, depth)) {
      std::printf("QSH to TGA image conversion from %s to %s successful!\n", input.text, output.text);
    } else {
      std::printf("Error encountered building targa.\n");
      // No truncated TGA may be left to pass for a finished conversion.
      fileDelete(output.text);
      ok = false;
    }
  }

done:
  bitmapFree(bitmap);
  if (in) fileClose(in);
  memFree(input.text);
  memFree(output.text);
  status = ok ? 0 : 1;
  return status;
}

int libMain(int argc, char** argv) {
  // This comes first because errBegin reads the device letter and the store that these options
  // set.
  parseLibraryOptions(&argc, argv);
  fileSetProgramPath(argc > 0 ? argv[0] : "");
  if (!fileGetDir(startDir)) std::strcpy(startDir, ".");
  if (!errBegin()) {
    std::fprintf(stderr, "Failed to initialize error system.\n");
    return -1;
  }
  if (!memBegin()) {
    errEnd();
    return -1;
  }
  if (!fileBegin()) {
    ProfilePtr->Clear();
    memEnd();
    errEnd();
    return -1;
  }
  int status = appMain(argc, argv);
  fileEnd();
  // The store's lines belong to the memory manager, so they are saved and freed before memEnd; the
  // destructor of globalProfile then finds an empty list.
  ProfilePtr->Clear();
  memEnd();
  errEnd();
  std::fflush(stdout);
  return status;
}

}  // namespace qsh2tga
