// The queue of bytes waiting for one connection: frames of its own and
// ranges of buffers shared with other connections, written in the order
// they were queued, and what a second thread may write in a batch.
#include "net/outgoing_queue.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/frame_codec.h"
#include "net/helper_thread.h"

namespace posyvaled {
namespace {

// Appends `frame` to `buffer` and returns its range, as a broadcast does.
SharedBytes Share(const std::shared_ptr<std::string>& buffer, const std::string& frame) {
  SharedBytes bytes{buffer, buffer->size(), frame.size()};
  buffer->append(frame);
  return bytes;
}

// The queued bytes as Gather hands them out, and how many pieces they are.
std::string Gathered(const OutgoingQueue& queue, std::size_t* piece_count = nullptr) {
  std::vector<iovec> pieces(64);
  std::size_t count = queue.Gather(pieces);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  }
  if (piece_count) *piece_count = count;
  return bytes;
}

TEST(OutgoingQueueTest, OwnFramesAndSharedRangesComeOutInOrderJoinedWhereTheyTouch) {
  auto map_buffer = std::make_shared<std::string>();
  auto other_buffer = std::make_shared<std::string>();
  OutgoingQueue queue;
  queue.AppendFrame("l4,2");
  queue.AppendFrame("a5,5,400,100,0");
  // Three moves on one map, one after the other in its buffer: one piece.
  queue.AppendShared(Share(map_buffer, "0am1,2,3,1"));
  queue.AppendShared(Share(map_buffer, "0am2,2,3,1"));
  queue.AppendShared(Share(map_buffer, "0am3,2,3,1"));
  // The queue's own move is in the buffer but not for this connection, so
  // the next range no longer touches the last.
  Share(map_buffer, "0am4,2,3,1");
  queue.AppendShared(Share(map_buffer, "0am5,2,3,1"));
  queue.AppendShared(Share(other_buffer, "04d9"));
  queue.AppendFrame("i");

  std::size_t pieces = 0;
  std::string expected = EncodeFrame("l4,2") + EncodeFrame("a5,5,400,100,0") + "0am1,2,3,1" +
                         "0am2,2,3,1" + "0am3,2,3,1" + "0am5,2,3,1" + "04d9" + EncodeFrame("i");
  EXPECT_EQ(Gathered(queue, &pieces), expected);
  EXPECT_EQ(pieces, 5u);
  EXPECT_EQ(queue.Size(), expected.size());
  // Bytes appended to a shared buffer later change nothing queued.
  map_buffer->append(1000, 'z');
  EXPECT_EQ(Gathered(queue), expected);
}

TEST(OutgoingQueueTest, ConsumingPartOfAPieceLeavesTheRestAndCountsTheTotals) {
  auto buffer = std::make_shared<std::string>();
  auto fill = [&buffer](OutgoingQueue& queue) {
    queue.AppendFrame("abc");
    queue.AppendShared(Share(buffer, "0am1,2,3,1"));
    queue.AppendFrame("def");
  };
  const std::string all = EncodeFrame("abc") + "0am1,2,3,1" + EncodeFrame("def");

  // Cuts inside and at the ends of each piece.
  for (std::size_t cut : {1, 5, 6, 15, 16, 19}) {
    SCOPED_TRACE(cut);
    OutgoingQueue queue;
    fill(queue);
    queue.Consume(cut);
    EXPECT_EQ(Gathered(queue), all.substr(cut));
    EXPECT_EQ(queue.ConsumedTotal(), cut);
    EXPECT_EQ(queue.QueuedTotal(), all.size());
    // What is queued next follows the rest.
    queue.AppendFrame("x");
    EXPECT_EQ(Gathered(queue), all.substr(cut) + EncodeFrame("x"));
  }
  OutgoingQueue queue;
  fill(queue);
  queue.Consume(all.size() + 10);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.ConsumedTotal(), all.size());
  queue.AppendFrame("y");
  EXPECT_EQ(Gathered(queue), EncodeFrame("y"));
}

TEST(OutgoingQueueTest, GatherFillsNoMoreEntriesThanItIsGiven) {
  auto buffer = std::make_shared<std::string>();
  OutgoingQueue queue;
  for (int i = 0; i < 5; ++i) {
    queue.AppendShared(Share(buffer, "0am" + std::to_string(i) + ",2,3,1"));
    Share(buffer, "gap");
  }
  std::vector<iovec> pieces(3);
  ASSERT_EQ(queue.Gather(pieces), 3u);
  EXPECT_EQ(std::string(static_cast<const char*>(pieces[2].iov_base), pieces[2].iov_len),
            "0am2,2,3,1");
  EXPECT_EQ(queue.Gather(std::span<iovec>()), 0u);
}

TEST(HelperThreadTest, EveryJobOfEveryBatchRunsOnceBeforeTheBatchReturns) {
  HelperThread helper;
  for (std::size_t count : {0, 1, 2, 7, 1000}) {
    for (int batch = 0; batch < 50; ++batch) {
      std::vector<std::atomic<int>> runs(count);
      helper.RunBatch(count, [&runs](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << count << " " << i;
    }
  }
}

}  // namespace
}  // namespace posyvaled
