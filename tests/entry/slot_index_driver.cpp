// A fake driver that knows the table only as the binary interface fixes it:
// slot i is the pointer at byte 8 + 8 x i. "InitLum" puts into every slot a
// function that records its index and answers ResultBits(index); nothing of
// the library's slot list is used, so a test can check which slot each
// export really calls through.
//
// Every argument of every export is an integer or a pointer, so a function
// that takes none and returns a 64-bit value answers any of them under the
// C calling convention (a 32-bit result is the low half; a void export
// ignores it).
#include <dlfcn.h>

#include <cstdint>
#include <utility>

#include "tests/entry/entry_patterns.h"
#include "tests/entry/fake_driver_recorder.h"

namespace {

constexpr uint32_t kSlots = 76;
constexpr uint32_t kTableBytes = 616;

lum_entry_test::FakeDriverRecorder* g_recorder;

__attribute__((constructor)) void OnMapped() {
  auto instance =
      reinterpret_cast<lum_entry_test::FakeDriverRecorder* (*)()>(dlsym(RTLD_DEFAULT, "LumFakeDriverRecorder"));
  g_recorder = instance != nullptr ? instance() : nullptr;
}

template <uint32_t kIndex>
uint64_t SlotFunction() {
  if (g_recorder != nullptr) g_recorder->slotCalls[kIndex].fetch_add(1);
  return lum_entry_test::ResultBits(kIndex);
}

template <uint32_t... kIndex>
void FillTable(unsigned char* table, std::integer_sequence<uint32_t, kIndex...>) {
  using Slot = uint64_t (*)();
  ((*reinterpret_cast<Slot*>(table + 8 + 8 * kIndex) = &SlotFunction<kIndex>), ...);
}

}  // namespace

// The declared signature (lum_egl_entry.h); the table is read as bytes.
extern "C" __attribute__((visibility("default"))) int32_t InitLum(LumEglInterface* table) {
  auto* bytes = reinterpret_cast<unsigned char*>(table);
  if (*reinterpret_cast<uint32_t*>(bytes) != kTableBytes) return 0;
  FillTable(bytes, std::make_integer_sequence<uint32_t, kSlots>{});
  if (g_recorder != nullptr) g_recorder->initLumCalls.fetch_add(1);
  return 1;
}
