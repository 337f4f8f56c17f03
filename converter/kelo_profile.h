// Options store (INI-style lines answering section/key questions) and the error device of the
// converter's support library.
#pragma once
#include <cstdio>

#include "kelo_mem.h"

namespace qsh2tga {

// Longest name the library takes (Linux's path limit); a longer one cannot be opened.
constexpr int kMaxName = 4095;

class COption : public MemObject {
 public:
  static constexpr int kMaxText = 100;
  char text[kMaxText + 1] = {};
  bool transient = false;
  COption* next = nullptr;
};

class ProgramProfile : public MemObject {
 public:
  ProgramProfile();
  virtual ~ProgramProfile();
  ProgramProfile(const ProgramProfile&) = delete;
  ProgramProfile& operator=(const ProgramProfile&) = delete;

  success Load(const char* fileName);
  void Clear();
  success Save(const char* fileName = nullptr);
  success GetOptionText(const char* section, const char* key, char* out, const char* def, int size);
  success GetOption(const char* section, const char* key, long* out, long def);
  success SetOption(const char* section, const char* key, const char* value, bool transient);
  success SetOption(const char* section, const char* key, long value, bool transient);

  // The lines in store order (for tests and for callers that list them).
  const COption* FirstLine() const { return lines; }
  bool Modified() const { return modified; }

 private:
  COption* findSection(const char* section);
  COption* findKey(COption* section, const char* key);
  COption* newLine(const char* text, bool transient);

  char fileName[kMaxName + 1] = {};
  COption* lines = nullptr;
  COption* cursor = nullptr;
  bool modified = false;
};

// The global store, filled by the library option "-kp".
extern ProgramProfile* ProfilePtr;
success ProfileGetOption(const char* section, const char* key, long* out, long def);
success ProfileGetOption(const char* section, const char* key, char* out, const char* def, int size);

// Error device.
void SetErrDevice(char letter);
char errGetDevice();
char errGetMode();
success errBegin();
void errEnd();
FILE* errGetFile();
void _Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void _FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void _Failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qsh2tga
