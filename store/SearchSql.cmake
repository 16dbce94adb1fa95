# The search objects' SQL from one column list per table: the build writes store/search.sql.in
# with every folded value, column list and gram-splitting subquery filled in (plain SQL, which
# the program runs and any tool's writes then trigger), and SearchSql.h with the same pieces for
# store/Statements.h, the objects' names and their count.

set(RB_LOG_SEARCH_COLUMNS CIDBook NameBook CIDOperator NameOperator CIDBorrow NameBorrow)
set(RB_BOOK_SEARCH_COLUMNS Name CID)

# A value as the search indexes hold it, as LIKE compares it: text only, cut at its first NUL,
# ASCII letters in lower case. `row` is NEW, OLD or empty.
function(rb_folded out row column)
  if(row)
    set(column "${row}.${column}")
  endif()
  set(${out} "CASE WHEN typeof(${column}) = 'text' THEN lower(substr(${column}, 1, length(${column}))) END" PARENT_SCOPE)
endfunction()

# A character as LIKE reads it, the same for every spelling LIKE takes as one: UTF-8 decoded as
# SQLite decodes it (U+FFFE, U+FFFF, surrogates, overlong forms and lone lead bytes read as
# U+FFFD, a lone continuation byte as U+0080 to U+00BF) and written again; a code past U+10FFFF,
# which no keyword holds, keeps its bytes.
function(rb_like_character out character)
  set(${out} "CASE WHEN unicode(${character}) BETWEEN 0 AND 1114111 THEN char(unicode(${character})) ELSE ${character} END" PARENT_SCOPE)
endfunction()
rb_like_character(first "substr(t.v, p.key + 1, 1)")
rb_like_character(second "substr(t.v, p.key + 2, 1)")

# Sets <prefix>_COLUMNS, <prefix>_NEW, <prefix>_OLD, <prefix>_ROW, <prefix>_GRAMS_NEW and
# <prefix>_GRAMS_OLD (the distinct pieces of one and two characters of a row's values) and
# <prefix>_FOLDED_C (the bare values named c0, c1, ...).
function(rb_search_pieces prefix)
  list(JOIN ARGN ", " columns)
  set(${prefix}_COLUMNS "${columns}" PARENT_SCOPE)
  foreach(row NEW OLD ROW)
    set(values "")
    set(union "")
    set(named "")
    set(i 0)
    foreach(column IN LISTS ARGN)
      if(row STREQUAL "ROW")
        rb_folded(value "" ${column})
      else()
        rb_folded(value ${row} ${column})
      endif()
      list(APPEND values "${value}")
      if(i EQUAL 0)
        set(union "(SELECT ${value} AS v")
        set(named "${value} AS c${i}")
      else()
        string(APPEND union "\n          UNION ALL SELECT ${value}")
        string(APPEND named ", ${value} AS c${i}")
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
    if(row STREQUAL "ROW")
      list(JOIN values ",\n  " joined)
      set(${prefix}_ROW "${joined}" PARENT_SCOPE)
      set(${prefix}_FOLDED_C "${named}" PARENT_SCOPE)
      continue()
    endif()
    list(JOIN values ",\n    " joined)
    set(${prefix}_${row} "${joined}" PARENT_SCOPE)
    set(${prefix}_GRAMS_${row} "SELECT DISTINCT ${first} || CASE n.n WHEN 2 THEN ${second} ELSE '' END AS gram
    FROM ${union}) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v)" PARENT_SCOPE)
  endforeach()
endfunction()

rb_search_pieces(LOG ${RB_LOG_SEARCH_COLUMNS})
rb_search_pieces(BOOK ${RB_BOOK_SEARCH_COLUMNS})
configure_file(${CMAKE_SOURCE_DIR}/store/search.sql.in ${CMAKE_BINARY_DIR}/search.sql @ONLY)
file(READ ${CMAKE_BINARY_DIR}/search.sql SEARCH_SQL)

# The objects the file makes, by kind, in its order: what the program counts and drops.
string(REGEX MATCHALL "CREATE (VIRTUAL TABLE|TABLE|TRIGGER) [A-Za-z]+" created "${SEARCH_SQL}")
set(RB_SEARCH_OBJECT_NAMES "")
set(RB_DROP_SEARCH_OBJECTS "")
set(triggers "")
set(tables "")
foreach(object IN LISTS created)
  string(REGEX REPLACE "^CREATE (VIRTUAL TABLE|TABLE|TRIGGER) " "" name "${object}")
  list(APPEND RB_SEARCH_OBJECT_NAMES "'${name}'")
  if(object MATCHES "TRIGGER")
    string(APPEND triggers "DROP TRIGGER IF EXISTS ${name}; ")
  else()
    string(APPEND tables "DROP TABLE IF EXISTS ${name}; ")
  endif()
endforeach()
list(LENGTH RB_SEARCH_OBJECT_NAMES RB_SEARCH_OBJECT_COUNT)
list(JOIN RB_SEARCH_OBJECT_NAMES ", " RB_SEARCH_OBJECT_NAMES)
set(RB_DROP_SEARCH_OBJECTS "${triggers}${tables}")
string(STRIP "${RB_DROP_SEARCH_OBJECTS}" RB_DROP_SEARCH_OBJECTS)
string(REPLACE "\n" " " RB_FOLDED_LOG_C "${LOG_FOLDED_C}")
string(REPLACE "\n" " " RB_FOLDED_BOOK_C "${BOOK_FOLDED_C}")
configure_file(${CMAKE_SOURCE_DIR}/store/SearchSql.h.in ${CMAKE_BINARY_DIR}/SearchSql.h @ONLY)
