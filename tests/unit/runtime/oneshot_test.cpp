/*
 * Tests a channel that carries a single value from a sender, which can be copied, to one receiver.
 * Each test makes its own pair and then sends, drops or moves the ends in a set order, sometimes
 * with the receiver blocked on another thread. Failures arrive as results with a fixed text.
 */
#include "shell/oneshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Oneshot, SendNeverBlocksAndTheValueWaitsForTheReceiver) {
  auto [sender, receiver] = shell::oneshot<std::string>();
  EXPECT_TRUE(sender.send("printed"));  // nobody receives yet: the send returns anyway
  auto value = receiver.receive();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "printed");
  // The one value is gone now.
  auto again = receiver.receive();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text, "the value was already received");
}

TEST(Oneshot, ReceiveFailsAtOnceWhenTheSenderWasDroppedUnsent) {
  auto [sender, receiver] = shell::oneshot<int>();
  { auto gone = std::move(sender); }
  auto value = receiver.receive();
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().text, "the sender was dropped without sending");
}

TEST(Oneshot, AWaitingReceiverWakesWhenTheLastSenderCopyGoes) {
  auto [sender, receiver] = shell::oneshot<int>();
  // Held by pointer so that the test can choose the moment at which this copy is destroyed.
  auto copy = std::make_unique<shell::Sender<int>>(sender);
  auto waiting =
      std::async(std::launch::async, [r = std::move(receiver)]() mutable { return r.receive(); });
  sender = shell::Sender<int>();  // one copy released: the channel stays open
  // A timeout is the wanted outcome: the receiver is still blocked because one sender copy lives
  // on.
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  copy.reset();  // the last copy: the receiver fails
  auto value = waiting.get();
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().text, "the sender was dropped without sending");
}

TEST(Oneshot, AWaitingReceiverGetsAValueSentFromAnotherThread) {
  auto [sender, receiver] = shell::oneshot<int>();
  std::thread sending([s = sender] {
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(s.send(7));
  });
  // From here the thread holds the only sender. Its value must arrive even though that last sender
  // goes away right after sending.
  sender = shell::Sender<int>();
  auto value = receiver.receive();
  sending.join();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
}

TEST(Oneshot, SendsAfterTheFirstAndToAGoneReceiverAreDiscarded) {
  auto [sender, receiver] = shell::oneshot<int>();
  EXPECT_TRUE(sender.send(1));
  EXPECT_FALSE(sender.send(2));
  EXPECT_EQ(*receiver.receive(), 1);

  auto [late_sender, late_receiver] = shell::oneshot<int>();
  { auto gone = std::move(late_receiver); }
  EXPECT_FALSE(late_sender.send(3));  // may still send; the value is dropped
}

TEST(Oneshot, TryReceiveTellsPendingFromFailed) {
  auto [sender, receiver] = shell::oneshot<int>();
  EXPECT_FALSE(receiver.try_receive().has_value());
  { auto gone = std::move(sender); }
  // An empty optional means nothing has happened yet; a filled one holds the final outcome, here a
  // failed result because the sender is gone.
  auto failed = receiver.try_receive();
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->ok());
}

}  // namespace
