#include "platform/SystemService.h"

// windows.h first: shellapi.h needs its types.
#include <windows.h>

#include <shellapi.h>

#include <filesystem>

#include "platform/CloseEvent_windows.h"
#include "platform/Files.h"

namespace platform {

namespace {

constexpr DWORD kPollMillis = 200;
constexpr DWORD kStartWaitHint = 30000;
constexpr DWORD kRestartDelayMillis = 10000;
constexpr DWORD kFailureCountReset = 24 * 60 * 60;  // seconds

std::wstring wide(const std::string& utf8) { return pathFromUtf8(utf8).wstring(); }
std::string narrow(const std::wstring& text) { return utf8Name(std::filesystem::path(text)); }

// An argument as CommandLineToArgvW reads it back: quoted, the backslashes before the closing
// quote doubled. Windows names hold no quotes.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"" + argument;
  const std::size_t last = argument.find_last_not_of(L'\\');
  const std::size_t trailing = argument.size() - (last == std::wstring::npos ? 0 : last + 1);
  out.append(trailing, L'\\');
  return out + L"\"";
}

// A handle of the service manager or a service, closed at the end of its scope.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// The failure of `what`, with Windows' own words for the last error.
ServiceResult failure(const std::string& what) {
  const DWORD code = GetLastError();
  std::string message = what + " (error " + std::to_string(code) + ")";
  if (code == ERROR_ACCESS_DENIED) message += "\n需要管理员权限：请以管理员身份运行";
  return {false, message};
}

ServiceStatus statusOf(DWORD state) {
  switch (state) {
    case SERVICE_START_PENDING:
    case SERVICE_CONTINUE_PENDING:
      return ServiceStatus::starting;
    case SERVICE_RUNNING:
      return ServiceStatus::running;
    case SERVICE_STOP_PENDING:
    case SERVICE_PAUSE_PENDING:
    case SERVICE_PAUSED:
      return ServiceStatus::stopping;
    default:
      return ServiceStatus::stopped;
  }
}

bool queryStatus(SC_HANDLE service, SERVICE_STATUS& status) {
  return QueryServiceStatus(service, &status) != 0;
}

// Waits up to `patience` for `service` to stop; true when it has.
bool waitStopped(SC_HANDLE service, std::chrono::milliseconds patience) {
  SERVICE_STATUS status{};
  for (long long waited = 0;; waited += kPollMillis) {
    if (!queryStatus(service, status) || status.dwCurrentState == SERVICE_STOPPED) return true;
    if (waited >= patience.count()) return false;
    Sleep(kPollMillis);
  }
}

// Starts `service`, waiting out a manager that is busy starting another (as at boot); true when it
// runs or is on its way. A start the manager gave up waiting for still counts if it goes on.
bool startPatiently(SC_HANDLE service) {
  for (int tries = 0;; ++tries) {
    if (StartServiceW(service, 0, nullptr)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_SERVICE_ALREADY_RUNNING) return true;
    if (error == ERROR_SERVICE_REQUEST_TIMEOUT) {
      // The process may still reach the manager (a slow start, Wine's too): wait for it a while.
      SERVICE_STATUS status{};
      for (int polls = 0; polls < 150; ++polls) {
        if (queryStatus(service, status) && status.dwCurrentState == SERVICE_RUNNING) return true;
        Sleep(kPollMillis);
      }
      SetLastError(error);
      return false;
    }
    if (error != ERROR_SERVICE_DATABASE_LOCKED || tries == 60) {
      SetLastError(error);
      return false;
    }
    Sleep(kPollMillis);
  }
}

ServiceHandle openService(const std::string& name, DWORD access) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ServiceHandle(nullptr);
  return ServiceHandle(OpenServiceW(manager.get(), wide(name).c_str(), access));
}

// The running service and the manager's side of it, for runAsService.
struct Running {
  std::wstring name;
  std::function<int()> serve;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  int result = 0;
};
Running running;

void report(DWORD state, DWORD waitHint = 0) {
  running.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  running.status.dwCurrentState = state;
  running.status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  running.status.dwWaitHint = waitHint;
  ++running.status.dwCheckPoint;
  SetServiceStatus(running.handle, &running.status);
}

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING, kStartWaitHint);
      requestStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, wchar_t**) {
  running.handle = RegisterServiceCtrlHandlerExW(running.name.c_str(), onControl, nullptr);
  if (!running.handle) return;
  report(SERVICE_START_PENDING, kStartWaitHint);
  report(SERVICE_RUNNING);
  running.result = running.serve();
  // A failure is the service's own error code: the manager restarts the service after it.
  if (running.result != 0) {
    running.status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    running.status.dwServiceSpecificExitCode = static_cast<DWORD>(running.result);
  }
  report(SERVICE_STOPPED);
}

}  // namespace

ServiceResult installService(const ServiceSpec& spec) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return failure("cannot open the service manager / 无法打开服务管理器");
  std::wstring command = quoted(executablePath().wstring());
  for (const std::string& argument : spec.arguments) command += L" " + quoted(wide(argument));
  const std::wstring name = wide(spec.name);
  const std::wstring display = wide(spec.displayName);
  SC_HANDLE created =
      CreateServiceW(manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                     command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!created && GetLastError() == ERROR_SERVICE_EXISTS) {
    // Installed before, perhaps from another folder or with another home: now as asked.
    created = OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS);
    if (created && !ChangeServiceConfigW(created, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                         SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                         nullptr, nullptr, nullptr, display.c_str())) {
      CloseServiceHandle(created);
      return failure("cannot change the service " + spec.name + " / 无法修改服务");
    }
  }
  ServiceHandle service(created);
  if (!service) return failure("cannot register the service " + spec.name + " / 无法注册服务");

  std::wstring description = wide(spec.description);
  SERVICE_DESCRIPTIONW describe{description.data()};
  ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &describe);
  // Restarted 10 s after each failure; the count starts again after a day without one.
  SC_ACTION restart[3] = {{SC_ACTION_RESTART, kRestartDelayMillis},
                          {SC_ACTION_RESTART, kRestartDelayMillis},
                          {SC_ACTION_RESTART, kRestartDelayMillis}};
  SERVICE_FAILURE_ACTIONSW actions{kFailureCountReset, nullptr, nullptr, 3, restart};
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) {
    return failure("cannot set the service's restart after failure / 无法设置服务失败后重启");
  }
  // Also after a failed start that ended the process by itself, not only after a crash.
  SERVICE_FAILURE_ACTIONS_FLAG always{TRUE};
  ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &always);

  SERVICE_STATUS status{};
  if (queryStatus(service.get(), status) && status.dwCurrentState == SERVICE_RUNNING) {
    return {true,
            "service " + spec.name + " installed; it was running already / 服务已安装并在运行"};
  }
  if (!startPatiently(service.get())) {
    return failure("service " + spec.name + " installed but not started / 服务已安装但未能启动");
  }
  return {true, "service " + spec.name + " installed and started / 服务已安装并已启动"};
}

ServiceResult uninstallService(const std::string& name, std::chrono::milliseconds patience) {
  ServiceHandle service = openService(name, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) {
    if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
      return {true, "no service " + name + " is installed / 未安装服务"};
    }
    return failure("cannot open the service " + name + " / 无法打开服务");
  }
  SERVICE_STATUS status{};
  if (queryStatus(service.get(), status) && status.dwCurrentState != SERVICE_STOPPED) {
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    if (!waitStopped(service.get(), patience)) {
      return {false, "the service " + name + " did not stop / 服务未能停止"};
    }
  }
  if (!DeleteService(service.get())) {
    return failure("cannot remove the service " + name + " / 无法删除服务");
  }
  return {true, "service " + name + " stopped and removed / 服务已停止并已删除"};
}

ServiceResult startService(const std::string& name) {
  ServiceHandle service = openService(name, SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service || !startPatiently(service.get())) {
    return failure("cannot start the service " + name + " / 无法启动服务");
  }
  return {true, ""};
}

ServiceResult stopService(const std::string& name) {
  ServiceHandle service = openService(name, SERVICE_STOP);
  SERVICE_STATUS status{};
  if (!service || !ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    if (GetLastError() == ERROR_SERVICE_NOT_ACTIVE) return {true, ""};
    return failure("cannot stop the service " + name + " / 无法停止服务");
  }
  return {true, ""};
}

ServiceResult stopServiceAndWait(const std::string& name, std::chrono::milliseconds patience) {
  ServiceHandle service = openService(name, SERVICE_STOP | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (!service || !queryStatus(service.get(), status) ||
      status.dwCurrentState == SERVICE_STOPPED) {
    // Not installed, or not running; a service this user may not even query is not in the way.
    return {true, ""};
  }
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
      GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    return failure("cannot stop the service " + name + " / 无法停止服务");
  }
  if (!waitStopped(service.get(), patience)) {
    return {false, "the service " + name + " did not stop / 服务未能停止"};
  }
  return {true, "service " + name + " stopped / 服务已停止"};
}

ServiceState serviceState(const std::string& name) {
  ServiceState state;
  ServiceHandle service = openService(name, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
  SERVICE_STATUS status{};
  if (!service || !queryStatus(service.get(), status)) return state;
  state.status = statusOf(status.dwCurrentState);
  state.exitCode = status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                       ? status.dwServiceSpecificExitCode
                       : status.dwWin32ExitCode;
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed != 0 && QueryServiceConfigW(service.get(), config, needed, &needed)) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(config->lpBinaryPathName, &count);
    for (int i = 1; words && i < count; ++i) state.arguments.push_back(narrow(words[i]));
    if (words) LocalFree(words);
  }
  return state;
}

std::optional<int> runAsService(const std::string& name, const std::function<int()>& serve) {
  // Only the manager stops a service: `--close` of a user does not reach it.
  refuseCloseRequests();
  running.name = wide(name);
  running.serve = serve;
  SERVICE_TABLE_ENTRYW table[] = {{running.name.data(), serviceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) return std::nullopt;
  return running.result;
}

}  // namespace platform
