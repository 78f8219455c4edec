// A driver's list: a class deriving from LumLinkedList with fields of its
// own, compiled as a driver compiles it (driver_list.cpp, without run-time
// type information), so that `new` asks for more than the base's size.
#pragma once

#include <cstdint>

#include "lum_linked_list.h"

class DriverList : public LumLinkedList {
 public:
  explicit DriverList(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~DriverList() override;
  void Append(uintptr_t n) { InsertEntryAfterNode(tail, reinterpret_cast<void*>(n)); }

  uint64_t extra[6] = {};

 private:
  int* destroyed_;  // counts destructor runs; may be null
};

// One aligned beyond what the heap gives by itself.
class alignas(64) WideDriverList : public DriverList {
 public:
  using DriverList::DriverList;
};

// `new` and `delete` in the driver's code: one list, and an array of them.
DriverList* NewDriverList(int* destroyed);
WideDriverList* NewWideDriverList(int* destroyed);
void DeleteList(LumLinkedList* list);
DriverList* NewDriverLists(unsigned count);
WideDriverList* NewWideDriverLists(unsigned count);
void DeleteLists(DriverList* lists);
void DeleteWideLists(WideDriverList* lists);
