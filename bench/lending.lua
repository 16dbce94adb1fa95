-- wrk script: lends and returns record books over HTTP. Each wrk thread (one connection each)
-- works on its own books, alternating a lending and a return of the same book, so every reply
-- should be "success". Arguments: books per thread, session id.
local threads = {}
local count = 0

function setup(thread)
  thread:set("id", count)
  count = count + 1
  table.insert(threads, thread)
end

function init(args)
  books = tonumber(args[1])
  cookie = "VEXASESSID=" .. args[2]
  n = 0
  successes = 0
  failures = 0
end

function request()
  local book = string.format("B%06d", id * books + math.floor(n / 2) % books)
  local lending = n % 2 == 0
  local body = "bookid=" .. book .. "&bookname=name&borrowerid=1234567890&borrowername=borrower"
  local path = "/operatereturn.vexa"
  if lending then
    body = body .. "&borrowreason=bench"
    path = "/operateborrow.vexa"
  end
  return wrk.format("POST", path, {
    ["Content-Type"] = "application/x-www-form-urlencoded",
    ["Cookie"] = cookie,
    ["Connection"] = "close",
  }, body)
end

-- Counted here, not in request(): wrk may build a request it never sends.
function response(status, headers, body)
  n = n + 1
  if string.find(body, '"success"', 1, true) then
    successes = successes + 1
  else
    failures = failures + 1
  end
end

function done(summary, latency, requests)
  local s, f = 0, 0
  for _, thread in ipairs(threads) do
    s = s + thread:get("successes")
    f = f + thread:get("failures")
  end
  io.write(string.format("successes %d failures %d\n", s, f))
end
