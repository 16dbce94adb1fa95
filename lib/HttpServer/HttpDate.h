// HTTP dates (RFC 7231 section 7.1.1.1) and the local time text of logs and records.
// Pure functions; safe from any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace HttpServer {

// `t` in UTC as an IMF-fixdate with English names, e.g. "Tue, 05 Mar 2024 06:02:11 GMT".
std::string formatHttpDate(std::time_t t);

// The instant named by an IMF-fixdate, an RFC 850 date or an asctime date; blanks around the
// text are allowed. A two-digit RFC 850 year that would lie more than 50 years after `now` names
// the latest earlier year with those digits. nullopt when the text is none of these or names no
// valid day or time.
std::optional<std::time_t> parseHttpDate(std::string_view text,
                                         std::time_t now = std::time(nullptr));

// `t` in local time as "YYYY-MM-DD hh:mm:ss".
std::string formatLocalDateTime(std::time_t t);

}  // namespace HttpServer
