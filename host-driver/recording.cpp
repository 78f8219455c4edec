// A context's GLES work as a tiling GPU's driver would record it.
//
// The system renders straight; what is recorded is what a tiler would have
// decided for the same calls (README, "Render passes and binning"). This
// file owns the render pass: a pass (a bucket) is the work on one draw
// framebuffer between flushes and framebuffer changes; it opens with its
// first draw or clear ("BucketStart") and ends with a flush, a change of the
// draw framebuffer or of its attachments, or a make-current
// ("BucketRendering" with its counts, "BinningConfig", "FormBinGroup"s, the
// "Bucket" with its surfaces and bins, "BucketEnd" with the reason). Its
// bins, mode and masks are the binning model's (binning_model.cpp).
// Every record comes from LumCalloc when an object is first seen; recording
// a call allocates nothing.
#include "recording.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lum_memory.h"

namespace host_driver {

namespace {

// One past the last valid index into layout.surfaces. EndPass uses it to mean that no depth or
// stencil surface has been found yet, so it can be compared with any real index without a clash.
constexpr uint32_t kNoSurface = LumRenderingLayoutMaxSurfaces;

// Puts the kind in the upper 32 bits and the GL name in the lower 32, so texture 5 and buffer 5
// get different entries in the one table. A nonzero name makes the key nonzero, which matters
// because key 0 marks an empty slot.
uint64_t Key(uint32_t kind, uint32_t name) { return (static_cast<uint64_t>(kind) << 32) | name; }

// Linear probing: returns the slot that holds the key, or the empty slot where it would go. The
// mask works as a modulo because Grow keeps the capacity a power of two. The table must have a
// capacity and at least one empty slot, or the probe for an absent key would not end.
uint32_t Slot(const ObjectTable& table, uint64_t key) {
  uint64_t hash = key * 0x9E3779B97F4A7C15ull;
  uint32_t slot = static_cast<uint32_t>(hash >> 32) & (table.capacity - 1);
  while (table.keys[slot] != 0 && table.keys[slot] != key) slot = (slot + 1) & (table.capacity - 1);
  return slot;
}

// Doubles the table, starting at 64, and places each key again, since its slot depends on the
// capacity. The old arrays are released after both new ones exist and are filled, so a failed
// allocation leaves the table as it was. Just the pointers move: the records stay where they are,
// and pointers to them held in attachments remain valid.
bool Grow(ObjectTable& table) {
  const uint32_t capacity = table.capacity == 0 ? 64 : table.capacity * 2;
  auto* keys = static_cast<uint64_t*>(LumCalloc(capacity * sizeof(uint64_t), LumAllocZeroFill, LumMemTypeDefault));
  auto* values = static_cast<void**>(LumCalloc(capacity * sizeof(void*), LumAllocZeroFill, LumMemTypeDefault));
  if (keys == nullptr || values == nullptr) {
    LumFree(keys, 0);
    LumFree(values, 0);
    return false;
  }
  ObjectTable grown{keys, values, capacity, table.count};
  for (uint32_t i = 0; i < table.capacity; ++i) {
    if (table.keys[i] == 0) continue;
    const uint32_t slot = Slot(grown, table.keys[i]);
    grown.keys[slot] = table.keys[i];
    grown.values[slot] = table.values[i];
  }
  LumFree(table.keys, 0);
  LumFree(table.values, 0);
  table = grown;
  return true;
}

// An absent key ends at an empty slot, whose value is null from the zero fill, so no separate test
// is needed. The capacity test keeps Slot away from a table that has no arrays yet.
void* Find(ObjectTable& table, uint64_t key) {
  if (table.capacity == 0) return nullptr;
  return table.values[Slot(table, key)];
}

// The key must not be in the table already, because count goes up without a check; FindOrMake
// looks it up first.
bool Insert(ObjectTable& table, uint64_t key, void* value) {
  // Keeps the table at most three quarters full, which leaves Slot an empty slot to stop at. With
  // capacity 64 the 48th key still fits (192 > 192 is false), while the 49th gives 196 > 192 and
  // grows the table to 128. An empty table has 4 > 0 and so gets its first arrays here.
  if ((table.count + 1) * 4 > table.capacity * 3 && !Grow(table)) return false;
  const uint32_t slot = Slot(table, key);
  table.keys[slot] = key;
  table.values[slot] = value;
  ++table.count;
  return true;
}

// Null means either name 0, which has no record, or a failed allocation, so callers have to test
// the result. The stored pointer is untyped: a given kind must be used with the same T each time.
// The table owns the record until RecorderEnd.
template <typename T>
T* FindOrMake(HostContext* context, uint32_t kind, uint32_t name) {
  if (name == 0) return nullptr;
  const uint64_t key = Key(kind, name);
  if (void* found = Find(context->gl.objects, key)) return static_cast<T*>(found);
  auto* record = static_cast<T*>(LumCalloc(sizeof(T), LumAllocZeroFill, LumMemTypeDefault));
  if (record == nullptr) return nullptr;
  if (!Insert(context->gl.objects, key, record)) {
    LumFree(record, 0);
    return nullptr;
  }
  return record;
}

// The GL version of the current context, as major * 10 + minor.
uint32_t EsVersion() {
  const auto* version = reinterpret_cast<const char*>(Sys_glGetString(GL_VERSION));
  // These defaults stand when there is no version string or it does not match the format, giving
  // 20. A string that begins "OpenGL ES 3.2" gives 32.
  unsigned major = 2, minor = 0;
  if (version != nullptr) sscanf(version, "OpenGL ES %u.%u", &major, &minor);
  return major * 10 + minor;
}

void SurfaceSlots(GlRecorder& gl);

// Asks EGL for the surface's current size and gives it to all three buffers, then refreshes the
// slots and the draw size derived from them. If either query fails, the earlier size is kept and
// the slots are not rebuilt.
void SurfaceSize(HostContext* context, EGLDisplay display, EGLSurface surface) {
  auto query = System<EGLBoolean (*)(EGLDisplay, EGLSurface, EGLint, EGLint*)>(LumEglSlot_eglQuerySurface);
  EGLint width = 0, height = 0;
  if (query == nullptr || !query(display, surface, EGL_WIDTH, &width) || !query(display, surface, EGL_HEIGHT, &height)) {
    return;
  }
  for (HostResource& buffer : context->gl.surface) {
    buffer.width = static_cast<uint32_t>(width);
    buffer.height = static_cast<uint32_t>(height);
  }
  SurfaceSlots(context->gl);
}

// The draw surface's buffers, from its config.
void DescribeSurface(HostContext* context, EGLDisplay display, EGLSurface surface, bool window) {
  GlRecorder& gl = context->gl;
  // Zeroing also resets bpp, and a bpp of 0 is how SurfaceSlots knows that a buffer does not
  // exist. With no surface, all slots therefore come out null.
  memset(gl.surface, 0, sizeof gl.surface);
  gl.surfaceSamples = 1;
  if (surface == EGL_NO_SURFACE) return;
  auto query = System<EGLBoolean (*)(EGLDisplay, EGLSurface, EGLint, EGLint*)>(LumEglSlot_eglQuerySurface);
  auto choose =
      System<EGLBoolean (*)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*)>(LumEglSlot_eglChooseConfig);
  auto attrib = System<EGLBoolean (*)(EGLDisplay, EGLConfig, EGLint, EGLint*)>(LumEglSlot_eglGetConfigAttrib);
  EGLint id = 0, count = 0;
  EGLConfig config = nullptr;
  // These values describe the surface when its config cannot be read: 32-bit colour with alpha, no
  // depth, no stencil, one sample.
  EGLint color = 32, alpha = 8, depth = 0, stencil = 0, samples = 0;
  if (query != nullptr && choose != nullptr && attrib != nullptr && query(display, surface, EGL_CONFIG_ID, &id)) {
    // EGL ignores other selection criteria when EGL_CONFIG_ID is given, so this turns the
    // surface's config id back into the one EGLConfig handle that the attribute queries need.
    const EGLint byId[] = {EGL_CONFIG_ID, id, EGL_NONE};
    if (choose(display, byId, &config, 1, &count) && count == 1) {
      attrib(display, config, EGL_BUFFER_SIZE, &color);
      attrib(display, config, EGL_ALPHA_SIZE, &alpha);
      attrib(display, config, EGL_DEPTH_SIZE, &depth);
      attrib(display, config, EGL_STENCIL_SIZE, &stencil);
      attrib(display, config, EGL_SAMPLES, &samples);
    }
  }
  // EGL reports 0 samples for a config without multisampling; it is stored as 1 so that the count
  // can be used as a factor.
  gl.surfaceSamples = samples > 1 ? static_cast<uint32_t>(samples) : 1;
  HostResource& colorBuffer = gl.surface[0];
  colorBuffer.gfxMemType = window ? LumGraphicsMemoryTypeEGLSurfaceWindow : LumGraphicsMemoryTypeEGLSurfacePbuffer;
  colorBuffer.bpp = color > 16 ? 4 : 2;
  // For example, a 24-bit buffer without alpha becomes GL_RGB8 but still counts 4 bytes per pixel,
  // while a 16-bit one becomes GL_RGB565 with 2.
  colorBuffer.format = color > 16 ? (alpha > 0 ? GL_RGBA8 : GL_RGB8) : GL_RGB565;
  // Depth and stencil together share surface[1]; surface[2] is filled just for a stencil without
  // depth. Depth 24 with stencil 8 gives one GL_DEPTH24_STENCIL8 buffer of 4 bytes, and depth 16
  // alone gives GL_DEPTH_COMPONENT16 of 2.
  if (depth > 0) {
    HostResource& depthBuffer = gl.surface[1];
    depthBuffer.gfxMemType =
        stencil > 0 ? LumGraphicsMemoryTypeEGLSurfaceDepthStencil : LumGraphicsMemoryTypeEGLSurfaceDepth;
    depthBuffer.format = stencil > 0 ? GL_DEPTH24_STENCIL8 : (depth > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16);
    depthBuffer.bpp = depth > 16 || stencil > 0 ? 4 : 2;
  } else if (stencil > 0) {
    HostResource& stencilBuffer = gl.surface[2];
    stencilBuffer.gfxMemType = LumGraphicsMemoryTypeEGLSurfaceStencil;
    stencilBuffer.format = GL_STENCIL_INDEX8;
    stencilBuffer.bpp = 1;
  }
  for (HostResource& buffer : gl.surface) buffer.samples = gl.surfaceSamples;
  SurfaceSize(context, display, surface);
}

void SizeOf(HostResource* const attachments[kAttachmentSlots], uint32_t* width, uint32_t* height);

// The surface's buffer in each slot, null where it has none (its stencil is
// a buffer of its own or the depth-stencil buffer, never a depth-only one),
// and their draw size.
void SurfaceSlots(GlRecorder& gl) {
  // A separate stencil buffer wins. Otherwise the depth buffer's memory type tells whether it
  // carries stencil too, in which case the depth and stencil slots hold the same pointer, which
  // EndPass relies on to merge them into one surface.
  HostResource* stencil = gl.surface[2].bpp != 0 ? &gl.surface[2]
                          : gl.surface[1].gfxMemType == LumGraphicsMemoryTypeEGLSurfaceDepthStencil ? &gl.surface[1]
                                                                                                    : nullptr;
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot) {
    HostResource* buffer = slot == 0 ? &gl.surface[0]
                           : slot == kDepthSlot ? &gl.surface[1]
                           : slot == kStencilSlot ? stencil
                                                  : nullptr;
    gl.surfaceSlots[slot] = buffer != nullptr && buffer->bpp != 0 ? buffer : nullptr;
  }
  SizeOf(gl.surfaceSlots, &gl.surfaceWidth, &gl.surfaceHeight);
}

const char* SlotType(uint32_t slot) {
  return slot == kDepthSlot ? "depth" : slot == kStencilSlot ? "stencil" : "color";
}

}  // namespace

// Takes sized formats and some unsized ones. Formats without a case, GL_RGBA8 among them, get 4
// from the default.
uint32_t BytesPerPixel(GLenum format) {
  switch (format) {
    case GL_R8: case GL_R8I: case GL_R8UI: case GL_R8_SNORM: case GL_ALPHA: case GL_LUMINANCE:
    case GL_STENCIL_INDEX8: case GL_RED:
      return 1;
    case GL_RG8: case GL_RG8I: case GL_RG8UI: case GL_R16F: case GL_R16I: case GL_R16UI: case GL_RGB565:
    case GL_RGBA4: case GL_RGB5_A1: case GL_DEPTH_COMPONENT16: case GL_LUMINANCE_ALPHA: case GL_RG:
      return 2;
    case GL_RGB8: case GL_SRGB8: case GL_RGB: case GL_DEPTH_COMPONENT24:
      return 3;
    case GL_RG16F: case GL_R32F: case GL_RGB10_A2: case GL_R11F_G11F_B10F: case GL_DEPTH24_STENCIL8:
    case GL_DEPTH_COMPONENT32F: case GL_R32I: case GL_R32UI: case GL_RG16I: case GL_RG16UI:
      return 4;
    case GL_RGBA16F: case GL_RG32F: case GL_DEPTH32F_STENCIL8: case GL_RGBA16I: case GL_RGBA16UI:
      return 8;
    case GL_RGB32F: return 12;
    case GL_RGBA32F: case GL_RGBA32I: case GL_RGBA32UI: return 16;
    default: return 4;
  }
}

// Returns the record for a GL object, or null for name 0 or when memory runs out.
HostResource* Resource(HostContext* context, ResourceKind kind, uint32_t name) {
  auto* resource = FindOrMake<HostResource>(context, kind, name);
  // A zero kind marks a record fresh from the zero-filled allocation. The defaults are set just
  // that once, so later changes to samples or gfxMemType survive further lookups.
  if (resource != nullptr && resource->kind == 0) {
    resource->kind = kind;
    resource->name = name;
    resource->samples = 1;
    resource->gfxMemType = kind == kResourceTexture ? LumGraphicsMemoryTypeGLTexture
                           : kind == kResourceRenderbuffer ? LumGraphicsMemoryTypeGLRenderbuffer
                                                            : LumGraphicsMemoryTypeGLBufferObject;
  }
  return resource;
}

HostFbo* Framebuffer(HostContext* context, uint32_t name) {
  auto* fbo = FindOrMake<HostFbo>(context, kResourceFramebuffer, name);
  if (fbo != nullptr) fbo->name = name;
  return fbo;
}

// Maps the target to its binding query and returns the record of the texture bound there on the
// active unit. The six cube faces share the cube map's binding. The result is null for an unknown
// target, for one the context's version lacks, and when texture 0 is bound.
HostResource* BoundTexture(HostContext* context, GLenum target) {
  const uint32_t version = context->gl.esVersion;
  GLenum binding = 0;
  switch (target) {
    case GL_TEXTURE_2D: binding = GL_TEXTURE_BINDING_2D; break;
    case GL_TEXTURE_CUBE_MAP: case GL_TEXTURE_CUBE_MAP_POSITIVE_X: case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Y: case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Z: case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z:
      binding = GL_TEXTURE_BINDING_CUBE_MAP;
      break;
    case GL_TEXTURE_3D: if (version >= 30) binding = GL_TEXTURE_BINDING_3D; break;
    case GL_TEXTURE_2D_ARRAY: if (version >= 30) binding = GL_TEXTURE_BINDING_2D_ARRAY; break;
    case GL_TEXTURE_2D_MULTISAMPLE: if (version >= 31) binding = GL_TEXTURE_BINDING_2D_MULTISAMPLE; break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
      if (version >= 32) binding = GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY;
      break;
    case GL_TEXTURE_CUBE_MAP_ARRAY: if (version >= 32) binding = GL_TEXTURE_BINDING_CUBE_MAP_ARRAY; break;
    default: break;
  }
  // Only queries the context accepts: a refused one would leave an error
  // the program did not cause.
  if (binding == 0) return nullptr;
  return Resource(context, kResourceTexture, static_cast<uint32_t>(Integer(binding)));
}

HostResource* BoundBuffer(HostContext* context, GLenum target) {
  const uint32_t version = context->gl.esVersion;
  GLenum binding = 0;
  // The lowest version, as EsVersion counts it, that accepts the binding query. On an ES 2.0
  // context (20) GL_ARRAY_BUFFER passes, but GL_UNIFORM_BUFFER needs 30 and yields null without a
  // query reaching GL.
  uint32_t needs = 20;
  switch (target) {
    case GL_ARRAY_BUFFER: binding = GL_ARRAY_BUFFER_BINDING; break;
    case GL_ELEMENT_ARRAY_BUFFER: binding = GL_ELEMENT_ARRAY_BUFFER_BINDING; break;
    case GL_COPY_READ_BUFFER: binding = GL_COPY_READ_BUFFER_BINDING; needs = 30; break;
    case GL_COPY_WRITE_BUFFER: binding = GL_COPY_WRITE_BUFFER_BINDING; needs = 30; break;
    case GL_PIXEL_PACK_BUFFER: binding = GL_PIXEL_PACK_BUFFER_BINDING; needs = 30; break;
    case GL_PIXEL_UNPACK_BUFFER: binding = GL_PIXEL_UNPACK_BUFFER_BINDING; needs = 30; break;
    case GL_TRANSFORM_FEEDBACK_BUFFER: binding = GL_TRANSFORM_FEEDBACK_BUFFER_BINDING; needs = 30; break;
    case GL_UNIFORM_BUFFER: binding = GL_UNIFORM_BUFFER_BINDING; needs = 30; break;
    case GL_ATOMIC_COUNTER_BUFFER: binding = GL_ATOMIC_COUNTER_BUFFER_BINDING; needs = 31; break;
    case GL_DISPATCH_INDIRECT_BUFFER: binding = GL_DISPATCH_INDIRECT_BUFFER_BINDING; needs = 31; break;
    case GL_DRAW_INDIRECT_BUFFER: binding = GL_DRAW_INDIRECT_BUFFER_BINDING; needs = 31; break;
    case GL_SHADER_STORAGE_BUFFER: binding = GL_SHADER_STORAGE_BUFFER_BINDING; needs = 31; break;
    case GL_TEXTURE_BUFFER: binding = GL_TEXTURE_BUFFER_BINDING; needs = 32; break;
    default: break;
  }
  if (binding == 0 || version < needs) return nullptr;
  HostResource* buffer = Resource(context, kResourceBuffer, static_cast<uint32_t>(Integer(binding)));
  // The label sticks: once seen as an element array buffer, the record keeps that memory type when
  // it is later looked up through another target, because Resource sets the type on first sight
  // alone.
  if (buffer != nullptr && target == GL_ELEMENT_ARRAY_BUFFER) {
    buffer->gfxMemType = LumGraphicsMemoryTypeGLElementArrayBuffer;
  }
  return buffer;
}

namespace {

inline HostResource* SurfaceAttachment(GlRecorder& gl, uint32_t slot) { return gl.surfaceSlots[slot]; }

}  // namespace

// Fills every entry of the array, with null where nothing is attached, so callers need not
// initialise it. It reads the current draw framebuffer and attachments, so a pass must be ended
// before either changes.
void DrawAttachments(HostContext* context, HostResource* attachments[kAttachmentSlots]) {
  GlRecorder& gl = context->gl;
  if (gl.drawFbo == 0) {
    memcpy(attachments, gl.surfaceSlots, sizeof gl.surfaceSlots);
    return;
  }
  const HostFbo* fbo = Framebuffer(context, gl.drawFbo);
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot) {
    attachments[slot] = fbo != nullptr ? fbo->attachments[slot] : nullptr;
  }
}

// Gives a single slot without copying the whole set. The slot is used as an index unchecked and
// must be below kAttachmentSlots.
HostResource* DrawAttachment(HostContext* context, uint32_t slot) {
  GlRecorder& gl = context->gl;
  if (gl.drawFbo == 0) return SurfaceAttachment(gl, slot);
  HostFbo* fbo = Framebuffer(context, gl.drawFbo);
  return fbo != nullptr ? fbo->attachments[slot] : nullptr;
}

HostResource* ReadAttachment(HostContext* context, uint32_t slot) {
  GlRecorder& gl = context->gl;
  if (gl.readFbo == 0) return SurfaceAttachment(gl, slot);
  HostFbo* fbo = Framebuffer(context, gl.readFbo);
  return fbo != nullptr ? fbo->attachments[slot] : nullptr;
}

HostResource* ReadColor(HostContext* context) { return ReadAttachment(context, 0); }

namespace {

// Takes the smallest width and the smallest height separately, as rendering is limited to the area
// common to all attachments: 100x200 with 200x100 gives 100x100. Attachments whose width is still
// 0 are skipped, and with none left the result is 0x0.
void SizeOf(HostResource* const attachments[kAttachmentSlots], uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot) {
    const HostResource* resource = attachments[slot];
    if (resource == nullptr || resource->width == 0) continue;
    if (*width == 0 || resource->width < *width) *width = resource->width;
    if (*height == 0 || resource->height < *height) *height = resource->height;
  }
}

}  // namespace

void DrawSize(HostContext* context, uint32_t* width, uint32_t* height) {
  const GlRecorder& gl = context->gl;
  // The surface's size was worked out when its slots were last built; a framebuffer object's is
  // computed afresh on each call, since its attachments can change.
  if (gl.drawFbo == 0) {
    *width = gl.surfaceWidth;
    *height = gl.surfaceHeight;
    return;
  }
  HostResource* attachments[kAttachmentSlots];
  DrawAttachments(context, attachments);
  SizeOf(attachments, width, height);
}

// Zeroes the counts and cleared slots of the previous pass, so it must run when no pass is open;
// otherwise that pass's figures would be lost before EndPass logs them. A null pass.fbo stands for
// the surface.
RenderPass& StartPass(HostContext* context) {
  GlRecorder& gl = context->gl;
  RenderPass& pass = gl.pass;
  memset(&pass, 0, sizeof pass);
  pass.open = true;
  pass.id = gl.nextBucketId++;
  pass.fbo = gl.drawFbo != 0 ? Framebuffer(context, gl.drawFbo) : nullptr;
  context->binLog->BucketStart(pass.id, pass.fbo);
  return pass;
}

namespace {

unsigned LogMode(RenderMode mode) { return mode == RenderMode::kBinning ? LumRenderModeBinning : LumRenderModeDirect; }

unsigned LogReason(ModeReason reason) {
  switch (reason) {
    case ModeReason::kNoDraws: return LumRenderModeReasonNoDraws;
    case ModeReason::kBinTooLarge: return LumRenderModeReasonSmallestBinForSurfaceCannotFitIntoGmem;
    case ModeReason::kLowCount: return LumRenderModeReasonLowVertOrBinCount;
    case ModeReason::kHeuristics: break;
  }
  return LumRenderModeReasonHeuristics;
}

// Ends the open pass, if any, with `reason`: its rendering counts, its
// binning decision and its bucket.
void EndPass(HostContext* context, LumBucketEndReason endReason) {
  GlRecorder& gl = context->gl;
  RenderPass& pass = gl.pass;
  // Makes a second call harmless: callers such as RecorderFlush and RecorderMadeCurrent end the
  // pass without first asking whether one is open.
  if (!pass.open) return;
  pass.open = false;
  LumBinLog* log = context->binLog;
  log->BucketRendering(pass.clears, pass.draws, pass.dispatches, pass.copies, pass.id);

  // The pass's surfaces: each attachment once (a depth-stencil buffer is
  // one surface, labelled depth).
  // Only the entries in use are filled (and read).
  LumRenderingLayout layout;
  layout.depthSurfaceIndex = kNoSurface;
  layout.stencilSurfaceIndex = kNoSurface;
  layout.surfaceCount = 0;
  layout.activeSurfacesMask = 0;
  PassDescription description;
  description.surfaceCount = 0;
  description.clearedSlots = pass.clearedSlots;
  description.draws = pass.draws;
  description.clears = pass.clears;
  description.dispatches = pass.dispatches;
  description.copies = pass.copies;
  description.gmemBytes = gl.gmemBytes;
  description.binningDraws = gl.binningDraws;
  uint32_t slotOf[LumRenderingLayoutMaxSurfaces] = {};
  HostResource* attachments[kAttachmentSlots];
  DrawAttachments(context, attachments);
  for (uint32_t slot = 0; slot < kAttachmentSlots; ++slot) {
    HostResource* resource = attachments[slot];
    if (resource == nullptr) continue;
    // The same record in both slots is a combined depth-stencil buffer: it gets no second surface,
    // and the stencil bit is added to the depth entry. This depends on the depth slot being
    // visited before the stencil slot, so their order matters.
    if (slot == kStencilSlot && layout.depthSurfaceIndex != kNoSurface &&
        reinterpret_cast<uintptr_t>(resource) == layout.surfaces[layout.depthSurfaceIndex].gfxMem) {
      layout.stencilSurfaceIndex = layout.depthSurfaceIndex;
      description.surfaces[layout.depthSurfaceIndex].slots |= 1u << slot;
      continue;
    }
    const uint32_t index = layout.surfaceCount++;
    LumRenderingSurface& surface = layout.surfaces[index];
    memset(&surface, 0, sizeof surface);
    surface.gfxMem = reinterpret_cast<uintptr_t>(resource);
    surface.pixelFormat = resource->format;
    // A record whose bytes per pixel are not known counts as 4. The pitch follows from that: a
    // width of 1920 gives 7680 bytes.
    surface.bpp = resource->bpp != 0 ? resource->bpp : 4;
    surface.pitch = resource->width * surface.bpp;
    slotOf[index] = slot;
    if (slot == kDepthSlot) layout.depthSurfaceIndex = index;
    if (slot == kStencilSlot) layout.stencilSurfaceIndex = index;
    layout.activeSurfacesMask |= 1u << index;
    // description.surfaces and layout.surfaces grow in step, so one index fits both; the merge
    // above uses the depth surface's layout index to reach its description.
    PassSurface& described = description.surfaces[description.surfaceCount++];
    described.slots = 1u << slot;
    described.width = resource->width;
    described.height = resource->height;
    described.bytesPerPixel = surface.bpp;
    described.samples = resource->samples;
    // Set for depth and stencil buffers that belong to the EGL surface, not to a framebuffer
    // object.
    described.surfaceDepthStencil = pass.fbo == nullptr && slot >= kColorSlots;
  }
  // Needs the complete list of surfaces; everything logged below about size, bins, groups and
  // masks comes from this one decision.
  const BinningDecision decision = DecideBinning(description);
  for (uint32_t i = 0; i < layout.surfaceCount; ++i) {
    log->BinningConfigResource(SlotType(slotOf[i]), i, reinterpret_cast<void*>(layout.surfaces[i].gfxMem), 0, 0);
  }
  log->BinningConfigFinalize(pass.fbo, decision.width, decision.height, decision.samples);
  for (uint32_t group = 0; group < decision.groups; ++group) log->FormBinGroup(group, decision.binsX, 1, 0, group);

  LumPuntHeuristics heuristics;
  memset(&heuristics, 0, sizeof heuristics);
  heuristics.puntFlags = pass.dispatches > 0 ? static_cast<uint32_t>(LumPuntFlagComputeShader) : 0u;
  heuristics.accumulatedVertices = pass.vertices;
  heuristics.accumulatedDraws = pass.draws;
  heuristics.accumulatedInstances = pass.instances;
  log->BucketProcessingStart(pass.id, 0, LogMode(decision.mode), LogReason(decision.reason), decision.groups,
                             decision.width, decision.height, decision.binWidth, decision.binHeight, decision.binsX,
                             decision.binsY, decision.loadMask, decision.storeMask, pass.fbo, &layout, &heuristics);
  // Bins are logged row by row, and each row is closed as a group, matching the binsX by 1 shape
  // given to FormBinGroup. With 3 by 2 bins, six bins are logged and the group is finalized twice.
  for (uint32_t y = 0; y < decision.binsY; ++y) {
    for (uint32_t x = 0; x < decision.binsX; ++x) {
      const Bin bin = BinAt(decision, x, y);
      log->BucketBinInfoGroupXY(bin.group, bin.x, bin.y);
      log->BucketBinInfoScissor(bin.top, bin.left, bin.bottom, bin.right);
      log->BucketBinInfoLoad(bin.loadMask);
      log->BucketBinInfoStore(bin.storeMask);
      log->BucketBinInfoFinalize();
    }
    log->BucketBinGroupFinalize();
  }
  log->BucketFinalize();
  // BucketEnd takes no reason, so it has to be handed to the log beforehand.
  log->NextBucketEndReason(endReason);
  log->BucketEnd(pass.id, pass.fbo);
}

}  // namespace

// Counted when a pass is already open, but does not open one. In EndPass a nonzero count sets the
// compute shader punt flag.
void CountDispatch(HostContext* context) {
  if (context->gl.pass.open) ++context->gl.pass.dispatches;
}

void CountCopy(HostContext* context) {
  if (context->gl.pass.open) ++context->gl.pass.copies;
}

// Adds to the clear count but leaves clearedSlots alone, so it does not spare any attachment its
// load.
void CountTextureClear(HostContext* context) {
  if (context->gl.pass.open) ++context->gl.pass.clears;
}

// Unlike the other counters this goes through OpenPass, since a clear can be the first work of a
// pass. The slots of several early clears add up; a partial clear, or one after a draw, raises the
// count and nothing else.
void CountClear(HostContext* context, uint32_t slots, bool whole) {
  RenderPass& pass = OpenPass(context);
  ++pass.clears;
  // A whole clear before the first draw: the pass need not load it.
  if (whole && pass.draws == 0) pass.clearedSlots |= slots;
}

// Reads the bindings back from GL, so it has to run after the bind has taken effect. A change of
// the read framebuffer alone does not end the pass, and neither does binding the same draw
// framebuffer again.
void RecorderRebind(HostContext* context) {
  GlRecorder& gl = context->gl;
  const auto drawFbo = static_cast<uint32_t>(Integer(GL_FRAMEBUFFER_BINDING));
  // ES 2.0 has a single framebuffer binding, and asking it for the read binding would raise a GL
  // error.
  gl.readFbo = gl.esVersion >= 30 ? static_cast<uint32_t>(Integer(GL_READ_FRAMEBUFFER_BINDING)) : drawFbo;
  if (drawFbo == gl.drawFbo) return;
  if (gl.pass.open) {
    // Must come before gl.drawFbo is updated: EndPass looks up the attachments through it and
    // would otherwise describe the new framebuffer's surfaces.
    EndPass(context, LumBucketEndReasonFboSwitch);
    context->binLog->Flush(LumFlushReasonFboChanged);
  }
  gl.drawFbo = drawFbo;
}

// Sets the slots from first to last, both included, to the resource; null detaches. Slots past the
// end are ignored. The fbo must not be null. The pass ends before the slots change, so that it is
// logged with the attachments it was drawn to.
void RecorderAttach(HostContext* context, HostFbo* fbo, uint32_t first, uint32_t last, HostResource* resource) {
  RenderPass& pass = context->gl.pass;
  // Only the framebuffer being drawn has its pass ended.
  if (pass.open && pass.fbo == fbo) EndPass(context, LumBucketEndReasonFramebufferAttach);
  for (uint32_t slot = first; slot <= last && slot < kAttachmentSlots; ++slot) fbo->attachments[slot] = resource;
}

// The flush is logged even when no pass was open, whereas RecorderRebind logs one just when it
// ended a pass.
void RecorderFlush(HostContext* context, unsigned reason) {
  EndPass(context, LumBucketEndReasonFlushComplete);
  context->binLog->Flush(reason);
}

void RecorderReset(HostContext* context) { EndPass(context, LumBucketEndReasonReset); }

// Stores the two settings that EndPass hands to the binning decision. They are kept whether or not
// there is a log.
void RecorderStart(HostContext* context, uint32_t gmemBytes, uint32_t binningDraws) {
  context->gl.gmemBytes = gmemBytes;
  context->gl.binningDraws = binningDraws;
  if (context->binLog != nullptr) context->binLog->GmemSize(gmemBytes);
}

// Frees every record and then the table's arrays. Pointers to records, such as pass.fbo and the
// attachments, are dead afterwards, so an open pass has to be ended first. Framebuffer records do
// not own their attachments, so each record is freed once through its own key.
void RecorderEnd(HostContext* context) {
  ObjectTable& table = context->gl.objects;
  for (uint32_t i = 0; i < table.capacity; ++i) {
    if (table.keys[i] != 0) LumFree(table.values[i], 0);
  }
  LumFree(table.keys, 0);
  LumFree(table.values, 0);
  // Back to capacity 0: lookups find nothing, and the next insert would start a new table.
  memset(&table, 0, sizeof table);
}

// The order matters: the old pass is closed while gl.surface still describes its buffers, and the
// version is read before RecorderRebind, which depends on it.
void RecorderMadeCurrent(HostContext* context, EGLDisplay display, EGLSurface draw, bool window) {
  GlRecorder& gl = context->gl;
  EndPass(context, LumBucketEndReasonReset);  // made current again on this thread
  gl.esVersion = EsVersion();
  gl.surfaceDisplay = display;
  gl.surfaceHandle = draw;
  gl.sizeAsked = false;
  DescribeSurface(context, display, draw, window);
  // DescribeSurface returns early without a surface, and SurfaceSize does so when a query fails;
  // this call makes the slots match the new buffers in those cases too.
  SurfaceSlots(gl);
  RecorderRebind(context);  // no pass is open: only the bindings are taken
}

void RecorderSwap(HostContext* context) {
  RecorderFlush(context, LumFlushReasonSwap);
  // Lets RecorderViewport ask for the window's size again in the next frame.
  context->gl.sizeAsked = false;
}

// Uses a viewport that differs from the known size as a hint that the window was resized. If
// 1080x1920 is known and 1920x1080 is set, EGL is asked for the size; the answer is stored, not
// the viewport's numbers. Pbuffers and framebuffer objects are left out.
void RecorderViewport(HostContext* context, GLsizei width, GLsizei height) {
  GlRecorder& gl = context->gl;
  HostResource& color = gl.surface[0];
  if (gl.drawFbo != 0 || gl.sizeAsked || color.gfxMemType != LumGraphicsMemoryTypeEGLSurfaceWindow) return;
  if (static_cast<uint32_t>(width) == color.width && static_cast<uint32_t>(height) == color.height) return;
  // Limits this to one EGL query between swaps, even for a program that keeps using viewports
  // smaller than its window. A failed query also counts as asked.
  gl.sizeAsked = true;
  SurfaceSize(context, gl.surfaceDisplay, gl.surfaceHandle);
}

}  // namespace host_driver
