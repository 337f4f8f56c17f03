/*
 * Keeps options as a linked list of raw text lines, so that saving preserves their order along
 * with comments and unknown text. A lookup finds the section head, then the key below it; a change
 * rewrites that line or links in a new one. The free functions put the same questions to the store
 * behind ProfilePtr. errBegin takes the error mode from there, so options must be loaded before it
 * runs. Reports go to the file errGetFile gives, or else to standard error.
 */
#include "kelo_profile.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace qsh2tga {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Case-insensitive (letters A to Z) comparison of the first n characters.
bool sameStart(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
    if (!a[i]) return true;
  }
  return true;
}

void copyText(char* out, const char* in, int size) {
  if (size <= 0) return;
  size_t n = std::strlen(in);
  if (n > size_t(size - 1)) n = size_t(size - 1);
  std::memcpy(out, in, n);
  out[n] = 0;
}

}  // namespace

ProgramProfile::ProgramProfile() = default;

ProgramProfile::~ProgramProfile() {
  Clear();
}

COption* ProgramProfile::newLine(const char* text, bool transient) {
  COption* line = new COption;
  if (!line) return nullptr;
  copyText(line->text, text, COption::kMaxText + 1);
  line->transient = transient;
  return line;
}

success ProgramProfile::Load(const char* name) {
  // Clear may save changed lines, and that must happen while fileName still holds the old name. A
  // missing file then leaves an empty store and gives 0.
  Clear();
  if (std::strlen(name) > size_t(kMaxName)) return 0;
  copyText(fileName, name, sizeof fileName);
  FILE* f = std::fopen(name, "r");
  if (!f) return 0;
  COption* tail = nullptr;
  char buffer[COption::kMaxText];  // each read takes at most 99 characters
  success result = 1;
  // One read takes 99 characters at most, so a line of 150 becomes two entries, of 99 and 51
  // characters, and the second is searched as a line of its own.
  while (std::fgets(buffer, sizeof buffer, f)) {
    size_t n = std::strlen(buffer);
    if (n && buffer[n - 1] == '\n') buffer[--n] = 0;
    if (n && buffer[n - 1] == '\r') buffer[--n] = 0;
    COption* line = newLine(buffer, false);
    if (!line) { result = 0; break; }
    if (tail) tail->next = line; else lines = line;
    tail = line;
  }
  std::fclose(f);
  return result;
}

void ProgramProfile::Clear() {
  // Changed lines are written out before they are freed, so dropping the store also saves it.
  if (modified) Save(nullptr);
  while (lines) {
    COption* next = lines->next;
    delete lines;
    lines = next;
  }
  cursor = nullptr;
  modified = false;
}

success ProgramProfile::Save(const char* name) {
  if (name) {
    if (std::strlen(name) > size_t(kMaxName)) return 0;
    copyText(fileName, name, sizeof fileName);
  }
  if (!lines) return 1;
  if (!fileName[0]) return 0;
  FILE* f = std::fopen(fileName, "w");
  if (!f) return 0;
  bool ok = true;
  for (COption* l = lines; l; l = l->next)
    if (!l->transient && std::fprintf(f, "%s\n", l->text) < 0) ok = false;
  // Buffered text may reach the disk only at fclose, so its result counts too. After a failure
  // modified stays set and a later Save can try again.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) return 0;
  modified = false;
  return 1;
}

COption* ProgramProfile::findSection(const char* section) {
  size_t n = std::strlen(section);
  for (cursor = lines; cursor; cursor = cursor->next) {
    const char* t = cursor->text;
    // sameStart fails at the end of a shorter line, so t[1 + n] is read only after n matching
    // characters and lies within the text.
    if (t[0] == '[' && sameStart(t + 1, section, n) && t[1 + n] == ']') return cursor;
  }
  return nullptr;
}

// The search ends at the next section head, and of duplicate keys the first wins. The '=' must
// follow directly: "Width" matches neither "Width2=5" nor "Width =5".
COption* ProgramProfile::findKey(COption* section, const char* key) {
  size_t n = std::strlen(key);
  for (cursor = section->next; cursor; cursor = cursor->next) {
    const char* t = cursor->text;
    if (t[0] == '[') return nullptr;
    if (std::strlen(t) > n && sameStart(t, key, n) && t[n] == '=') return cursor;
  }
  return nullptr;
}

// The default is copied first, so out is filled even when the result is 0. The line
// "Width=64;pixels" gives "64"; the cut at ';' is made in a copy, which keeps the comment in the
// store.
success ProgramProfile::GetOptionText(const char* section, const char* key, char* out, const char* def,
                                      int size) {
  copyText(out, def, size);
  COption* s = findSection(section);
  COption* line = s ? findKey(s, key) : nullptr;
  if (!line) return 0;
  char copy[COption::kMaxText + 1];
  copyText(copy, line->text, sizeof copy);
  if (char* semi = std::strchr(copy, ';')) *semi = 0;
  const char* eq = std::strchr(copy, '=');
  copyText(out, eq ? eq + 1 : "", size);
  return 1;
}

// The default travels as text, so one strtol serves both cases. A stored value that does not begin
// with a number gives 0, not def, and still counts as found.
success ProgramProfile::GetOption(const char* section, const char* key, long* out, long def) {
  char defText[24];
  std::snprintf(defText, sizeof defText, "%ld", def);
  char value[20];
  success found = GetOptionText(section, key, value, defText, sizeof value);
  *out = std::strtol(value, nullptr, 10);
  return found;
}

success ProgramProfile::SetOption(const char* section, const char* key, const char* value, bool transient) {
  char text[COption::kMaxText + 1];
  std::snprintf(text, sizeof text, "%s=%s", key, value);
  COption* s = findSection(section);
  if (!s) {
    char head[COption::kMaxText + 1];
    std::snprintf(head, sizeof head, "[%s]", section);
    s = newLine(head, transient);
    if (!s) return 0;
    COption** end = &lines;
    while (*end) end = &(*end)->next;
    *end = s;
  }
  if (COption* line = findKey(s, key)) {
    copyText(line->text, text, sizeof line->text);
    line->transient = transient;
  } else {
    line = newLine(text, transient);
    if (!line) return 0;
    // Linking directly below the head keeps the key inside its section, whatever follows; the
    // newest key comes first.
    line->next = s->next;
    s->next = line;
  }
  if (!transient) modified = true;
  return 1;
}

success ProgramProfile::SetOption(const char* section, const char* key, long value, bool transient) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return SetOption(section, key, text, transient);
}

namespace {
ProgramProfile globalProfile;
char deviceLetter = 'C';
char errorMode = 'N';
FILE* errorFile = nullptr;

void report(const char* caption, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  if (FILE* f = errGetFile()) {
    std::fprintf(f, "%s\n", text);
  } else {
    // A console program has no message box of its own: the report goes to standard error.
    std::fprintf(stderr, "%s %s\n", caption, text);
  }
}
}  // namespace

ProgramProfile* ProfilePtr = &globalProfile;

success ProfileGetOption(const char* section, const char* key, long* out, long def) {
  return ProfilePtr->GetOption(section, key, out, def);
}

success ProfileGetOption(const char* section, const char* key, char* out, const char* def, int size) {
  return ProfilePtr->GetOptionText(section, key, out, def, size);
}

void SetErrDevice(char letter) { deviceLetter = letter; }
char errGetDevice() { return deviceLetter; }
char errGetMode() { return errorMode; }

success errBegin() {
  char def[2] = {deviceLetter, 0};
  char mode[2];
  // The letter from SetErrDevice is only the default here; an ErrorDevice option overrides it. The
  // two-byte buffer keeps just the first letter, so "File" gives F. An unknown letter leaves
  // errorMode as it was.
  ProfileGetOption("Profile", "ErrorDevice", mode, def, sizeof mode);
  char m = upper(mode[0]);
  if (m == 'A' || m == 'C' || m == 'F' || m == 'N') errorMode = m;
  return 1;
}

void errEnd() {}

FILE* errGetFile() { return errorMode == 'F' ? errorFile : nullptr; }

void _Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report("_Error()", format, args);
  va_end(args);
}

void _FatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report("_FatalError()", format, args);
  va_end(args);
  // std::exit runs the destructor of globalProfile, which saves changed options, but destroys no
  // objects on the stack.
  std::exit(1);
}

void _Failure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report("_Failure()", format, args);
  va_end(args);
  std::exit(1);
}

}  // namespace qsh2tga
