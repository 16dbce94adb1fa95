// Reads an INI file by the rules of the inih library as Debian builds it, so that a settings
// file reads the same as it always did, on every platform: "[section]" lines, "name=value" or
// "name: value" pairs with blanks trimmed, whole-line comments after ';' or '#', inline comments
// after a blank and ';', continuation lines that start with a blank, a UTF-8 byte order mark,
// lines read 199 bytes at a time, section and key names cut to 49 bytes. A line that does not
// parse is skipped. Pure; safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace host {

// Called for each value, in file order, with its section and key as they stand.
using IniEntry =
    std::function<void(std::string_view section, std::string_view name, std::string_view value)>;

// Calls `entry` for each value in `text`.
void parseIni(std::string_view text, const IniEntry& entry);

// Calls `entry` for each value of `file`; false when it cannot be read.
bool readIniFile(const std::filesystem::path& file, const IniEntry& entry);

}  // namespace host
