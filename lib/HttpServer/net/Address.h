// What the two socket layers share of addresses.
#pragma once

#include <string>

namespace HttpServer::net {

// True for text of digits and exactly three dots: such an address is parsed as it stands and
// never handed to the name resolver.
inline bool isDottedQuad(const std::string& text) {
  int dots = 0;
  for (char c : text) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// "a.b.c.d" for the four bytes of an IPv4 address in network order. Written by hand rather than
// by inet_ntop, whose sprintf cost a measurable share of a small answer.
std::string dottedQuadText(const unsigned char* bytes);

}  // namespace HttpServer::net
