#include "pages/Csv.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Files.h"

namespace pages {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first characters with which a spreadsheet starts a formula (or, for tab and carriage
// return, hides one behind blank space).
bool startsFormula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

CsvWriter::CsvWriter(HttpServer::Response& response, std::string_view fileName)
    : response_(response) {
  response_.contentType = "text/csv";
  response_.headers["Content-Disposition"] =
      "attachment; filename=\"" + std::string(fileName) + "\"";
  block_.reserve(kBlockBytes + 1024);
  block_ += kByteOrderMark;
}

void CsvWriter::appendField(std::string_view text) {
  block_ += '"';
  if (startsFormula(text)) block_ += '\'';
  // Each quote doubled; the runs between quotes copied whole.
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"')) {
    block_.append(text.data(), quote + 1);
    block_ += '"';
    text.remove_prefix(quote + 1);
  }
  block_ += text;
  block_ += '"';
}

void CsvWriter::record(std::span<const std::string_view> fields) {
  bool first = true;
  for (const std::string_view text : fields) {
    if (!first) block_ += ',';
    first = false;
    appendField(text);
  }
  block_ += "\r\n";
  if (block_.size() >= kBlockBytes) send();
}

void CsvWriter::finish() {
  send();
  sendKept(true);
}

void CsvWriter::endIfGone() {
  if (response_.peerGone()) response_.close();
}

void CsvWriter::send() {
  if (block_.empty()) return;
  std::string_view rest = block_;
  if (sendKept(false)) rest.remove_prefix(response_.writeNow(rest));
  endIfGone();
  if (!rest.empty()) {
    if (!kept_) kept_.reset(platform::openTemporaryFile());
    if (!kept_ || std::fseek(kept_.get(), keptEnd_, SEEK_SET) != 0 ||
        std::fwrite(rest.data(), 1, rest.size(), kept_.get()) != rest.size()) {
      throw std::runtime_error("the CSV download could not be kept in a temporary file");
    }
    keptEnd_ += static_cast<long>(rest.size());
  }
  block_.clear();
}

bool CsvWriter::sendKept(bool wait) {
  std::string chunk;
  while (keptRead_ < keptEnd_) {
    chunk.resize(static_cast<std::size_t>(std::min<long>(keptEnd_ - keptRead_, kBlockBytes)));
    if (std::fseek(kept_.get(), keptRead_, SEEK_SET) != 0 ||
        std::fread(chunk.data(), 1, chunk.size(), kept_.get()) != chunk.size()) {
      throw std::runtime_error("the CSV download could not be read back from its temporary file");
    }
    const std::size_t taken =
        wait ? (response_.writeBuffer(chunk.data(), chunk.size()), chunk.size())
             : response_.writeNow(chunk);
    keptRead_ += static_cast<long>(taken);
    endIfGone();
    if (taken < chunk.size()) return false;
  }
  return true;
}

}  // namespace pages
