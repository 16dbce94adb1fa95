#include "pages/Csv.h"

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
    : download_(response, "text/csv", fileName) {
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
  download_.finish();
}

void CsvWriter::send() {
  download_.send(block_);
  block_.clear();
}

}  // namespace pages
