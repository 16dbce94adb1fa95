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
  for (const char c : text) {
    if (c == '"') block_ += '"';
    block_ += c;
  }
  block_ += '"';
}

void CsvWriter::record(std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (const std::string_view text : fields) {
    if (!first) block_ += ',';
    first = false;
    appendField(text);
  }
  block_ += "\r\n";
  if (block_.size() >= kBlockBytes) send();
}

void CsvWriter::finish() { send(); }

void CsvWriter::send() {
  if (block_.empty()) return;
  response_.writeBuffer(block_.data(), block_.size());
  block_.clear();
}

}  // namespace pages
