#include "ConsoleFront.h"

#include <ostream>

#include "LocalAddress.h"

namespace host {

void ConsoleFront::starting() { out_ << "服务器正在启动" << std::endl; }

void ConsoleFront::geturl(const std::string&, std::uint16_t port) {
  out_ << "服务器正在运行 " << localUrl(localAddress(), port) << std::endl;
}

void ConsoleFront::failed(const std::string& errorText) {
  failed_ = true;
  out_ << "服务器启动失败：" << errorText << std::endl;
  if (host_) host_->writeErrorLog(errorText);
}

void ConsoleFront::stopped() { out_ << "服务器已经停止" << std::endl; }

}  // namespace host
