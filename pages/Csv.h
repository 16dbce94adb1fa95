// CSV downloads of the list pages: RFC 4180 records (every field quoted, quotes doubled, CR LF
// after each record) in UTF-8 with a byte-order mark, written to the response in blocks as the
// rows arrive, so that a file of any length holds only one block in memory. A cell that a
// spreadsheet would read as a formula gets a leading apostrophe. One per response; not
// thread-safe.
//
// While the rows come, nothing waits for the client: what it does not take at once goes to an
// unnamed temporary file, and finish(), called once the rows' statement has ended, sends that.
// So a client that reads slowly or not at all never holds the database's read snapshot, and one
// that has hung up ends the page at the next block.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "HttpServer/Response.h"
#include "pages/TableDownload.h"

namespace pages {

// The value of the request field "format" that asks a list for its CSV download.
inline constexpr std::string_view kCsvFormat = "csv";

class CsvWriter final : public TableDownload {
 public:
  // Sets the reply type "text/csv" and a download named `fileName` (plain ASCII), and queues the
  // byte-order mark; nothing is sent before the first block fills or finish().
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
  // Hands the block to the client as far as it takes it now, the rest to the temporary file.
  void send();
  // Moves kept bytes to the client, waiting for it when `wait`; returns whether none are left.
  bool sendKept(bool wait);
  // Ends the page when the client has gone.
  void endIfGone();

  struct CloseFile {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };

  HttpServer::Response& response_;
  std::string block_;
  std::unique_ptr<std::FILE, CloseFile> kept_;  // bytes the client did not take at once
  long keptRead_ = 0;                           // where the unsent ones begin
  long keptEnd_ = 0;
};

}  // namespace pages
