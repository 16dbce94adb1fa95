// How the program is registered with the system's service manager.
#pragma once

namespace host {

inline constexpr const char* kServiceName = "recordbook";
inline constexpr const char* kServiceDisplayName = "记录簿借还系统";
inline constexpr const char* kServiceDescription =
    "记录簿借还系统的网络服务：在浏览器中登记记录簿的借出与归还";

}  // namespace host
