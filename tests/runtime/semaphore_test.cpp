#include <gtest/gtest.h>
// Tests pending.
