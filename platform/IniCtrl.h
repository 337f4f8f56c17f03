// IniCtrl.h: the settings component TIniCtrl, strings in an INI file in the program folder.
#pragma once

#include <string>

namespace platform {

// Reads and writes "key=value" lines under "[Section]" headers in the layout of the Windows
// profile functions: section and key names match without regard to case, blanks around keys and
// values are dropped, one pair of enclosing quotes is dropped from a value, and every other line
// of the file is kept as it is. Lines may end in "\r\n" or "\n"; the component writes "\n".
class TIniCtrl {
 public:
  TIniCtrl() = default;
  explicit TIniCtrl(std::string iniFile) : IniFile(std::move(iniFile)) {}

  // The file's name in the program folder (ProgramFolder, FileRoutines.h).
  std::string IniFile;
  std::string FileName() const;

  // The stored value, or Default when the file, the section or the key is missing. A key present
  // with an empty value gives the empty string.
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  // Writes one key at once, creating the file and the section when missing; an existing key is
  // replaced where it stands, a new one goes to the end of its section. The file is replaced
  // through a temporary file, so a failed write leaves it as it was. Raises
  // Exception "Unable to write to %s" (the file's path) when it cannot, and for a section, key or
  // value that a line cannot hold (a line break, a key with '=' or a section with ']').
  void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
};

}  // namespace platform
