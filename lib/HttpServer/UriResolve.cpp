/*
 * Resolves a reference by splitting it and the base into components, choosing each component from
 * one or the other, and joining the choice into a new string. The components are views into the
 * two input texts, so those must outlive the work. Only the path is built as a string of its own,
 * because merging and dot removal can change it.
 */
#include "HttpServer/UriResolve.h"

#include <algorithm>
#include <optional>

namespace HttpServer {

namespace {

// A parsed reference; an absent component differs from an empty one (RFC 3986 section 5.3).
struct Components {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

constexpr bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr bool isSchemeChar(char c) {
  return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of the scheme of `ref` without its ":", or 0 when it has none.
std::size_t schemeLength(std::string_view ref) {
  if (ref.empty() || !isAlpha(ref[0])) return 0;
  std::size_t i = 1;
  while (i < ref.size() && isSchemeChar(ref[i])) ++i;
  // The colon decides: "a/b:c" stops at the "/" and so has no scheme, while "mailto:x" gives 6.
  return i < ref.size() && ref[i] == ':' ? i : 0;
}

// Peels components off the front in their fixed order, each step leaving `ref` at the delimiter
// that starts the next. Nothing is rejected; whatever fits no other component lands in the path.
Components parse(std::string_view ref) {
  Components c;
  if (const std::size_t n = schemeLength(ref)) {
    c.scheme = ref.substr(0, n);
    ref.remove_prefix(n + 1);
  }
  if (ref.substr(0, 2) == "//") {
    ref.remove_prefix(2);
    // With no delimiter the search returns npos, the largest value, and min turns that into "up to
    // the end".
    const std::size_t end = std::min(ref.find_first_of("/?#"), ref.size());
    c.authority = ref.substr(0, end);
    ref.remove_prefix(end);
  }
  const std::size_t pathEnd = std::min(ref.find_first_of("?#"), ref.size());
  c.path = ref.substr(0, pathEnd);
  ref.remove_prefix(pathEnd);
  if (!ref.empty() && ref[0] == '?') {
    const std::size_t end = std::min(ref.find('#'), ref.size());
    // Leaves out the "?" itself. For "?#x" the query is present but empty, which later overrides
    // the base's query.
    c.query = ref.substr(1, end - 1);
    ref.remove_prefix(end);
  }
  if (!ref.empty() && ref[0] == '#') c.fragment = ref.substr(1);
  return c;
}

// Drops the last segment of `out` together with the "/" before it.
void dropLastSegment(std::string& out) {
  const std::size_t slash = out.rfind('/');
  out.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  // Moves segments from `in` to `out`, each with its leading "/". For "/a/b/../c", `out` grows to
  // "/a/b", the ".." cuts it to "/a", and "/c" makes it "/a/c".
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      // Keeps the second "/", which begins the next segment: "/./b" becomes "/b".
      in.remove_prefix(2);
    } else if (in == "/.") {
      out += '/';
      in = {};
    } else if (in.substr(0, 4) == "/../") {
      in.remove_prefix(3);
      dropLastSegment(out);
    } else if (in == "/..") {
      dropLastSegment(out);
      out += '/';
      in = {};
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from 1 skips the segment's own leading "/", so at least one character moves and
      // the loop always ends.
      const std::size_t end = std::min(in.find('/', 1), in.size());
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const Components& base, std::string_view refPath) {
  if (base.authority && base.path.empty()) return std::string("/").append(refPath);
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(refPath);
  // Replaces what follows the last "/": base path "/a/b" with "c" gives "/a/c".
  return std::string(base.path.substr(0, slash + 1)).append(refPath);
}

// RFC 3986 section 5.3.
std::string recompose(const Components& c, const std::string& path) {
  std::string out;
  // Tests presence, not emptiness, so an empty query still writes its "?".
  if (c.scheme) out.append(*c.scheme).append(":");
  if (c.authority) out.append("//").append(*c.authority);
  out += path;
  if (c.query) out.append("?").append(*c.query);
  if (c.fragment) out.append("#").append(*c.fragment);
  return out;
}

}  // namespace

bool hasScheme(std::string_view ref) { return schemeLength(ref) > 0; }

std::string resolveReference(std::string_view base, std::string_view ref) {
  const Components b = parse(base);
  const Components r = parse(ref);
  Components t;
  std::string path;
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    path = removeDotSegments(r.path);
    t.query = r.query;
  } else {
    if (r.authority) {
      t.authority = r.authority;
      path = removeDotSegments(r.path);
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        path = b.path;
        t.query = r.query ? r.query : b.query;
      } else {
        // The temporary string lives until the end of this statement, so the view passed to
        // removeDotSegments stays valid.
        path = removeDotSegments(r.path[0] == '/' ? std::string(r.path) : mergePaths(b, r.path));
        t.query = r.query;
      }
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
  }
  // The base's fragment is never carried over, even for an empty reference.
  t.fragment = r.fragment;
  return recompose(t, path);
}

}  // namespace HttpServer
