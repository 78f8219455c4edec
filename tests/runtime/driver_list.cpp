/*
 * Makes and deletes the tests' lists out of line, and counts destructor runs where a list was
 * given a counter.
 */
#include "tests/runtime/driver_list.h"

DriverList::~DriverList() {
  if (destroyed_ != nullptr) ++*destroyed_;
}

DriverList* NewDriverList(int* destroyed) { return new DriverList(destroyed); }
WideDriverList* NewWideDriverList(int* destroyed) { return new WideDriverList(destroyed); }
void DeleteList(LumLinkedList* list) { delete list; }

DriverList* NewDriverLists(unsigned count) { return new DriverList[count]; }
WideDriverList* NewWideDriverLists(unsigned count) { return new WideDriverList[count]; }
// Unlike DeleteList, array delete needs the exact element type, so each class has its own
// function.
void DeleteLists(DriverList* lists) { delete[] lists; }
void DeleteWideLists(WideDriverList* lists) { delete[] lists; }
