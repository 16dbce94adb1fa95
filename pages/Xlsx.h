// Excel workbook downloads of the list pages: every cell a text cell, so that staff numbers keep
// their leading zeros; the header in bold and frozen above the rows; each column as wide as its
// widest cell. The rows go to a workbook file in the system's temporary folder in the writer's
// constant-memory mode (one row in memory), and finish() sends the file once the rows' statement
// has ended, so a slow client never holds the database's read snapshot. One per response; not
// thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HttpServer/Download.h"
#include "HttpServer/Response.h"
#include "pages/TableDownload.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace pages {

// The value of the request field "format" that asks a list for its workbook download.
inline constexpr std::string_view kXlsxFormat = "xlsx";

class XlsxWriter final : public TableDownload {
 public:
  // Waits for a download slot (refused: answers 503 and ends the page), sets the reply type and
  // a download named `fileName` (plain ASCII) and opens the workbook.
  XlsxWriter(HttpServer::Response& response, std::string_view fileName);
  // Removes the workbook file.
  ~XlsxWriter() override;

  // The first record is the header, repeated atop every further sheet.
  using TableDownload::record;
  void record(std::span<const std::string_view> fields) override;

  // Completes the workbook and sends it.
  void finish() override;

  // The rows of one sheet, the header's included (the format's limit); more go on a new sheet.
  static constexpr std::size_t kMaxSheetRows = 1048576;
  // The widest a column is made, in characters.
  static constexpr double kMaxColumnChars = 60;
  // Bytes sent to the client at a time.
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  // The longest text a cell holds, in characters (the format's limit).
  static constexpr std::size_t kMaxCellChars = 32767;

 private:
  void addSheet();
  void writeRow(std::span<const std::string_view> fields, lxw_format* format);
  // Gives the current sheet's columns the widths of their widest cells.
  void fitColumns();

  HttpServer::Response& response_;
  HttpServer::Download download_;  // holds the slot until the workbook has gone
  std::filesystem::path file_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* headerFormat_ = nullptr;
  std::vector<std::string> header_;
  std::vector<double> widths_;  // of the current sheet, in characters
  std::size_t row_ = 0;         // the next row of the current sheet
  int sheets_ = 0;
};

}  // namespace pages
