// Stands in for netsh.exe in tools/windows/installer.sh's Wine prefix, whose own netsh has no
// firewall: appends its command line, in UTF-8, to the file that RB_NETSH_LOG names, and
// succeeds, so the test can read which rules the installer and the uninstaller asked for.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  const wchar_t* line = GetCommandLineW();
  wchar_t log[MAX_PATH] = L"";
  if (GetEnvironmentVariableW(L"RB_NETSH_LOG", log, MAX_PATH) == 0) return 1;
  std::string utf8(std::wcslen(line) * 4 + 1, '\0');
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, nullptr);
  if (size <= 1) return 1;
  FILE* file = _wfopen(log, L"ab");
  if (!file) return 1;
  std::fwrite(utf8.data(), 1, static_cast<std::size_t>(size - 1), file);
  std::fputs("\n", file);
  std::fclose(file);
  return 0;
}
