/*
 * Stores records in one contiguous block and changes its length through SetSize, which does all
 * the allocating and growing. Adding, inserting, appending and copying first call it and then
 * write or move bytes within the block, so pointers and references into the array may dangle after
 * any of them. Index access is unchecked. Removing elements with RemoveAt keeps the block, while
 * setting the size to 0 frees it.
 */
#pragma once
// CAArray: the engine's growable array of plain records, with its storage
// aligned to 32 bytes so that the geometry and lighting code can use aligned
// vector loads on it.
//
// Elements are moved by copying bytes and new elements are not initialised,
// so only trivially copyable element types are allowed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

template <class TYPE, class ARG_TYPE = const TYPE&>
class CAArray {
  static_assert(std::is_trivially_copyable_v<TYPE>,
                "CAArray moves its elements by copying bytes; use a plain record type");

 public:
  static constexpr std::size_t kAlignment = 32;

  CAArray() = default;
  CAArray(const CAArray& other) { Copy(other); }
  CAArray(CAArray&& other) noexcept { Swap(other); }
  CAArray& operator=(const CAArray& other) {
    if (this != &other) Copy(other);
    return *this;
  }
  // The old block is freed first, so the source is left empty and receives this array's grow step
  // in the exchange.
  CAArray& operator=(CAArray&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      Swap(other);
    }
    return *this;
  }
  ~CAArray() { Free(m_pData); }

  int GetSize() const { return m_nSize; }
  int GetCount() const { return m_nSize; }
  int GetCapacity() const { return m_nMaxSize; }
  int GetGrowBy() const { return m_nGrowBy; }
  int GetUpperBound() const { return m_nSize - 1; }
  bool IsEmpty() const { return m_nSize == 0; }

  TYPE* GetData() { return m_pData; }
  const TYPE* GetData() const { return m_pData; }
  TYPE* begin() { return m_pData; }
  TYPE* end() { return m_pData + m_nSize; }
  const TYPE* begin() const { return m_pData; }
  const TYPE* end() const { return m_pData + m_nSize; }

  TYPE& operator[](int i) { return m_pData[i]; }
  const TYPE& operator[](int i) const { return m_pData[i]; }
  TYPE& ElementAt(int i) { return m_pData[i]; }
  const TYPE& GetAt(int i) const { return m_pData[i]; }
  void SetAt(int i, ARG_TYPE value) { m_pData[i] = value; }

  // Resizes to n elements. growBy -1 keeps the current step; 0 means automatic
  // (size / 8, limited to 4 ... 1024). Storage never shrinks except to nothing.
  void SetSize(int n, int growBy = -1) {
    if (growBy != -1) m_nGrowBy = growBy;
    if (n <= 0) {
      Free(m_pData);
      m_pData = nullptr;
      m_nSize = m_nMaxSize = 0;
      return;
    }
    if (m_pData == nullptr) {
      // The first allocation is exact; slack is added only when an existing block has to grow.
      m_pData = Allocate(n);
      m_nSize = m_nMaxSize = n;
      return;
    }
    if (n > m_nMaxSize) {
      int step = m_nGrowBy;
      if (step <= 0) {
        // With size and capacity 100, adding one element gives a step of 12 and a capacity of 112;
        // with 10, the step is raised to 4 and the capacity becomes 14.
        step = m_nSize / 8;
        if (step < 4) step = 4;
        if (step > 1024) step = 1024;
      }
      long long wanted = static_cast<long long>(m_nMaxSize) + step;
      if (wanted < n) wanted = n;
      if (wanted > kMaxElements) wanted = n;
      int capacity = static_cast<int>(wanted);
      // Allocated before the old block is touched, so if this throws, the elements and size are
      // unchanged.
      TYPE* data = Allocate(capacity);
      std::memcpy(static_cast<void*>(data), static_cast<const void*>(m_pData),
                  static_cast<std::size_t>(m_nSize) * sizeof(TYPE));
      Free(m_pData);
      m_pData = data;
      m_nMaxSize = capacity;
    }
    m_nSize = n;
  }

  void RemoveAll() { SetSize(0, -1); }

  int Add(ARG_TYPE value) {
    TYPE copy = value;  // value may live in this array
    int index = m_nSize;
    SetSize(m_nSize + 1);
    m_pData[index] = copy;
    return index;
  }

  void SetAtGrow(int i, ARG_TYPE value) {
    TYPE copy = value;
    // Growing past the end leaves a gap: index 6 in an array of 3 makes the size 7, with elements
    // 3 to 5 uninitialised.
    if (i >= m_nSize) SetSize(i + 1);
    m_pData[i] = copy;
  }

  void InsertAt(int i, ARG_TYPE value, int count = 1) {
    if (count <= 0 || i < 0) return;
    TYPE copy = value;
    if (i >= m_nSize) {
      SetSize(i + count);
    } else {
      int old = m_nSize;
      SetSize(m_nSize + count);
      // The ranges can overlap, hence memmove. Inserting 3 at index 2 of 5 elements moves 2-4 to
      // 5-7 and frees slots 2-4 for the copies.
      std::memmove(static_cast<void*>(m_pData + i + count), static_cast<const void*>(m_pData + i),
                   static_cast<std::size_t>(old - i) * sizeof(TYPE));
    }
    for (int k = 0; k < count; ++k) m_pData[i + k] = copy;
  }

  void RemoveAt(int i, int count = 1) {
    if (i < 0 || count <= 0 || i >= m_nSize) return;
    // Clipped so the tail length below cannot go negative: removing 10 from index 3 of 5 removes 2
    // and moves nothing.
    if (count > m_nSize - i) count = m_nSize - i;
    std::memmove(static_cast<void*>(m_pData + i), static_cast<const void*>(m_pData + i + count),
                 static_cast<std::size_t>(m_nSize - i - count) * sizeof(TYPE));
    m_nSize -= count;
  }

  void Copy(const CAArray& src) {
    if (this == &src) return;
    // Reuses the block when it is large enough, and frees it when src is empty. The grow step is
    // not copied.
    SetSize(src.m_nSize);
    if (src.m_nSize > 0)
      std::memcpy(static_cast<void*>(m_pData), static_cast<const void*>(src.m_pData),
                  static_cast<std::size_t>(src.m_nSize) * sizeof(TYPE));
  }

  int Append(const CAArray& src) {
    int old = m_nSize;
    int count = src.m_nSize;  // src may be this array
    if (count == 0) return old;
    // When src is this array, the call changes its size and perhaps its block, so the count is
    // read before it and the data pointer after it.
    SetSize(old + count);
    std::memmove(static_cast<void*>(m_pData + old), static_cast<const void*>(src.m_pData),
                 static_cast<std::size_t>(count) * sizeof(TYPE));
    return old;
  }

  void Swap(CAArray& other) noexcept {
    std::swap(m_pData, other.m_pData);
    std::swap(m_nSize, other.m_nSize);
    std::swap(m_nMaxSize, other.m_nMaxSize);
    std::swap(m_nGrowBy, other.m_nGrowBy);
  }

 private:
  // Keeps the block's size in bytes within an int: 16-byte records allow 134217727 elements.
  static constexpr long long kMaxElements =
      static_cast<long long>(std::numeric_limits<int>::max() / (sizeof(TYPE) ? sizeof(TYPE) : 1));

  static TYPE* Allocate(int n) {
    if (n > kMaxElements) throw std::bad_array_new_length();
    return static_cast<TYPE*>(
        ::operator new (static_cast<std::size_t>(n) * sizeof(TYPE), std::align_val_t{kAlignment}));
  }
  static void Free(TYPE* p) {
    // Memory from the aligned new must go back through the delete with the same alignment.
    if (p) ::operator delete (static_cast<void*>(p), std::align_val_t{kAlignment});
  }

  // Null exactly when the capacity is 0; the size never exceeds the capacity.
  TYPE* m_pData = nullptr;
  int m_nSize = 0;
  int m_nMaxSize = 0;
  int m_nGrowBy = 0;
};
