/*
 * Checks the capacity, alignment and editing of a growable array. SetSize takes the new size and,
 * optionally, a growth step; 0 picks the step from the size, and a first allocation takes exactly
 * what is asked. The cases compare capacities as well as contents, because reallocation is where
 * elements or alignment could be lost.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/AArray.h"

namespace {

// Elements of 6 and 40 bytes do not divide the 32-byte alignment evenly.
struct SSix {
  uint16_t a, b, c;
};
struct SForty {
  uint8_t bytes[40];
};

template <class T>
bool Aligned(const CAArray<T>& array) {
  return reinterpret_cast<uintptr_t>(array.GetData()) % 32 == 0;
}

}  // namespace

TEST(AArrayTest, AutomaticGrowth) {
  struct Case {
    int from, to, capacity;
  } cases[] = {
      {100, 101, 112},        // size / 8 = 12
      {10, 11, 14},           // at least 4
      {16000, 16001, 17024},  // at most 1024
      {10, 40, 40},           // the step is too small: exactly what is asked
  };
  for (const Case& c : cases) {
    CAArray<int32_t> a;
    a.SetSize(c.from, 0);
    EXPECT_EQ(a.GetCapacity(), c.from);
    a.SetSize(c.to);
    EXPECT_EQ(a.GetSize(), c.to);
    EXPECT_EQ(a.GetCapacity(), c.capacity) << c.from << " -> " << c.to;
  }
}

TEST(AArrayTest, GrowByAndShrinking) {
  CAArray<int32_t> a;
  a.SetSize(8, 100);
  // One element past 8 adds the whole step of 100.
  a.SetSize(9);
  EXPECT_EQ(a.GetCapacity(), 108);
  a.SetSize(2);  // storage never shrinks
  EXPECT_EQ(a.GetCapacity(), 108);
  a.SetSize(0, -1);  // except to nothing
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetCapacity(), 0);
  a.SetSize(3, -1);
  EXPECT_EQ(a.GetCapacity(), 3);
}

TEST(AArrayTest, StorageIsAlwaysAlignedAndKeepsItsBytes) {
  CAArray<SSix> six;
  CAArray<SForty> forty;
  CAArray<uint8_t> bytes;
  for (int n = 1; n < 3000; n += 37) {
    six.SetSize(n);
    forty.SetSize(n);
    bytes.SetSize(n);
    EXPECT_TRUE(Aligned(six) && Aligned(forty) && Aligned(bytes)) << n;
    six[n - 1] = SSix{uint16_t(n), uint16_t(n + 1), uint16_t(n + 2)};
    bytes[n - 1] = static_cast<uint8_t>(n);
  }
  // Read back after the last growth, so a value written at n = 1 has come through the later
  // reallocations.
  for (int n = 1; n < 3000; n += 37) {
    EXPECT_EQ(six[n - 1].a, n);
    EXPECT_EQ(six[n - 1].c, n + 2);
    EXPECT_EQ(bytes[n - 1], static_cast<uint8_t>(n));
  }
}

TEST(AArrayTest, EditingOperations) {
  CAArray<int> a;
  for (int i = 0; i < 5; ++i) a.Add(i);  // 0 1 2 3 4
  a.InsertAt(1, 9, 2);                   // 0 9 9 1 2 3 4
  a.RemoveAt(4, 10);                     // 0 9 9 1
  // The argument refers into the array's own storage, which growth may move, so the value must
  // survive that.
  a.Add(a[1]);                           // adding an element of the array itself
  a.SetAtGrow(6, 7);
  EXPECT_EQ(a.GetSize(), 7);
  const int expected[] = {0, 9, 9, 1, 9};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], expected[i]);
  EXPECT_EQ(a[6], 7);

  CAArray<int> b(a);
  // Appending the array to itself must copy the original seven elements once; index 7 is the old
  // first element again.
  b.Append(b);
  EXPECT_EQ(b.GetSize(), 14);
  EXPECT_EQ(b[7], 0);
  CAArray<int> c(std::move(b));
  EXPECT_EQ(b.GetSize(), 0);
  EXPECT_EQ(c.GetSize(), 14);
  EXPECT_TRUE(Aligned(c));
}
