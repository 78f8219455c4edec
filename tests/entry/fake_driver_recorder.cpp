/*
 * Gives tests and fake drivers one shared recorder.
 */
#include "tests/entry/fake_driver_recorder.h"

namespace {
// Static storage: every field starts at zero.
lum_entry_test::FakeDriverRecorder g_recorder;
}

extern "C" __attribute__((visibility("default"))) lum_entry_test::FakeDriverRecorder* LumFakeDriverRecorder() {
  return &g_recorder;
}
