// Presses Ctrl-C at a console program, for tools/windows/black-box.sh under Wine, where a
// program started from a script has no console for the terminal's Ctrl-C to reach.
//   ctrl-c-probe PORT OUTPUT COMMAND-LINE
// Opens a console, runs COMMAND-LINE on it with its output into the file OUTPUT, waits (up to
// 120 s) until 127.0.0.1:PORT takes connections, sends the console Ctrl-C and waits (up to 30 s)
// for the program's end. Prints the program's exit code; exit status 0 when it ended by itself.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool listening(unsigned short port) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  closesocket(s);
  return connected;
}

BOOL WINAPI ignore(DWORD) { return TRUE; }

int fail(const char* what) {
  std::fprintf(stderr, "ctrl-c-probe: %s (error %lu)\n", what, GetLastError());
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return fail("usage: ctrl-c-probe PORT OUTPUT COMMAND-LINE");
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const auto port = static_cast<unsigned short>(std::wcstoul(argv[1], nullptr, 10));

  FreeConsole();
  if (!AllocConsole()) return fail("no console");
  SetConsoleCtrlHandler(ignore, TRUE);  // the Ctrl-C is for the program, not for the probe

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return fail("cannot write the output file");
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = start.hStdError = output;
  PROCESS_INFORMATION program{};
  std::wstring command = argv[3];
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &program)) {
    return fail("cannot start the program");
  }
  CloseHandle(output);

  for (int waited = 0; !listening(port); waited += 250) {
    if (waited >= 120000 || WaitForSingleObject(program.hProcess, 250) == WAIT_OBJECT_0) {
      TerminateProcess(program.hProcess, 1);
      return fail("the program never took connections");
    }
  }
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return fail("cannot send Ctrl-C");
  if (WaitForSingleObject(program.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(program.hProcess, 1);
    std::printf("still running 30 s after Ctrl-C\n");
    return 1;
  }
  DWORD code = 1;
  GetExitCodeProcess(program.hProcess, &code);
  std::printf("exit code %lu\n", code);
  return 0;
}
