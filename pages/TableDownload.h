// The downloads of a list's rows (CSV and Excel workbook), one record after another, the first
// record being the header. One per response; not thread-safe.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "HttpServer/Response.h"

namespace pages {

class TableDownload {
 public:
  TableDownload() = default;
  TableDownload(const TableDownload&) = delete;
  TableDownload& operator=(const TableDownload&) = delete;
  virtual ~TableDownload() = default;

  // Appends one record of `fields`. Ends the page (PageEnd) once the client has gone.
  void record(std::initializer_list<std::string_view> fields) {
    record(std::span<const std::string_view>(fields.begin(), fields.size()));
  }
  virtual void record(std::span<const std::string_view> fields) = 0;

  // Sends what is still to go, waiting for the client as long as it keeps taking bytes. Call it
  // after the rows' statement has ended.
  virtual void finish() = 0;
};

// The download that the request field "format" asks for ("csv" or "xlsx"), named `baseName`
// (plain ASCII) with the format's extension; nullptr for any other value.
std::unique_ptr<TableDownload> openTableDownload(HttpServer::Response& response,
                                                 std::string_view format,
                                                 const std::string& baseName);

// The download links of a list whose links start with `linkBase`.
std::string csvHref(const std::string& linkBase);
std::string xlsxHref(const std::string& linkBase);

}  // namespace pages
