/*
 * Builds a list download as an Excel workbook in a temporary file through libxlsxwriter, then
 * streams that file to the client. The first record becomes the header and opens the first sheet;
 * later ones go through writeRow, and a full sheet makes addSheet start another under the same
 * header. Column widths are gathered while cells are written and applied when a sheet is left or
 * the workbook is finished. finish() must come last, since it closes the workbook that the other
 * steps write to.
 */
#include "pages/Xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/Files.h"
#include "platform/Random.h"

namespace pages {

namespace {

constexpr std::string_view kMediaType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// A new empty file of the system's temporary folder, only the owner's, with a name no one can
// guess.
std::filesystem::path createWorkbookFile() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  // Only a name already taken is worth another try; missing random bytes or a failed creation ends
  // the loop at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char random[8];
    if (!platform::secureRandom(random, sizeof random)) break;
    std::string name = "recordbook-";
    for (const unsigned char byte : random) {
      name += "0123456789abcdef"[byte >> 4];
      name += "0123456789abcdef"[byte & 15];
    }
    const std::filesystem::path file = folder / (name + ".xlsx");
    const platform::Created created = platform::createNewFile(file);
    if (created == platform::Created::created) return file;
    if (created == platform::Created::failed) break;
  }
  throw std::runtime_error("the workbook download could not create its temporary file");
}

// The width a spreadsheet gives `text`, in characters: the wide scripts (CJK and beyond,
// whose UTF-8 starts at lead byte 0xE1) count two.
double displayWidth(std::string_view text) {
  double width = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing, so a character counts once, at its lead byte:
    // "A记" is 41 E8 AE B0 and gives 1 + 2 = 3.
    if ((byte & 0xC0) == 0x80) continue;
    width += byte >= 0xE1 ? 2 : 1;
  }
  return width;
}

// `text` cut to `maxChars` characters, never inside one.
std::string_view cutToChars(std::string_view text, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts at the first byte of the character after the last allowed one: "abc" with maxChars 2
    // returns "ab" at i = 2, while "ab" is returned whole.
    if (chars++ == maxChars) return text.substr(0, i);
  }
  return text;
}

}  // namespace

XlsxWriter::XlsxWriter(HttpServer::Response& response, std::string_view fileName)
    : response_(response),
      download_(response, kMediaType, fileName),
      file_(createWorkbookFile()) {
  // The writer keeps each sheet's rows in a file of its own until the workbook is closed.
  std::string temporaryFolder = platform::utf8Name(file_.parent_path());
  lxw_workbook_options options{};
  // In this mode a row is flushed once a later one begins, so cells must be written in row order,
  // as writeRow does.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = temporaryFolder.data();
  workbook_ = workbook_new_opt(platform::utf8Name(file_).c_str(), &options);
  if (!workbook_) {
    // The destructor does not run when a constructor throws, so the file has to be removed here.
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    throw std::runtime_error("the workbook download could not be started");
  }
  headerFormat_ = workbook_add_format(workbook_);
  format_set_bold(headerFormat_);
}

XlsxWriter::~XlsxWriter() {
  // Still set only when finish() did not get as far as closing the workbook, as when the page
  // ended early.
  if (workbook_) lxw_workbook_free(workbook_);
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

void XlsxWriter::addSheet() {
  // widths_ and sheet_ still describe the sheet being left, so its columns are fitted before both
  // are replaced.
  if (sheet_) fitColumns();
  const std::string name = "Sheet" + std::to_string(++sheets_);
  sheet_ = workbook_add_worksheet(workbook_, name.c_str());
  if (!sheet_) throw std::runtime_error("the workbook download could not add a sheet");
  row_ = 0;
  widths_.assign(header_.size(), 0);
  const std::vector<std::string_view> header(header_.begin(), header_.end());
  writeRow(header, headerFormat_);
  worksheet_freeze_panes(sheet_, 1, 0);
}

void XlsxWriter::writeRow(std::span<const std::string_view> fields, lxw_format* format) {
  // A record may have more fields than the header.
  if (widths_.size() < fields.size()) widths_.resize(fields.size(), 0);
  for (std::size_t column = 0; column < fields.size(); ++column) {
    // An empty field leaves its cell unwritten, but the row still counts.
    if (fields[column].empty()) continue;
    // The copy gives the library the terminating null that a cut view lacks.
    const std::string text(cutToChars(fields[column], kMaxCellChars));
    const lxw_error error = worksheet_write_string(
        sheet_, static_cast<lxw_row_t>(row_), static_cast<lxw_col_t>(column), text.c_str(), format);
    if (error != LXW_NO_ERROR) {
      throw std::runtime_error(std::string("the workbook download could not write a cell: ") +
                               lxw_strerror(error));
    }
    widths_[column] = std::max(widths_[column], displayWidth(text));
  }
  ++row_;
}

void XlsxWriter::record(std::span<const std::string_view> fields) {
  if (!sheet_) {
    // Kept as owned strings, because later sheets repeat the header after the caller's views may
    // be gone.
    header_.assign(fields.begin(), fields.end());
    addSheet();
    return;
  }
  // The header takes row 0, so a sheet holds 1048575 records; the next one finds row_ at 1048576
  // and becomes row 1 of a new sheet.
  if (row_ == kMaxSheetRows) addSheet();
  writeRow(fields, nullptr);
  // Nothing is sent before finish(); a client that has gone ends the page at once.
  if (response_.peerGone()) response_.close();
}

void XlsxWriter::fitColumns() {
  for (std::size_t column = 0; column < widths_.size(); ++column) {
    // One character more than the text keeps it clear of the cell's edge.
    const double width = std::min(widths_[column] + 1, kMaxColumnChars);
    worksheet_set_column(sheet_, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column),
                         width, nullptr);
  }
}

void XlsxWriter::finish() {
  // Without records an empty header still opens a sheet, so the workbook has one.
  if (!sheet_) record({});
  // addSheet fitted the earlier sheets; the last one is left to do, and must be done before
  // closing.
  fitColumns();
  const lxw_error error = workbook_close(workbook_);
  workbook_ = nullptr;  // closing frees it, whatever the outcome
  if (error != LXW_NO_ERROR) {
    throw std::runtime_error(std::string("the workbook download could not be completed: ") +
                             lxw_strerror(error));
  }
  struct CloseFile {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, CloseFile> file(platform::openFile(file_, "rb"));
  if (!file) throw std::runtime_error("the workbook download could not be read back");
  std::string block(kBlockBytes, '\0');
  // fread returns 0 both at the end and on an error, hence the ferror check after the loop; the
  // last block may be short, so only the bytes read are sent.
  while (const std::size_t read = std::fread(block.data(), 1, block.size(), file.get())) {
    response_.writeBuffer(block.data(), read);
    if (response_.peerGone()) response_.close();
  }
  if (std::ferror(file.get()))
    throw std::runtime_error("the workbook download could not be read back");
}

}  // namespace pages
