// The GLES types the generated entry points use: the Khronos headers with
// their prototypes off, since the driver defines the functions itself.
#pragma once

#include <atomic>
#include <cstdint>

#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
