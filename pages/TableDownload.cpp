/*
 * Picks the writer for a table download by format and builds the matching links from the same
 * constants.
 */
#include "pages/TableDownload.h"

#include "pages/Csv.h"
#include "pages/Xlsx.h"

namespace pages {

std::unique_ptr<TableDownload> openTableDownload(HttpServer::Response& response,
                                                 std::string_view format,
                                                 const std::string& baseName) {
  if (format == kCsvFormat) return std::make_unique<CsvWriter>(response, baseName + ".csv");
  if (format == kXlsxFormat) return std::make_unique<XlsxWriter>(response, baseName + ".xlsx");
  // An unknown or empty format starts no download.
  return nullptr;
}

std::string csvHref(const std::string& linkBase) {
  // No separator is added, so linkBase has to end in "?" or "&".
  return linkBase + "format=" + std::string(kCsvFormat);
}

std::string xlsxHref(const std::string& linkBase) {
  return linkBase + "format=" + std::string(kXlsxFormat);
}

}  // namespace pages
