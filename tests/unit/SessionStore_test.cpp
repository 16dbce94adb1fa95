/*
 * Tests the session store against a clock the test controls: the lambda returns a local variable,
 * so time moves only where now is changed. A use of a live session moves its expiry to one
 * lifetime ahead; expSession removes entries whose time has passed, and a full store drops those
 * nearest to expiry. The concurrency test uses the default constructor instead.
 */
#include "HttpServer/SessionStore.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace HttpServer {
namespace {

constexpr std::int64_t kLife = SessionStore::kLifetimeMillis;

TEST(SessionStore, ExpiresExactlyAtExp) {
  std::int64_t now = 1000;
  SessionStore store([&now] { return now; });
  EXPECT_FALSE(store.contains("S"));
  EXPECT_EQ(store.getSession("S", "admin"), "");
  EXPECT_FALSE(store.contains("S"));  // reading creates nothing

  store.setSession("S", "admin", "Admin");
  now += kLife - 1;
  EXPECT_EQ(store.getSession("S", "admin"), "Admin");  // and prolongs
  EXPECT_EQ(store.getSession("S", "missing"), "");     // prolongs too
  now += kLife;
  // At exactly exp the value is already unreadable, though the entry remains. This late read
  // doesn't prolong it, or the sweep one millisecond later would keep it.
  EXPECT_EQ(store.getSession("S", "admin"), "");  // clock == exp
  store.expSession();
  EXPECT_TRUE(store.contains("S"));  // exp < clock is needed to sweep
  now += 1;
  store.expSession();
  EXPECT_FALSE(store.contains("S"));
}

TEST(SessionStore, SetRevivesAnUnsweptEntryAndRefusesExp) {
  std::int64_t now = 0;
  SessionStore store([&now] { return now; });
  store.setSession("S", "a", "1");
  store.setSession("S", "exp", "0");
  now += kLife + 5;
  EXPECT_EQ(store.getSession("S", "a"), "");
  // Writing to an expired entry that no sweep has removed renews it with its old values, so a is
  // readable again. The name exp is reserved: setting it stores nothing.
  store.setSession("S", "b", "2");
  EXPECT_EQ(store.getSession("S", "a"), "1");
  EXPECT_EQ(store.getSession("S", "exp"), "");
}

TEST(SessionStore, RemovingAKeyKeepsTheEntry) {
  std::int64_t now = 0;
  SessionStore store([&now] { return now; });
  store.setSession("S", "admin", "x");
  // nullopt removes the key, not the session, which stays even without values.
  store.setSession("S", "admin", std::nullopt);
  EXPECT_TRUE(store.contains("S"));
  EXPECT_EQ(store.getSession("S", "admin"), "");
}

TEST(SessionStore, ARemovalNeverCreatesAnEntry) {
  SessionStore store([] { return 0; });
  store.setSession("S", "admin", std::nullopt);
  EXPECT_FALSE(store.contains("S"));
  EXPECT_EQ(store.size(), 0u);
}

TEST(SessionStore, BeyondItsLimitTheNextToExpireGoFirst) {
  std::int64_t now = 0;
  SessionStore store([&now] { return now; }, 3);
  for (const char* id : {"A", "B", "C"}) {
    store.setSession(id, "k", id);
    now += 10;
  }
  // With a limit of 3, A would expire first. Reading it at 30 moves its expiry to 30 + kLife,
  // behind B at 10 + kLife, so adding D pushes out B.
  EXPECT_EQ(store.getSession("A", "k"), "A");  // A now expires last
  store.setSession("D", "k", "D");
  EXPECT_EQ(store.size(), 3u);
  EXPECT_FALSE(store.contains("B"));
  for (const char* id : {"A", "C", "D"}) EXPECT_EQ(store.getSession(id, "k"), id);

  store.moveSession("C", "E");  // a move keeps the count
  EXPECT_EQ(store.size(), 3u);
  now += kLife - 5;  // D and A were used last: C's value under E, moved later, is still valid
  store.expSession();
  EXPECT_EQ(store.size(), 3u);
  now += kLife;
  store.expSession();
  EXPECT_EQ(store.size(), 0u);
}

// The 1600 keys are distinct, as i stays below the step of 1000. An update without locking could
// lose some of them.
TEST(SessionStore, ConcurrentWritesOfOneSessionAreAllKept) {
  SessionStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) store.setSession("S", std::to_string(t * 1000 + i), "v");
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(store.getSession("S", std::to_string(t * 1000 + i)), "v");
    }
  }
}

}  // namespace
}  // namespace HttpServer
