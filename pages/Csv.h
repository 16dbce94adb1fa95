// CSV downloads of the list pages: RFC 4180 records (every field quoted, quotes doubled, CR LF
// after each record) in UTF-8 with a byte-order mark, written to the response in blocks as the
// rows arrive, so that a file of any length holds only one block in memory. A cell that a
// spreadsheet would read as a formula gets a leading apostrophe. One per response; not
// thread-safe. The blocks go out through an HttpServer::Download: the exports running at once
// are capped, and a client that reads slowly never holds the rows' statement.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "HttpServer/Download.h"
#include "HttpServer/Response.h"
#include "pages/TableDownload.h"

namespace pages {

// The value of the request field "format" that asks a list for its CSV download.
inline constexpr std::string_view kCsvFormat = "csv";

class CsvWriter final : public TableDownload {
 public:
  // Waits for a download slot (refused: answers 503 and ends the page), sets the reply type
  // "text/csv" and a download named `fileName` (plain ASCII), and queues the byte-order mark;
  // nothing is sent before the first block fills or finish().
  CsvWriter(HttpServer::Response& response, std::string_view fileName);

  using TableDownload::record;
  void record(std::span<const std::string_view> fields) override;

  // Sends what is still queued or kept in the temporary file.
  void finish() override;

  // Bytes queued before they go to the response in one write.
  static constexpr std::size_t kBlockBytes = 64 * 1024;

 private:
  // `text` as one quoted field, with the formula guard applied.
  void appendField(std::string_view text);
  // Hands the block to the download.
  void send();

  HttpServer::Download download_;
  std::string block_;
};

}  // namespace pages
