#pragma once
// Sorted object sets: arrays of game-object pointers kept ascending by the
// pointers' full unsigned values, without duplicates. The server's send pass
// keeps one per player and diffs it against each step's new set; a set holds
// one reference on each of its objects.
#include <cstdint>

#include "foundation/AArray.h"
#include "foundation/GameBase.h"

// Sorts the values ascending (stable byte-wise radix sort over the whole
// value) and removes repeats; returns the number left. Uses one shared
// scratch buffer (main thread only).
int SortUniqueAddresses(uintptr_t* values, int count);

// Scratch space of 2 * count values for the pointer sort below.
uintptr_t* ObjectSetScratch(int count);

template <class T>
void ObjectSetSortUnique(CAArray<T*>& set) {
  int n = set.GetSize();
  if (n < 2) return;
  uintptr_t* values = ObjectSetScratch(n);
  for (int i = 0; i < n; ++i) values[i] = reinterpret_cast<uintptr_t>(set[i]);
  int unique = SortUniqueAddresses(values, n);
  for (int i = 0; i < unique; ++i) set[i] = reinterpret_cast<T*>(values[i]);
  set.SetSize(unique);
}

// Brings newSet into sorted form and merges it with oldSet: objects only in
// newSet are entered (and gain a reference), objects only in oldSet have left
// (and lose theirs), the others stayed. oldSet then equals newSet.
template <class T>
void ObjectSetDiff(CAArray<T*>& oldSet, CAArray<T*>& newSet, CAArray<T*>& entered, CAArray<T*>& left,
                   CAArray<T*>& stayed) {
  ObjectSetSortUnique(newSet);
  int oldSize = oldSet.GetSize(), newSize = newSet.GetSize();
  int most = oldSize > newSize ? oldSize : newSize;
  entered.SetSize(most);
  left.SetSize(most);
  stayed.SetSize(most);
  int nEntered = 0, nLeft = 0, nStayed = 0;
  int i = 0, j = 0;
  while (i < oldSize || j < newSize) {
    uintptr_t a = i < oldSize ? reinterpret_cast<uintptr_t>(oldSet[i]) : UINTPTR_MAX;
    uintptr_t b = j < newSize ? reinterpret_cast<uintptr_t>(newSet[j]) : UINTPTR_MAX;
    if (i < oldSize && j < newSize && a == b) {
      stayed[nStayed++] = oldSet[i];
      ++i;
      ++j;
    } else if (j >= newSize || (i < oldSize && a < b)) {
      T* object = oldSet[i++];
      left[nLeft++] = object;
      object->Release();
    } else {
      T* object = newSet[j++];
      entered[nEntered++] = object;
      object->AddRef();
    }
  }
  if (nEntered != 0 || nLeft != 0) oldSet.Copy(newSet);
  entered.SetSize(nEntered);
  left.SetSize(nLeft);
  stayed.SetSize(nStayed);
}

// Releases every element, then frees the storage.
template <class T>
void DeletePointerArray(CAArray<T*>& array) {
  for (T* object : array)
    if (object) object->Release();
  array.SetSize(0, -1);
}
