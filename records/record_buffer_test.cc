// Tests of the space that records are built in.
#include "records/record_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace tsf {
namespace {

TEST(RecordBufferTest, GrowsByStepsThenByDoublingUpToTheLongestRecord) {
  RecordBuffer buffer;
  int growths = 0;
  for (std::size_t size = 1; size <= kMaxRecordLength; size += 4099) {
    const std::size_t before = buffer.capacity();
    ASSERT_TRUE(buffer.Reserve(size));
    if (buffer.capacity() != before) ++growths;
    // Always enough, always on the grid of 1024 and steps of 8192, and
    // never much beyond the longest record.
    ASSERT_GE(buffer.capacity(), size);
    ASSERT_EQ((buffer.capacity() - 1024) % 8192, 0u);
    ASSERT_LT(buffer.capacity(), kMaxRecordLength + 8192);
  }
  // The first 1024, 128 steps up to 1 MiB, then six doublings: a long
  // record is not copied at every step.
  EXPECT_LE(growths, 1 + 128 + 6);
}

}  // namespace
}  // namespace tsf
