// The driver's context record and what it keeps to record a context's GLES
// work in its binary log the way a tiling GPU's driver decides it: render
// passes as buckets, each with a binning decision (recording.cpp, through
// binning_model.cpp), fed by the events of the recorded GLES calls
// (recorded_calls.cpp).
#pragma once

#include <atomic>

#include "binning_model.h"
#include "gles_entries.h"
#include "host_driver.h"
#include "lum_bin_log.h"
#include "lum_bin_log_enums.h"

namespace host_driver {

enum ResourceKind : uint32_t {
  kResourceTexture = 1,
  kResourceRenderbuffer = 2,
  kResourceBuffer = 3,
  kResourceFramebuffer = 4,  // the table of framebuffer objects
};

// A GL object as the log sees it: its address identifies it, its memory type
// is one of the log's "Graphics Memory Type" numbers. Sizes are known once a
// recorded call defined them (0 until then).
struct HostResource : LumResource {
  uint32_t kind;
  uint32_t name;
  uint32_t width;
  uint32_t height;
  uint32_t format;  // GL internal format
  uint32_t bpp;     // bytes per pixel
  uint32_t samples;
};

struct HostFbo : LumFramebufferObject {
  HostResource* attachments[kAttachmentSlots];
};

// GL name and kind to record, open addressing; grows by doubling, so a
// record is allocated once per object, never per call.
struct ObjectTable {
  uint64_t* keys;
  void** values;
  uint32_t capacity;
  uint32_t count;
};

// The render pass being gathered: the work on one draw framebuffer since the
// last flush or framebuffer change. Only recording.cpp touches it.
struct RenderPass {
  bool open;
  uint32_t id;
  HostFbo* fbo;  // null: the draw surface
  uint32_t clears;
  uint32_t draws;
  uint32_t dispatches;
  uint32_t copies;
  uint32_t vertices;
  uint32_t instances;
  uint32_t clearedSlots;  // attachments wholly cleared before the first draw: not loaded
};

struct GlRecorder {
  ObjectTable objects;
  // The draw surface's buffers, as resources: colour, depth, stencil.
  HostResource surface[3];
  // The surface's buffer in each attachment slot, null where it has none;
  // set with the buffers, so that a pass on the surface looks nothing up.
  HostResource* surfaceSlots[kAttachmentSlots];
  uint32_t surfaceWidth, surfaceHeight;  // the draw size of the surface's buffers
  uint32_t surfaceSamples;
  uint32_t drawFbo;  // GL names of the bound framebuffers
  uint32_t readFbo;
  RenderPass pass;
  uint32_t nextBucketId;
  uint32_t esVersion;      // the context's GLES version, major * 10 + minor
  uint32_t gmemBytes;      // the binning budget
  uint32_t binningDraws;   // fewer draws in a pass: rendered direct
  // The draw surface, to ask its size again when a window's may have
  // changed; asked at most once a frame.
  EGLDisplay surfaceDisplay;
  EGLSurface surfaceHandle;
  bool sizeAsked;
};

struct HostContext : LumContext {
  EGLDisplay display;
  EGLContext handle;
  uint32_t frame;           // frames swapped with a log; guarded by *debugLock
  uint32_t currentThreads;  // threads that have it current; guarded by the state lock
  bool destroyPending;      // destroyed or terminated; guarded by the state lock
  void* ringStorage;        // the ring's pointers, entries and message buffers
  GlRecorder gl;            // the current thread's (see Recorded)
};

// This thread's records, set at make-current (contexts.cpp), in one block
// so that a GLES call finds them with one thread-local lookup.
struct ThreadRecords {
  HostContext* current;    // the current context's record, null without one
  HostContext* recording;  // the same when it has a binary log, else null
  uint32_t generation;     // of the driver state that set them
  EGLContext handle;       // the current EGL context, as the system has it
};
// __thread rather than thread_local: no wrapper call from other files.
extern __thread ThreadRecords t_thread;
// The live driver state's generation; 0 without one.
extern std::atomic<uint32_t> g_liveGeneration;

// The current context when it has a binary log, else null. Without a log
// this is one thread-local load and a null test.
inline HostContext* RecordingContext() {
  HostContext* context = t_thread.recording;
  if (__builtin_expect(context == nullptr, 1)) return nullptr;
  return t_thread.generation == g_liveGeneration.load(std::memory_order_acquire) ? context : nullptr;
}

// Recording one GLES call: the current context when it has a binary log;
// false otherwise (the call is forwarded only).
//
// A context is current to one thread at a time, and only that thread (or
// one ending a context current nowhere) touches its recorder; the records of
// one call each reach the file in one write, which the stream's own lock
// keeps whole against other threads' KHR messages and driver lines. So a
// call that writes single records takes no other lock (Recorded). A call
// that ends a pass or writes records that belong together (a flush, a
// change of framebuffer, an attachment) holds the context's debug lock as
// well, which keeps the driver's lines from other threads out of the run
// (Recording).
class Recorded {
 public:
  Recorded() : context_(RecordingContext()) {}
  Recorded(const Recorded&) = delete;
  Recorded& operator=(const Recorded&) = delete;
  explicit operator bool() const { return context_ != nullptr; }
  HostContext* operator->() const { return context_; }
  HostContext* context() const { return context_; }
  LumBinLog* log() const { return context_->binLog; }

 protected:
  HostContext* context_;
};

class Recording : public Recorded {
 public:
  Recording() {
    if (context_ != nullptr) context_->debugLock->Lock();
  }
  ~Recording() {
    if (context_ != nullptr) context_->debugLock->Unlock();
  }
};

// --- recording.cpp; the caller is a Recorded call or holds the lock -------

// The log's first records of a new context: its GMEM budget.
void RecorderStart(HostContext* context, uint32_t gmemBytes, uint32_t binningDraws);
// Frees the recorder's records.
void RecorderEnd(HostContext* context);
// The context became current with `draw` (a window when `window`).
void RecorderMadeCurrent(HostContext* context, EGLDisplay display, EGLSurface draw, bool window);
// eglSwapBuffers: the pass ends, and the flush of the swap.
void RecorderSwap(HostContext* context);
// glViewport of `width` x `height`: on a window of another size than the
// one known, the window's size is asked again (once a frame at most).
void RecorderViewport(HostContext* context, GLsizei width, GLsizei height);

// One integer state of the current context (glGetIntegerv).
inline GLint Integer(GLenum what) {
  GLint value = 0;
  Sys_glGetIntegerv(what, &value);
  return value;
}

// The record of a GL object, made at first sight; null when out of memory
// or for name 0.
HostResource* Resource(HostContext* context, ResourceKind kind, uint32_t name);
HostFbo* Framebuffer(HostContext* context, uint32_t name);
// The resource bound to a texture or buffer target (queried from the system).
HostResource* BoundTexture(HostContext* context, GLenum target);
HostResource* BoundBuffer(HostContext* context, GLenum target);
// The colour resource read by glReadPixels, copies and blits.
HostResource* ReadColor(HostContext* context);
// The draw or read framebuffer's attachment in `slot` (the surface's for
// name 0, null where it has none).
HostResource* DrawAttachment(HostContext* context, uint32_t slot);
HostResource* ReadAttachment(HostContext* context, uint32_t slot);
// All of them, by slot, with one look-up of the framebuffer.
void DrawAttachments(HostContext* context, HostResource* attachments[kAttachmentSlots]);

// --- The render pass (recording.cpp owns it) ----------------------------
//
// The events of the recorded calls. A draw or a clear opens a pass on the
// draw framebuffer when none is open; a dispatch or a copy counts in the
// open pass only.

// Opens a pass on the draw framebuffer ("BucketStart").
RenderPass& StartPass(HostContext* context);
// The open pass, opened first when none is.
inline RenderPass& OpenPass(HostContext* context) {
  RenderPass& pass = context->gl.pass;
  return __builtin_expect(pass.open, 1) ? pass : StartPass(context);
}
// A draw of `vertices` per instance. Inline, so that a recorded draw costs
// no call more than its record.
inline void CountDraw(HostContext* context, uint32_t vertices, uint32_t instances) {
  RenderPass& pass = OpenPass(context);
  ++pass.draws;
  pass.vertices += vertices * instances;
  pass.instances += instances;
}
void CountDispatch(HostContext* context);
void CountCopy(HostContext* context);
// A clear of the attachments in `slots` (bit per slot); `whole` when it
// covers the draw framebuffer's whole size.
void CountClear(HostContext* context, uint32_t slots, bool whole);
// A clear of a texture outside any framebuffer: counts in the open pass,
// which it does not open.
void CountTextureClear(HostContext* context);
// The bound framebuffers, asked of the system after a call that may have
// changed them: a change of the draw framebuffer with a pass open ends it
// ("FboSwitch") and flushes.
void RecorderRebind(HostContext* context);
// `resource` (null: none) attached to `fbo` in slots `first` to `last`: the
// pass on `fbo`, if open, ends ("FramebufferAttach").
void RecorderAttach(HostContext* context, HostFbo* fbo, uint32_t first, uint32_t last, HostResource* resource);
// A flush of `reason` (the log's "Flush Reason" number): the pass ends first
// ("FlushComplete").
void RecorderFlush(HostContext* context, unsigned reason);
// The context stops being current to this thread, or its record ends: its
// open pass ends ("Reset").
void RecorderReset(HostContext* context);
// The draw framebuffer's size.
void DrawSize(HostContext* context, uint32_t* width, uint32_t* height);

// Bytes per pixel of a GL internal format (4 when unknown).
uint32_t BytesPerPixel(GLenum format);

}  // namespace host_driver
