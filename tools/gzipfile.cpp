// Build tool: writes the gzip form of one file (zlib, best compression) for the carried
// document root, or an empty file when compressing would not make it smaller.
// Usage: gzipfile INPUT OUTPUT
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // the largest window, with a gzip wrapper
constexpr int kMemLevel = 9;

bool compress(const std::string& in, std::string& out) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  out.resize(deflateBound(&stream, in.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gzipfile INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  const std::string in((std::istreambuf_iterator<char>(input)), {});
  std::string out;
  if (!input.good() && !input.eof()) {
    std::cerr << "gzipfile: cannot read " << argv[1] << "\n";
    return 1;
  }
  if (!compress(in, out)) {
    std::cerr << "gzipfile: cannot compress " << argv[1] << "\n";
    return 1;
  }
  if (out.size() >= in.size()) out.clear();
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!output.good()) {
    std::cerr << "gzipfile: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
