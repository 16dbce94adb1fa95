// Table downloads (the lists' exports): how many run at once, and how their bytes reach a client
// that reads at its own pace. A download takes one of the server's slots before it reads any row
// and holds it until its last byte is out, so that the exports running at once, and the bytes
// they keep for their clients, stay bounded whatever the clients do.
//
// While the rows come, nothing waits for the client: what it does not take at once goes to an
// unnamed temporary file, and finish(), called once the rows' statement has ended, sends that.
// So a client that reads slowly or not at all never holds the database's read snapshot, and one
// that has hung up ends the page at the next write.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

namespace HttpServer {

class Response;

// The server's download slots: `running` at once; up to `waiting` more wait, in the order they
// came, for at most `longestWait` each. Thread-safe.
class DownloadSlots {
 public:
  DownloadSlots(std::size_t running, std::size_t waiting, std::chrono::milliseconds longestWait);
  DownloadSlots(const DownloadSlots&) = delete;
  DownloadSlots& operator=(const DownloadSlots&) = delete;

  // Takes a slot once every earlier one has; false at once when `waiting` already wait, or when
  // none came free within the longest wait.
  bool enter();
  // Gives back a slot that enter() gave.
  void leave();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::deque<std::uint64_t> queue_;  // the waiting ones' tickets, first come first
  std::uint64_t nextTicket_ = 0;
  std::size_t inUse_ = 0;
  const std::size_t running_;
  const std::size_t waiting_;
  const std::chrono::milliseconds longestWait_;
};

// Seconds a download refused for want of a slot tells its client to wait ("Retry-After").
inline constexpr int kDownloadRetrySeconds = 10;

// One download, the page's own while it runs; not thread-safe.
class Download {
 public:
  // Takes a slot of the request's server (none to take: it runs at once); refused, answers
  // "503" with Retry-After and ends the page (PageEnd). Then sets the reply's type and the
  // attachment's name `fileName` (plain ASCII); nothing is sent yet.
  Download(Response& response, std::string_view contentType, std::string_view fileName);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Hands `bytes` to the client as far as it takes them now, the rest to the temporary file.
  // Ends the page (PageEnd) once the client has gone.
  void send(std::string_view bytes);

  // Sends what is kept in the temporary file, waiting for the client as long as it keeps taking
  // bytes. Call it after the rows' statement has ended.
  void finish();

  // Bytes that the downloads of this process hold in temporary files now.
  static std::uint64_t keptBytes();

 private:
  // Moves kept bytes to the client, waiting for it when `wait`; returns whether none are left.
  bool sendKept(bool wait);
  // Ends the page when the client has gone.
  void endIfGone();

  struct CloseFile {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };

  Response& response_;
  DownloadSlots* slots_ = nullptr;              // the slot to give back, if one was taken
  std::unique_ptr<std::FILE, CloseFile> kept_;  // bytes the client did not take at once
  long keptRead_ = 0;                           // where the unsent ones begin
  long keptEnd_ = 0;
};

}  // namespace HttpServer
