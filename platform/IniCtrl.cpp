// IniCtrl.cpp: a small INI reader and writer with the profile functions' matching rules.
#include "IniCtrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

#include "FileRoutines.h"
#include "SysUtils.h"

namespace platform {
namespace {

// Looks up one value in an INI file or changes one line of it, reading the file afresh for each
// call. ReadLines loads the text as lines, and SectionOf is tried on a line before KeyOf, so a
// header closes the section before it. Reading stops at the first match. Writing edits the list of
// lines, puts all of it into a temporary file beside the target and renames that over it.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Splits the file into lines without their line ends; false when it exists but cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  struct stat st;
  // A missing file counts as read, with no lines: ReadString then falls to its default and
  // WriteString can create the file. Other stat errors fail.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // Reaching the end sets only the eof and fail bits, so bad() singles out a real read error.
  return !in.bad();
}

// The section named by a "[name]" line, or false.
bool SectionOf(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line (comments and other lines have none).
bool KeyOf(const std::string& line, std::string& key, std::string& value) {
  const std::string t = Trim(line);
  if (t.empty() || t.front() == ';') return false;
  // The first '=' divides the line, so "a = b=c" gives the key "a" and the value "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// The size test keeps a value that is a single quote character from being taken for a pair.
std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

std::string TIniCtrl::FileName() const { return ProgramFolder() + IniFile; }

std::string TIniCtrl::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  std::vector<std::string> lines;
  if (!ReadLines(FileName(), lines)) return Default;
  bool inSection = false;
  for (const std::string& line : lines) {
    std::string name, key, value;
    if (SectionOf(line, name)) {
      // The search goes on after the section ends, so a later section of the same name is looked
      // through too.
      inSection = SameName(name, Section);
    } else if (inSection && KeyOf(line, key, value) && SameName(key, Key)) {
      return Unquote(value);
    }
  }
  return Default;
}

void TIniCtrl::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Value) {
  const std::string path = FileName();
  const auto fail = [&path]() { throw Exception(Format("Unable to write to %s", path.c_str())); };
  const auto holdsBreak = [](const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
  };
  // Checked before the file is touched. SectionOf stops at the first ']' and KeyOf at the first
  // '=', so a key "a=b" would be read back as "a".
  if (holdsBreak(Section) || holdsBreak(Key) || holdsBreak(Value) ||
      Key.find('=') != std::string::npos || Section.find(']') != std::string::npos ||
      Trim(Key).empty())
    fail();

  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) fail();
  const std::string entry = Key + "=" + Value;
  bool inSection = false, done = false;
  size_t sectionEnd = std::string::npos;  // index after the section's last non-blank line
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string name, key, value;
    if (SectionOf(lines[i], name)) {
      if (inSection) break;
      inSection = SameName(name, Section);
      if (inSection) sectionEnd = i + 1;
    } else if (inSection) {
      if (KeyOf(lines[i], key, value) && SameName(key, Key)) {
        lines[i] = entry;
        done = true;
      } else if (!Trim(lines[i]).empty()) {
        sectionEnd = i + 1;
      }
    }
  }
  if (!done) {
    // With the lines "[A]", "x=1", "", "[B]", a new key of A has sectionEnd 2 and goes in before
    // the blank line, which keeps separating the sections.
    if (sectionEnd != std::string::npos) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else {
      lines.push_back("[" + Section + "]");
      lines.push_back(entry);
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";

  const std::string folder = path.find('/') == std::string::npos ? std::string(".")
                                                                 : DirectoryPartOf(path);
  std::vector<char> temp;
  std::string pattern = folder;
  if (pattern.back() != '/') pattern += '/';
  // The temporary file shares the target's folder because rename cannot cross file systems.
  pattern += ".zqini-XXXXXX";
  temp.assign(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail();
  struct stat st;
  // mkostemp creates the file readable by its owner only, so the old file's permission bits are
  // carried over.
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0;
  size_t off = 0;
  while (ok && off < text.size()) {
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the text, hence the offset; a result of 0 counts as failure,
    // or the loop could spin forever.
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.data(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.data());
    fail();
  }
}

}  // namespace platform
