// The end-of-page signal: raised by Response::close, redirect, errorStatus and error to leave
// the running page at once. The server's one guard catches it; it is never an error.
#pragma once

namespace HttpServer {

struct PageEnd {};

}  // namespace HttpServer
