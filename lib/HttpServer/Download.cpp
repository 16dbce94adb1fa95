/*
 * Limits concurrent exports with a ticket queue and spills to a temporary file whatever a client
 * does not take at once. A Download enters the queue when constructed and leaves its slot when
 * destroyed. In between, send() drains older kept bytes before writing new ones directly, and
 * finish() drains the rest, waiting for the client. Without finish(), kept bytes are dropped with
 * the file.
 */
#include "HttpServer/Download.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "HttpServer/Request.h"
#include "HttpServer/Response.h"
#include "platform/Files.h"

namespace HttpServer {

namespace {

constexpr std::size_t kKeptPieceBytes = 64 * 1024;  // read back from the file per write
std::atomic<std::uint64_t> keptTotal{0};

}  // namespace

DownloadSlots::DownloadSlots(std::size_t running, std::size_t waiting,
                             std::chrono::milliseconds longestWait)
    : running_(std::max<std::size_t>(running, 1)), waiting_(waiting), longestWait_(longestWait) {}

bool DownloadSlots::enter() {
  std::unique_lock lock(mutex_);
  // A free slot is not enough: a newcomer queues behind those already waiting, so it cannot
  // overtake them.
  if (queue_.empty() && inUse_ < running_) {
    ++inUse_;
    return true;
  }
  if (queue_.size() >= waiting_) return false;
  const std::uint64_t ticket = nextTicket_++;
  queue_.push_back(ticket);
  const bool turn = freed_.wait_for(lock, longestWait_,
                                    [&] { return queue_.front() == ticket && inUse_ < running_; });
  // A ticket that timed out may stand anywhere in the queue, so it is searched for, not popped.
  queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
  if (turn) ++inUse_;
  // The next in line may be free to go now, or first in line now that this one gave up.
  freed_.notify_all();
  return turn;
}

void DownloadSlots::leave() {
  {
    std::lock_guard lock(mutex_);
    --inUse_;
  }
  freed_.notify_all();
}

Download::Download(Response& response, std::string_view contentType, std::string_view fileName)
    : response_(response) {
  if (DownloadSlots* slots = response_.request.downloads) {
    if (!slots->enter()) {
      response_.headers["Retry-After"] = std::to_string(kDownloadRetrySeconds);
      response_.errorStatus(503);
    }
    slots_ = slots;
  }
  response_.contentType = std::string(contentType);
  response_.headers["Content-Disposition"] =
      "attachment; filename=\"" + std::string(fileName) + "\"";
}

Download::~Download() {
  // keptEnd_ never shrinks as bytes are sent, so it equals all that send() added to the total.
  keptTotal -= static_cast<std::uint64_t>(keptEnd_);
  if (slots_) slots_->leave();
}

std::uint64_t Download::keptBytes() { return keptTotal; }

void Download::endIfGone() {
  if (response_.peerGone()) response_.close();
}

void Download::send(std::string_view bytes) {
  if (bytes.empty()) return;
  // New bytes go out directly only when nothing older is left in the file; otherwise they would
  // arrive out of order.
  if (sendKept(false)) bytes.remove_prefix(response_.writeNow(bytes));
  endIfGone();
  if (bytes.empty()) return;
  if (!kept_) kept_.reset(platform::openTemporaryFile());
  // Reading back moved the file position, and C requires a seek between a read and a write.
  if (!kept_ || std::fseek(kept_.get(), keptEnd_, SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), kept_.get()) != bytes.size()) {
    throw std::runtime_error("the download could not be kept in a temporary file");
  }
  keptEnd_ += static_cast<long>(bytes.size());
  keptTotal += bytes.size();
}

void Download::finish() { sendKept(true); }

bool Download::sendKept(bool wait) {
  std::string chunk;
  while (keptRead_ < keptEnd_) {
    chunk.resize(static_cast<std::size_t>(
        std::min<long>(keptEnd_ - keptRead_, static_cast<long>(kKeptPieceBytes))));
    if (std::fseek(kept_.get(), keptRead_, SEEK_SET) != 0 ||
        std::fread(chunk.data(), 1, chunk.size(), kept_.get()) != chunk.size()) {
      throw std::runtime_error("the download could not be read back from its temporary file");
    }
    // The waiting write counts as the whole chunk; writeNow may take less. With 100000 bytes kept
    // and 20000 of the first 65536 taken, keptRead_ becomes 20000 and the next call resumes there.
    const std::size_t taken =
        wait ? (response_.writeBuffer(chunk.data(), chunk.size()), chunk.size())
             : response_.writeNow(chunk);
    keptRead_ += static_cast<long>(taken);
    endIfGone();
    if (taken < chunk.size()) return false;
  }
  return true;
}

}  // namespace HttpServer
