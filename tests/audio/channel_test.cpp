// The capture's channels: unbounded, many senders, one receiver, closing rules.
#include <gtest/gtest.h>

#include <thread>

#include "audio/channel.hpp"

namespace {

TEST(Channel, DeliversInOrderAndClosesWhenTheLastSenderGoes) {
  auto [tx, rx] = audio::channel<int>();
  auto clone = tx;
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE((i % 2 ? clone : tx).send(i));  // never blocks
  tx.reset();
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(0)).status, audio::RecvStatus::item);
  for (int i = 1; i < 10000; ++i) ASSERT_EQ(rx.recv(), i);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(20)).status, audio::RecvStatus::timeout);  // one sender left
  std::thread late([c = std::move(clone)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.send(-1);
  });  // the thread's copy is its last sending end
  EXPECT_EQ(rx.recv(), -1);
  EXPECT_EQ(rx.recv(), std::nullopt);  // closed, and stays so
  EXPECT_EQ(rx.recv_for(std::chrono::seconds(5)).status, audio::RecvStatus::closed);
  late.join();
}

TEST(Channel, SendsFailOnceTheReceiverIsGone) {
  auto [tx, rx] = audio::channel<std::shared_ptr<int>>();
  auto item = std::make_shared<int>(1);
  ASSERT_TRUE(tx.send(item));
  rx.reset();
  EXPECT_EQ(item.use_count(), 1);  // queued items are released with the receiver
  EXPECT_FALSE(tx.send(item));
  audio::Sender<std::shared_ptr<int>> none;
  EXPECT_FALSE(none.send(item));
}

TEST(Channel, AStopChannelWakesItsWaiterWhenDropped) {
  struct Stop {};
  auto [tx, rx] = audio::channel<Stop>();
  std::thread waiter([r = std::move(rx)]() mutable { EXPECT_FALSE(r.recv().has_value()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  tx.reset();
  waiter.join();
}

}  // namespace
