// The GLES calls the driver records; every other GLES function forwards
// unchanged (gen_gles.py writes those from the registry).
//
// Each call goes to the system first, with its arguments unchanged, and its
// result goes back unchanged: recording only reads. With the context's
// binary log on, the call is then recorded: this file turns it into its
// record and into the recorder's events (recording.h); recording.cpp keeps
// the passes and objects. Only the calls that end a pass or write records
// that belong together take the context's lock (recording.h, Recorded). State the
// driver needs and does not track (the scissor box, bound textures and
// buffers) is read back with queries the context accepts, so that no GL
// error appears that the program did not cause.
#include "recording.h"

namespace host_driver {

namespace {

// --- Draws and dispatches ----------------------------------------------------

// Inlined into each entry point: a draw with the log off costs one test.
#define HOST_INLINE inline __attribute__((always_inline))

// Handles the direct array draws once the system has drawn. Entry points without an instance
// parameter pass 1 for `instances`, so the recorder sees one kind of draw. The signed GL counts
// are cast because the recorder takes them unsigned.
HOST_INLINE void DrawArrays(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  Recorded r;
  if (!r) return;
  // The draw is counted in the context before its record is written. The other helpers that count
  // a draw, clear or copy keep the same order.
  CountDraw(r.context(), static_cast<uint32_t>(count), static_cast<uint32_t>(instances));
  r.log()->DrawArrays(mode, static_cast<unsigned>(first), static_cast<unsigned>(count),
                      static_cast<unsigned>(instances));
}

// The indexed counterpart of DrawArrays. `indices` is handed on as a value and not read through
// here: with an element array buffer bound, GL defines it as a byte offset into that buffer and
// not as an address.
HOST_INLINE void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances) {
  Recorded r;
  if (!r) return;
  CountDraw(r.context(), static_cast<uint32_t>(count), static_cast<uint32_t>(instances));
  r.log()->DrawElements(mode, static_cast<unsigned>(count), type, indices, static_cast<unsigned>(instances));
}

// Serves single and multi indirect draws, so a multi-draw of five commands still counts as one
// draw. `elements` picks the record; array draws pass 0 for `type`, which their branch does not
// use.
void DrawIndirect(GLenum mode, GLenum type, bool elements) {
  Recorded r;
  if (!r) return;
  // The counts lie in the buffer, which the driver does not read back.
  CountDraw(r.context(), 0, 1);
  // The binding is asked for after the draw, which is sound because drawing does not change it:
  // the buffer found here is the one the system took its counts from.
  HostResource* buffer = BoundBuffer(r.context(), GL_DRAW_INDIRECT_BUFFER);
  if (elements) {
    r.log()->DrawElementsIndirect(mode, 0, type, buffer, 0);
  } else {
    r.log()->DrawArraysIndirect(mode, buffer, 0, 0);
  }
}

// A multi-draw is one call, as a GL tracer counts it: one record and one draw
// in the pass, with the vertices of all its draws.
void MultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount) {
  // This test only spares the loop over the counts when nothing is being recorded. DrawArrays
  // makes its own check again through Recorded, so it does not depend on this one.
  if (RecordingContext() == nullptr) return;
  // The sum is kept unsigned, so a very large total wraps instead of overflowing a signed type.
  // Counts of 3, 6 and 9 are recorded as a single draw of 18 vertices.
  uint32_t vertices = 0;
  for (GLsizei i = 0; i < drawcount; ++i) vertices += static_cast<uint32_t>(count[i]);
  // `first` is read only when there is at least one draw, since the arrays may be empty otherwise.
  // The first draw's start stands for the whole call, and an empty call is recorded with 0
  // vertices from 0.
  DrawArrays(mode, drawcount > 0 ? first[0] : 0, static_cast<GLsizei>(vertices), 1);
}

// Works as MultiDrawArrays does, but sums index counts. The base-vertex variant comes here too,
// without its per-draw base vertices.
void MultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                       GLsizei drawcount) {
  if (RecordingContext() == nullptr) return;
  uint32_t vertices = 0;
  for (GLsizei i = 0; i < drawcount; ++i) vertices += static_cast<uint32_t>(count[i]);
  // The index pointer of the first draw stands for all of them. With no draws, `indices` is not
  // read and null is recorded.
  DrawElements(mode, static_cast<GLsizei>(vertices), type, drawcount > 0 ? indices[0] : nullptr, 1);
}

// `indirect` is both a flag and a value: null means that x, y and z are the group counts, non-null
// points to the caller's buffer offset. A plain offset could not tell the two apart, because 0 is
// a valid offset.
void Dispatch(GLuint x, GLuint y, GLuint z, const GLintptr* indirect) {
  Recorded r;
  if (!r) return;
  CountDispatch(r.context());
  if (indirect != nullptr) {
    // The group counts of an indirect dispatch lie in a buffer and are not read back, so the
    // record carries the offset and zeros for the counts.
    r.log()->DispatchIndirect(static_cast<unsigned long>(*indirect), 0, 0, 0);
  } else {
    r.log()->Dispatch(x, y, z);
  }
}

// --- Clears --------------------------------------------------------------------

const char* const kClearTypes[8] = {"none",          "color",         "depth",         "color|depth",
                                    "stencil",       "color|stencil", "depth|stencil", "color|depth|stencil"};

// Shared by glClear and the glClearBuffer family. A `colorSlot` below kColorSlots names one colour
// attachment; kColorSlots itself means all of them. The routine works out the cleared rectangle,
// counts the clear by attachment slots and then writes one record.
void Clear(GLbitfield mask, uint32_t colorSlot) {
  Recorded r;
  if (!r) return;
  // The three bits form an index into kClearTypes, so their values must match that table's order.
  // Colour with stencil gives 1 + 4 = 5, "color|stencil"; a mask without any of the three gives 0,
  // "none".
  const uint32_t type = ((mask & GL_COLOR_BUFFER_BIT) ? 1u : 0u) | ((mask & GL_DEPTH_BUFFER_BIT) ? 2u : 0u) |
                        ((mask & GL_STENCIL_BUFFER_BIT) ? 4u : 0u);
  HostContext* context = r.context();
  uint32_t width = 0, height = 0;
  // The draw target's size gives the bounds of an unscissored clear and the limits to which a
  // scissor box is cut below.
  DrawSize(context, &width, &height);
  int32_t left = 0, top = 0, right = static_cast<int32_t>(width), bottom = static_cast<int32_t>(height);
  bool whole = true;
  // GL applies the scissor test to clears, so the box decides what was really cleared. Both
  // queries go straight to the system and read state that the clear itself left unchanged.
  if (Sys_glIsEnabled(GL_SCISSOR_TEST)) {
    GLint box[4] = {0, 0, 0, 0};
    Sys_glGetIntegerv(GL_SCISSOR_BOX, box);
    // Turns the box from origin and size into edges. On a 100 by 80 target, a box at (10, 20) of
    // 200 by 30 has the edges 210 and 50; after the cuts below, left is 10, top 20, right 100 and
    // bottom 50.
    const int32_t boxRight = box[0] + box[2], boxBottom = box[1] + box[3];
    // Must be worked out before the cuts below, while `right` and `bottom` still hold the target's
    // full size. It is true only when the box covers the target on all four sides, so a scissor as
    // large as the target still counts as a whole clear.
    whole = box[0] <= 0 && box[1] <= 0 && boxRight >= right && boxBottom >= bottom;
    if (box[0] > left) left = box[0];
    if (box[1] > top) top = box[1];
    if (boxRight < right) right = boxRight;
    if (boxBottom < bottom) bottom = boxBottom;
    // A box entirely beside the target would leave the edges inverted. With a target 100 wide and
    // a box starting at x 150, left is 150 and right 100; right is raised to 150, giving an empty
    // rectangle. A box entirely left of the target would otherwise leave a negative right edge to
    // be cast to unsigned below.
    if (right < left) right = left;
    if (bottom < top) bottom = top;
  }
  // One bit for each attachment slot, with slot n at bit n. Clearing only colour attachment 2
  // gives 1 << 2 = 4, while glClear on colour sets the bits of all colour slots.
  uint32_t slots = 0;
  if (type & 1u) slots |= colorSlot < kColorSlots ? 1u << colorSlot : kAllColorSlots;
  if (type & 2u) slots |= 1u << kDepthSlot;
  if (type & 4u) slots |= 1u << kStencilSlot;
  CountClear(context, slots, whole);
  // The record has room for one attachment, so colour is preferred, then depth, then stencil. A
  // glClear of colour and depth therefore names colour slot 0, while the type string still says
  // "color|depth".
  const uint32_t slot = (type & 1u) ? (colorSlot < kColorSlots ? colorSlot : 0) : (type & 2u) ? kDepthSlot : kStencilSlot;
  // The rectangle goes in as top, left, bottom, right. `top` is the smaller y, which in GL's
  // window coordinates is the lower edge on the screen.
  r.log()->Clear(kClearTypes[type], DrawAttachment(context, slot), 0, static_cast<unsigned>(top),
                 static_cast<unsigned>(left), static_cast<unsigned>(bottom), static_cast<unsigned>(right), 0, 1, 1,
                 BltLibEngine3D);
}

// Translates the buffer argument of glClearBuffer* into a glClear mask so that both families can
// share Clear. An unknown value gives 0, on which ClearBuffer records nothing; GL rejects such a
// call as well.
GLbitfield ClearBufferMask(GLenum buffer) {
  switch (buffer) {
    case GL_COLOR: return GL_COLOR_BUFFER_BIT;
    case GL_DEPTH: return GL_DEPTH_BUFFER_BIT;
    case GL_STENCIL: return GL_STENCIL_BUFFER_BIT;
    // Both bits lead Clear to type 2 + 4 = 6, "depth|stencil", so the combined clear is one
    // record.
    case GL_DEPTH_STENCIL: return GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    default: return 0;
  }
}

// `drawbuffer` selects an attachment only for GL_COLOR. For depth and stencil GL accepts only 0
// there, and the 0 passed on as the colour slot is not looked at because the mask has no colour
// bit.
void ClearBuffer(GLenum buffer, GLint drawbuffer) {
  const GLbitfield mask = ClearBufferMask(buffer);
  if (mask != 0) Clear(mask, buffer == GL_COLOR ? static_cast<uint32_t>(drawbuffer) : 0);
}

// A side of a texture's `level` (0 when unknown).
uint32_t LevelSide(uint32_t side, GLint level) { return level >= 0 && level < 32 ? side >> level : 0; }

// A clear of a texture level outside any framebuffer (the whole level when
// `whole`): a clear in the open pass, which it does not open.
void ClearTexture(GLuint texture, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, bool whole) {
  // The texture is found by name and not by a binding, because these clears take a texture name
  // and leave the bindings alone.
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountTextureClear(context);
  HostResource* resource = Resource(context, kResourceTexture, texture);
  // For a whole-level clear the caller passes zeros, and the size comes from the level 0 size kept
  // in the texture's record: a 256 by 128 texture cleared at level 2 is recorded as 64 by 32. If
  // the texture has no record, the rectangle stays empty.
  if (whole && resource != nullptr) {
    x = y = 0;
    width = static_cast<GLsizei>(LevelSide(resource->width, level));
    height = static_cast<GLsizei>(LevelSide(resource->height, level));
  }
  // The type is fixed as "color", and the record names the 2D engine where Clear names the 3D one.
  // The rectangle is again top, left, bottom, right.
  r.log()->Clear("color", resource, static_cast<unsigned>(level), static_cast<unsigned>(y), static_cast<unsigned>(x),
                 static_cast<unsigned>(y + height), static_cast<unsigned>(x + width), 0, 1, 0, BltLibEngine2D);
}

// --- Copies, resolves, reads and updates -------------------------------------

// From the read framebuffer's (x, y) into the texture's level at its offset.
void CopyToTexture(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                   GLsizei height) {
  // Used by the glCopyTex* calls. The source is the read framebuffer's colour and the destination
  // is whatever is bound to `target`; both are looked up after the copy, which changes neither
  // binding.
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  HostResource* texture = BoundTexture(context, target);
  // Positions become edges in the order top, left, bottom, right. Copying 64 by 32 from (10, 20)
  // to offset (5, 6) records the source as 20, 10, 52, 74 and the destination as 6, 5, 38, 69.
  const unsigned top = static_cast<unsigned>(y), left = static_cast<unsigned>(x);
  const unsigned toTop = static_cast<unsigned>(yoffset), toLeft = static_cast<unsigned>(xoffset);
  const unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
  r.log()->Copy(ReadColor(context), 0, top, left, top + h, left + w, 0, texture, static_cast<unsigned>(level), toTop,
                toLeft, toTop + h, toLeft + w, 0, 1, 0);
}

// glCopyImageSubData: between textures or renderbuffers by name.
void CopyImage(GLuint srcName, GLenum srcTarget, GLint srcLevel, GLint srcX, GLint srcY, GLuint dstName,
               GLenum dstTarget, GLint dstLevel, GLint dstX, GLint dstY, GLsizei width, GLsizei height) {
  // Both sides are looked up by name, since glCopyImageSubData ignores the bindings. One width and
  // height serve both rectangles.
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  // Textures and renderbuffers have separate name spaces in GL, so name 5 can exist in both. The
  // target tells which one is meant; everything but GL_RENDERBUFFER is some kind of texture.
  auto kind = [](GLenum target) { return target == GL_RENDERBUFFER ? kResourceRenderbuffer : kResourceTexture; };
  const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
  const auto sx = static_cast<unsigned>(srcX), sy = static_cast<unsigned>(srcY);
  const auto dx = static_cast<unsigned>(dstX), dy = static_cast<unsigned>(dstY);
  r.log()->Copy(Resource(context, kind(srcTarget), srcName), static_cast<unsigned>(srcLevel), sy, sx, sy + h, sx + w,
                0, Resource(context, kind(dstTarget), dstName), static_cast<unsigned>(dstLevel), dy, dx, dy + h,
                dx + w, 0, 1, 0);
}

// glCopyTextureLevelsAPPLE: levels of one texture into another, from the
// destination's first level.
void CopyTextureLevels(GLuint destination, GLuint source, GLint sourceBaseLevel) {
  // Writes one record for the call, however many levels it copies. The record describes the first
  // of them: the source's base level going into level 0 of the destination.
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  HostResource* from = Resource(context, kResourceTexture, source);
  HostResource* to = Resource(context, kResourceTexture, destination);
  // The size is that of the source at its base level. A 512 by 256 source copied from level 1
  // gives 256 by 128, and a source without a record gives 0 by 0.
  const unsigned w = from != nullptr ? LevelSide(from->width, sourceBaseLevel) : 0;
  const unsigned h = from != nullptr ? LevelSide(from->height, sourceBaseLevel) : 0;
  r.log()->Copy(from, static_cast<unsigned>(sourceBaseLevel), 0, 0, h, w, 0, to, 0, 0, 0, h, w, 0, 1, 0);
}

// The read framebuffer's colour read back by the program.
void ReadPixels() {
  // Shared by all the glReadPixels variants. The record names only the resource that was read, so
  // the entry points pass neither the rectangle nor the format.
  Recorded r;
  if (!r) return;
  // Without a known colour source there is nothing to name, so no record is written.
  if (HostResource* source = ReadColor(r.context())) r.log()->ReadResource(source, 0);
}

// Bytes per pixel of an unsized format and type (GLES 2's glTexImage2D).
uint32_t TexelBytes(GLint internalformat, GLenum format, GLenum type) {
  // These packed types hold a whole pixel in 16 bits, whatever the format's number of components.
  // They have to be handled first: the product below would make 4 bytes of a GL_RGBA pixel in
  // 4_4_4_4 instead of 2.
  if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1) {
    return 2;
  }
  uint32_t components = 0;
  switch (format) {
    case GL_ALPHA: case GL_LUMINANCE: case GL_RED: case GL_DEPTH_COMPONENT: components = 1; break;
    case GL_LUMINANCE_ALPHA: case GL_RG: components = 2; break;
    case GL_RGB: components = 3; break;
    case GL_RGBA: components = 4; break;
    // Formats not listed, such as the integer ones, are sized by the internal format instead.
    default: return BytesPerPixel(static_cast<GLenum>(internalformat));
  }
  // The size of one component, with 1 byte for everything not listed. GL_RGB with unsigned bytes
  // gives 3 * 1 = 3, and GL_RGBA with half floats gives 4 * 2 = 8. Both half-float names are
  // needed because the OES extension's constant has a different value from the core one.
  const uint32_t size = type == GL_FLOAT || type == GL_UNSIGNED_INT || type == GL_INT ? 4
                        : type == GL_HALF_FLOAT || type == GL_HALF_FLOAT_OES || type == GL_UNSIGNED_SHORT ? 2
                                                                                                           : 1;
  return components * size;
}

// A texture or renderbuffer got its storage: its size and format.
void Define(HostResource* resource, GLint level, GLint format, uint32_t bpp, GLsizei width, GLsizei height,
            GLsizei samples, bool immutable) {
  // Only level 0 describes the resource. Without this test, each smaller mip level uploaded would
  // overwrite the size from which LevelSide derives the other levels. A null resource, one the
  // lookup did not find, is ignored.
  if (resource == nullptr || level != 0) return;
  resource->width = static_cast<uint32_t>(width);
  resource->height = static_cast<uint32_t>(height);
  resource->format = static_cast<uint32_t>(format);
  resource->bpp = bpp;
  // GL allows 0 samples for single-sampled storage; 0 and 1 are both stored as 1. BlitFramebuffer
  // depends on this field when it tells a resolve from a plain copy by `samples > 1`.
  resource->samples = samples > 1 ? static_cast<uint32_t>(samples) : 1;
  // The memory type is only ever raised to immutable here. A mutable definition leaves the field
  // as it was.
  if (immutable) resource->gfxMemType = LumGraphicsMemoryTypeGLTextureImmutable;
}

// Runs `body` only while calls are being recorded. The guard `r` stays alive until `body` returns,
// and `body` runs at once, so the callers' lambdas may capture their parameters by reference.
template <typename F>
HOST_INLINE void WithContext(F body) {
  Recorded r;
  if (r) body(r.context());
}

// Finds the texture through the binding of `target`, so it has to run while the program's texture
// is still bound, directly after the system call.
void DefineTexture(GLenum target, GLint level, GLint internalformat, uint32_t bpp, GLsizei width, GLsizei height,
                   GLsizei samples, bool immutable) {
  WithContext([&](HostContext* context) {
    Define(BoundTexture(context, target), level, internalformat, bpp, width, height, samples, immutable);
  });
}

// Immutable storage (glTexStorage*) of the bound texture: its level 0.
HOST_INLINE void DefineTextureStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height,
                                      GLsizei samples) {
  // Immutable storage takes sized internal formats, so the bytes per pixel follow from the format
  // alone and TexelBytes is not needed. One definition at level 0 covers the mip levels, whose
  // sizes are derived from it.
  DefineTexture(target, 0, static_cast<GLint>(internalformat), BytesPerPixel(internalformat), width, height, samples,
                true);
}

// For the calls that name their object directly instead of using a binding. Every texture call
// that comes here allocates immutable storage, so the kind alone decides the last argument;
// renderbuffers are not marked immutable.
void DefineNamed(ResourceKind kind, GLuint name, GLint internalformat, GLsizei width, GLsizei height,
                 GLsizei samples) {
  WithContext([&](HostContext* context) {
    Define(Resource(context, kind, name), 0, internalformat, BytesPerPixel(static_cast<GLenum>(internalformat)),
           width, height, samples, kind == kResourceTexture);
  });
}

// Records that data was written to one level. `call` is the GL function's own name and goes into
// the record, so each entry point passes its own.
void UpdateTexture(const char* call, GLenum target, GLint level) {
  WithContext([&](HostContext* context) {
    context->binLog->UpdateSubresource(call, BoundTexture(context, target), static_cast<unsigned>(level));
  });
}

// `defines` separates calls that give the buffer a new store from calls that write into the
// existing one. For the latter, `size` is only the length of the piece written.
void UpdateBuffer(const char* call, GLenum target, GLsizeiptr size, bool defines) {
  WithContext([&](HostContext* context) {
    HostResource* buffer = BoundBuffer(context, target);
    if (buffer == nullptr) return;
    // A buffer's size in bytes is kept in `width`. After a glBufferData of 4096 bytes, a
    // glBufferSubData of 256 leaves it at 4096.
    if (defines) buffer->width = static_cast<uint32_t>(size);
    context->binLog->UpdateSubresource(call, buffer, 0);
  });
}

// Needs no target parameter, because GL_RENDERBUFFER is the only target these calls accept. The
// bound renderbuffer's name is read back from the system and then looked up.
HOST_INLINE void DefineRenderbuffer(GLenum internalformat, GLsizei samples, GLsizei width, GLsizei height) {
  WithContext([&](HostContext* context) {
    const auto name = static_cast<uint32_t>(Integer(GL_RENDERBUFFER_BINDING));
    Define(Resource(context, kResourceRenderbuffer, name), 0, static_cast<GLint>(internalformat),
           BytesPerPixel(internalformat), width, height, samples, false);
  });
}

// --- Framebuffers and flushes ------------------------------------------------

void Attach(const char* call, GLenum target, GLenum attachment, ResourceKind kind, GLuint name) {
  // Takes a Recording, as the rebinds and flushes do, where most helpers use Recorded: the two FBO
  // records at the end describe one attachment and belong together.
  Recording r;
  if (!r) return;
  HostContext* context = r.context();
  GlRecorder& gl = context->gl;
  // GL attaches to the draw framebuffer for both GL_DRAW_FRAMEBUFFER and GL_FRAMEBUFFER, so only
  // GL_READ_FRAMEBUFFER selects the read one.
  const uint32_t fboName = target == GL_READ_FRAMEBUFFER ? gl.readFbo : gl.drawFbo;
  HostFbo* fbo = Framebuffer(context, fboName);
  if (fbo == nullptr) return;
  uint32_t first = 0, last = 0;
  const char* type = "color";
  if (attachment >= GL_COLOR_ATTACHMENT0 && attachment < GL_COLOR_ATTACHMENT0 + kColorSlots) {
    // The colour attachment constants are consecutive, so the difference is the slot:
    // GL_COLOR_ATTACHMENT2 becomes slot 2.
    first = last = attachment - GL_COLOR_ATTACHMENT0;
  } else if (attachment == GL_DEPTH_ATTACHMENT) {
    first = last = kDepthSlot, type = "depth";
  } else if (attachment == GL_STENCIL_ATTACHMENT) {
    first = last = kStencilSlot, type = "stencil";
  } else if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
    // One GL call fills two slots here, which is why the slots are passed on as a range from first
    // to last. For the other attachments both ends are the same.
    first = kDepthSlot, last = kStencilSlot, type = "depthstencil";
  } else {
    // Any other attachment value, including a colour attachment beyond kColorSlots, has no slot to
    // go in and is not recorded.
    return;
  }
  HostResource* resource = Resource(context, kind, name);
  RecorderAttach(context, fbo, first, last, resource);
  // The index counts colour attachments only. Depth and stencil slots lie outside that range and
  // are written as 0, with `type` telling them apart.
  r.log()->FboAttachDetails(type, first < kColorSlots ? first : 0, fbo, resource);
  r.log()->FboAttachFinalize(call);
}

// Shared by glFlush and glFinish, which differ for the recorder only in `reason`. It takes a
// Recording, as the other calls that can end a pass do.
void Flush(unsigned reason) {
  Recording r;
  if (r) RecorderFlush(r.context(), reason);
}

}  // namespace

// --- The recorded entry points -------------------------------------------------

HOST_GL_RECORDED(glDrawArrays) {
  Sys_glDrawArrays(mode, first, count);
  DrawArrays(mode, first, count, 1);
}
HOST_GL_RECORDED(glDrawArraysInstanced) {
  Sys_glDrawArraysInstanced(mode, first, count, instancecount);
  DrawArrays(mode, first, count, instancecount);
}
HOST_GL_RECORDED(glDrawArraysInstancedEXT) {
  // The parameters are declared by HOST_GL_RECORDED under each function's own names. The same
  // value is therefore `first` in one function and `start` in another, or `instancecount` and
  // `primcount`.
  Sys_glDrawArraysInstancedEXT(mode, start, count, primcount);
  DrawArrays(mode, start, count, primcount);
}
HOST_GL_RECORDED(glDrawElements) {
  Sys_glDrawElements(mode, count, type, indices);
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawElementsInstanced) {
  Sys_glDrawElementsInstanced(mode, count, type, indices, instancecount);
  DrawElements(mode, count, type, indices, instancecount);
}
HOST_GL_RECORDED(glDrawElementsInstancedEXT) {
  Sys_glDrawElementsInstancedEXT(mode, count, type, indices, primcount);
  DrawElements(mode, count, type, indices, primcount);
}
HOST_GL_RECORDED(glDrawRangeElements) {
  Sys_glDrawRangeElements(mode, start, end, count, type, indices);
  // `start` and `end` only promise GL the range in which the indices lie. They do not change what
  // is drawn, so the record is that of a plain glDrawElements.
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawElementsBaseVertex) {
  Sys_glDrawElementsBaseVertex(mode, count, type, indices, basevertex);
  // The base vertex goes to the system only. It shifts which vertices are fetched but not how
  // many, so the counts in the record are the same.
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawElementsBaseVertexOES) {
  Sys_glDrawElementsBaseVertexOES(mode, count, type, indices, basevertex);
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawElementsBaseVertexEXT) {
  Sys_glDrawElementsBaseVertexEXT(mode, count, type, indices, basevertex);
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawRangeElementsBaseVertex) {
  Sys_glDrawRangeElementsBaseVertex(mode, start, end, count, type, indices, basevertex);
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawRangeElementsBaseVertexOES) {
  Sys_glDrawRangeElementsBaseVertexOES(mode, start, end, count, type, indices, basevertex);
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawRangeElementsBaseVertexEXT) {
  Sys_glDrawRangeElementsBaseVertexEXT(mode, start, end, count, type, indices, basevertex);
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawElementsInstancedBaseVertex) {
  Sys_glDrawElementsInstancedBaseVertex(mode, count, type, indices, instancecount, basevertex);
  DrawElements(mode, count, type, indices, instancecount);
}
HOST_GL_RECORDED(glDrawElementsInstancedBaseVertexOES) {
  Sys_glDrawElementsInstancedBaseVertexOES(mode, count, type, indices, instancecount, basevertex);
  DrawElements(mode, count, type, indices, instancecount);
}
HOST_GL_RECORDED(glDrawElementsInstancedBaseVertexEXT) {
  Sys_glDrawElementsInstancedBaseVertexEXT(mode, count, type, indices, instancecount, basevertex);
  DrawElements(mode, count, type, indices, instancecount);
}
HOST_GL_RECORDED(glDrawArraysIndirect) {
  Sys_glDrawArraysIndirect(mode, indirect);
  DrawIndirect(mode, 0, false);
}
HOST_GL_RECORDED(glDrawElementsIndirect) {
  Sys_glDrawElementsIndirect(mode, type, indirect);
  DrawIndirect(mode, type, true);
}
HOST_GL_RECORDED(glDrawArraysInstancedANGLE) {
  Sys_glDrawArraysInstancedANGLE(mode, first, count, primcount);
  DrawArrays(mode, first, count, primcount);
}
HOST_GL_RECORDED(glDrawArraysInstancedNV) {
  Sys_glDrawArraysInstancedNV(mode, first, count, primcount);
  DrawArrays(mode, first, count, primcount);
}
HOST_GL_RECORDED(glDrawArraysInstancedBaseInstanceEXT) {
  Sys_glDrawArraysInstancedBaseInstanceEXT(mode, first, count, instancecount, baseinstance);
  // The base instance is likewise for the system alone; the number of instances is what gets
  // counted.
  DrawArrays(mode, first, count, instancecount);
}
HOST_GL_RECORDED(glDrawElementsInstancedANGLE) {
  Sys_glDrawElementsInstancedANGLE(mode, count, type, indices, primcount);
  DrawElements(mode, count, type, indices, primcount);
}
HOST_GL_RECORDED(glDrawElementsInstancedNV) {
  Sys_glDrawElementsInstancedNV(mode, count, type, indices, primcount);
  DrawElements(mode, count, type, indices, primcount);
}
HOST_GL_RECORDED(glDrawElementsInstancedBaseInstanceEXT) {
  Sys_glDrawElementsInstancedBaseInstanceEXT(mode, count, type, indices, instancecount, baseinstance);
  DrawElements(mode, count, type, indices, instancecount);
}
HOST_GL_RECORDED(glDrawElementsInstancedBaseVertexBaseInstanceEXT) {
  Sys_glDrawElementsInstancedBaseVertexBaseInstanceEXT(mode, count, type, indices, instancecount, basevertex,
                                                        baseinstance);
  DrawElements(mode, count, type, indices, instancecount);
}
HOST_GL_RECORDED(glMultiDrawArraysEXT) {
  Sys_glMultiDrawArraysEXT(mode, first, count, primcount);
  MultiDrawArrays(mode, first, count, primcount);
}
HOST_GL_RECORDED(glMultiDrawElementsEXT) {
  Sys_glMultiDrawElementsEXT(mode, count, type, indices, primcount);
  MultiDrawElements(mode, count, type, indices, primcount);
}
HOST_GL_RECORDED(glMultiDrawElementsBaseVertexEXT) {
  Sys_glMultiDrawElementsBaseVertexEXT(mode, count, type, indices, drawcount, basevertex);
  MultiDrawElements(mode, count, type, indices, drawcount);
}
HOST_GL_RECORDED(glMultiDrawArraysIndirectEXT) {
  Sys_glMultiDrawArraysIndirectEXT(mode, indirect, drawcount, stride);
  // `drawcount` and `stride` are not passed on, so the whole multi-draw is counted and recorded as
  // one indirect draw.
  DrawIndirect(mode, 0, false);
}
HOST_GL_RECORDED(glMultiDrawElementsIndirectEXT) {
  Sys_glMultiDrawElementsIndirectEXT(mode, type, indirect, drawcount, stride);
  DrawIndirect(mode, type, true);
}
// The vertex count lies in the transform feedback object, not read back.
HOST_GL_RECORDED(glDrawTransformFeedbackEXT) {
  Sys_glDrawTransformFeedbackEXT(mode, id);
  DrawArrays(mode, 0, 0, 1);
}
HOST_GL_RECORDED(glDrawTransformFeedbackInstancedEXT) {
  Sys_glDrawTransformFeedbackInstancedEXT(mode, id, instancecount);
  // The instance count is an argument of the call and can be recorded, although the vertex count
  // is left at 0.
  DrawArrays(mode, 0, 0, instancecount);
}
HOST_GL_RECORDED(glDispatchCompute) {
  Sys_glDispatchCompute(num_groups_x, num_groups_y, num_groups_z);
  Dispatch(num_groups_x, num_groups_y, num_groups_z, nullptr);
}
HOST_GL_RECORDED(glDispatchComputeIndirect) {
  Sys_glDispatchComputeIndirect(indirect);
  // Passing the address marks the dispatch as indirect even when the offset is 0. The pointer to
  // this parameter is used only before Dispatch returns.
  Dispatch(0, 0, 0, &indirect);
}

HOST_GL_RECORDED(glClear) {
  Sys_glClear(mask);
  // kColorSlots is one past the last colour slot, which Clear takes to mean every colour
  // attachment; glClear has no way to pick just one.
  Clear(mask, kColorSlots);
}
HOST_GL_RECORDED(glClearBufferiv) {
  Sys_glClearBufferiv(buffer, drawbuffer, value);
  // The clear value is not recorded, so the integer, unsigned, float and depth-stencil variants
  // all share this path.
  ClearBuffer(buffer, drawbuffer);
}
HOST_GL_RECORDED(glClearBufferuiv) {
  Sys_glClearBufferuiv(buffer, drawbuffer, value);
  ClearBuffer(buffer, drawbuffer);
}
HOST_GL_RECORDED(glClearBufferfv) {
  Sys_glClearBufferfv(buffer, drawbuffer, value);
  ClearBuffer(buffer, drawbuffer);
}
HOST_GL_RECORDED(glClearBufferfi) {
  Sys_glClearBufferfi(buffer, drawbuffer, depth, stencil);
  ClearBuffer(buffer, drawbuffer);
}
HOST_GL_RECORDED(glClearTexImageEXT) {
  Sys_glClearTexImageEXT(texture, level, format, type, data);
  // The zeros are placeholders: with `whole` set, ClearTexture puts in the level's size when it
  // knows the texture.
  ClearTexture(texture, level, 0, 0, 0, 0, true);
}
HOST_GL_RECORDED(glClearTexSubImageEXT) {
  Sys_glClearTexSubImageEXT(texture, level, xoffset, yoffset, zoffset, width, height, depth, format, type, data);
  // Only the x and y extent is recorded; `zoffset` and `depth` stay with the system call.
  ClearTexture(texture, level, xoffset, yoffset, width, height, false);
}

HOST_INLINE void BlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                                 GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter) {
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  // A blit can move several buffers at once but gets one record, so one slot stands for it: colour
  // first, then depth, then stencil. A mask of colour and depth is recorded with colour slot 0 on
  // both sides.
  const uint32_t slot = (mask & GL_COLOR_BUFFER_BIT) ? 0 : (mask & GL_DEPTH_BUFFER_BIT) ? kDepthSlot : kStencilSlot;
  HostResource* source = ReadAttachment(context, slot);
  HostResource* destination = DrawAttachment(context, slot);
  // Out of a multisampled framebuffer it is a resolve.
  if (source != nullptr && destination != nullptr && source->samples > 1) {
    // The return below keeps a resolve from being recorded as a copy too. It has already been
    // counted once as a copy above.
    r.log()->MsaaResolve(source, 0, 0, destination, 0, 0, source->format, filter);
    return;
  }
  // A blit may give its corners in swapped order to mirror the image. With srcX0 at 100 and srcX1
  // at 0, these yield 0 and 100, so the record always has its smaller edge first.
  auto lo = [](GLint a, GLint b) { return static_cast<unsigned>(a < b ? a : b); };
  auto hi = [](GLint a, GLint b) { return static_cast<unsigned>(a < b ? b : a); };
  r.log()->Copy(source, 0, lo(srcY0, srcY1), lo(srcX0, srcX1), hi(srcY0, srcY1), hi(srcX0, srcX1), 0, destination, 0,
                lo(dstY0, dstY1), lo(dstX0, dstX1), hi(dstY0, dstY1), hi(dstX0, dstX1), 0, 1, 0);
}
HOST_GL_RECORDED(glBlitFramebuffer) {
  Sys_glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
  BlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}
HOST_GL_RECORDED(glBlitFramebufferANGLE) {
  Sys_glBlitFramebufferANGLE(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
  BlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}
HOST_GL_RECORDED(glBlitFramebufferNV) {
  Sys_glBlitFramebufferNV(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
  BlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}
HOST_GL_RECORDED(glResolveMultisampleFramebufferAPPLE) {
  Sys_glResolveMultisampleFramebufferAPPLE();
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  // The call has no arguments: it resolves the read framebuffer's colour into the draw
  // framebuffer, so both sides come from the current bindings.
  HostResource* source = ReadColor(context);
  HostResource* destination = DrawAttachment(context, 0);
  // The source's format is read for the record, and both ends must be known. The call has been
  // counted as a copy by then, even if no record follows.
  if (source != nullptr && destination != nullptr) {
    // The call has no filter argument; GL_NEAREST fills that field.
    r.log()->MsaaResolve(source, 0, 0, destination, 0, 0, source->format, GL_NEAREST);
  }
}
HOST_GL_RECORDED(glCopyTexImage2D) {
  Sys_glCopyTexImage2D(target, level, internalformat, x, y, width, height, border);
  // glCopyTexImage2D allocates and copies in one call. The definition comes first, so that the
  // copy record refers to a texture that already has its new size. For a level other than 0, only
  // the copy has an effect on the log.
  DefineTexture(target, level, static_cast<GLint>(internalformat), BytesPerPixel(internalformat), width, height, 1,
                false);
  CopyToTexture(target, level, 0, 0, x, y, width, height);
}
HOST_GL_RECORDED(glCopyTexSubImage2D) {
  Sys_glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
  CopyToTexture(target, level, xoffset, yoffset, x, y, width, height);
}
HOST_GL_RECORDED(glCopyTexSubImage3D) {
  Sys_glCopyTexSubImage3D(target, level, xoffset, yoffset, zoffset, x, y, width, height);
  // The target layer is not passed on: the copy record describes a flat rectangle, the same as for
  // a 2D texture.
  CopyToTexture(target, level, xoffset, yoffset, x, y, width, height);
}
HOST_GL_RECORDED(glCopyTexSubImage3DOES) {
  Sys_glCopyTexSubImage3DOES(target, level, xoffset, yoffset, zoffset, x, y, width, height);
  CopyToTexture(target, level, xoffset, yoffset, x, y, width, height);
}
HOST_GL_RECORDED(glCopyImageSubData) {
  Sys_glCopyImageSubData(srcName, srcTarget, srcLevel, srcX, srcY, srcZ, dstName, dstTarget, dstLevel, dstX, dstY,
                         dstZ, srcWidth, srcHeight, srcDepth);
  // The z offsets and the depth are left out, so a copy of several layers is recorded as one
  // rectangle.
  CopyImage(srcName, srcTarget, srcLevel, srcX, srcY, dstName, dstTarget, dstLevel, dstX, dstY, srcWidth, srcHeight);
}
HOST_GL_RECORDED(glCopyImageSubDataEXT) {
  Sys_glCopyImageSubDataEXT(srcName, srcTarget, srcLevel, srcX, srcY, srcZ, dstName, dstTarget, dstLevel, dstX, dstY,
                            dstZ, srcWidth, srcHeight, srcDepth);
  CopyImage(srcName, srcTarget, srcLevel, srcX, srcY, dstName, dstTarget, dstLevel, dstX, dstY, srcWidth, srcHeight);
}
HOST_GL_RECORDED(glCopyImageSubDataOES) {
  Sys_glCopyImageSubDataOES(srcName, srcTarget, srcLevel, srcX, srcY, srcZ, dstName, dstTarget, dstLevel, dstX, dstY,
                            dstZ, srcWidth, srcHeight, srcDepth);
  CopyImage(srcName, srcTarget, srcLevel, srcX, srcY, dstName, dstTarget, dstLevel, dstX, dstY, srcWidth, srcHeight);
}
HOST_GL_RECORDED(glCopyTextureLevelsAPPLE) {
  Sys_glCopyTextureLevelsAPPLE(destinationTexture, sourceTexture, sourceBaseLevel, sourceLevelCount);
  CopyTextureLevels(destinationTexture, sourceTexture, sourceBaseLevel);
}
HOST_INLINE void CopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset,
                                      GLintptr writeOffset, GLsizeiptr size) {
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  // A buffer is described as a rectangle one row high whose x axis counts bytes. Copying 64 bytes
  // from offset 256 gives the source edges top 0, left 256, bottom 1 and right 320.
  const auto from = static_cast<unsigned>(readOffset), to = static_cast<unsigned>(writeOffset);
  const auto bytes = static_cast<unsigned>(size);
  r.log()->Copy(BoundBuffer(context, readTarget), 0, 0, from, 1, from + bytes, 0, BoundBuffer(context, writeTarget),
                0, 0, to, 1, to + bytes, 0, 1, 0);
}
HOST_GL_RECORDED(glCopyBufferSubData) {
  Sys_glCopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size);
  CopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size);
}
HOST_GL_RECORDED(glCopyBufferSubDataNV) {
  Sys_glCopyBufferSubDataNV(readTarget, writeTarget, readOffset, writeOffset, size);
  CopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size);
}
HOST_GL_RECORDED(glReadPixels) {
  Sys_glReadPixels(x, y, width, height, format, type, pixels);
  ReadPixels();
}
HOST_GL_RECORDED(glReadnPixels) {
  Sys_glReadnPixels(x, y, width, height, format, type, bufSize, data);
  ReadPixels();
}
HOST_GL_RECORDED(glReadnPixelsEXT) {
  Sys_glReadnPixelsEXT(x, y, width, height, format, type, bufSize, data);
  ReadPixels();
}
HOST_GL_RECORDED(glReadnPixelsKHR) {
  Sys_glReadnPixelsKHR(x, y, width, height, format, type, bufSize, data);
  ReadPixels();
}
HOST_GL_RECORDED(glExtGetTexSubImageQCOM) {
  Sys_glExtGetTexSubImageQCOM(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, texels);
  Recorded r;
  if (!r) return;
  // Reads from a texture and not from a framebuffer, so the source is the one bound to `target`,
  // and the level can be recorded as well.
  if (HostResource* source = BoundTexture(r.context(), target)) r.log()->ReadResource(source, level);
}

HOST_GL_RECORDED(glTexImage2D) {
  Sys_glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  // The definition goes before the update so that the update's record refers to a texture with its
  // new size. The helpers take no pixel pointer, so a call that only allocates, with null pixels,
  // is recorded as an update too.
  DefineTexture(target, level, internalformat, TexelBytes(internalformat, format, type), width, height, 1, false);
  UpdateTexture("glTexImage2D", target, level);
}
HOST_GL_RECORDED(glTexImage3D) {
  Sys_glTexImage3D(target, level, internalformat, width, height, depth, border, format, type, pixels);
  // Only width and height are kept for a 3D or array texture; the depth is not passed on.
  DefineTexture(target, level, internalformat, TexelBytes(internalformat, format, type), width, height, 1, false);
  UpdateTexture("glTexImage3D", target, level);
}
HOST_GL_RECORDED(glTexImage3DOES) {
  Sys_glTexImage3DOES(target, level, internalformat, width, height, depth, border, format, type, pixels);
  // The OES version declares its internal format as GLenum where core GL uses GLint, so it is
  // converted once for both helpers.
  const auto format32 = static_cast<GLint>(internalformat);
  DefineTexture(target, level, format32, TexelBytes(format32, format, type), width, height, 1, false);
  UpdateTexture("glTexImage3DOES", target, level);
}
HOST_GL_RECORDED(glTexSubImage2D) {
  Sys_glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
  UpdateTexture("glTexSubImage2D", target, level);
}
HOST_GL_RECORDED(glTexSubImage3D) {
  Sys_glTexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
  UpdateTexture("glTexSubImage3D", target, level);
}
HOST_GL_RECORDED(glTexSubImage3DOES) {
  Sys_glTexSubImage3DOES(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
  UpdateTexture("glTexSubImage3DOES", target, level);
}
HOST_GL_RECORDED(glCompressedTexImage2D) {
  Sys_glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
  // Compressed formats store blocks and not single pixels, so TexelBytes does not apply; a fixed 1
  // is stored for the bytes per pixel, whichever compressed format it is.
  DefineTexture(target, level, static_cast<GLint>(internalformat), 1, width, height, 1, false);
  UpdateTexture("glCompressedTexImage2D", target, level);
}
HOST_GL_RECORDED(glCompressedTexImage3D) {
  Sys_glCompressedTexImage3D(target, level, internalformat, width, height, depth, border, imageSize, data);
  DefineTexture(target, level, static_cast<GLint>(internalformat), 1, width, height, 1, false);
  UpdateTexture("glCompressedTexImage3D", target, level);
}
HOST_GL_RECORDED(glCompressedTexImage3DOES) {
  Sys_glCompressedTexImage3DOES(target, level, internalformat, width, height, depth, border, imageSize, data);
  DefineTexture(target, level, static_cast<GLint>(internalformat), 1, width, height, 1, false);
  UpdateTexture("glCompressedTexImage3DOES", target, level);
}
HOST_GL_RECORDED(glCompressedTexSubImage2D) {
  Sys_glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data);
  UpdateTexture("glCompressedTexSubImage2D", target, level);
}
HOST_GL_RECORDED(glCompressedTexSubImage3D) {
  Sys_glCompressedTexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize,
                                data);
  UpdateTexture("glCompressedTexSubImage3D", target, level);
}
HOST_GL_RECORDED(glCompressedTexSubImage3DOES) {
  Sys_glCompressedTexSubImage3DOES(target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize,
                                   data);
  UpdateTexture("glCompressedTexSubImage3DOES", target, level);
}
HOST_GL_RECORDED(glTexStorage2D) {
  Sys_glTexStorage2D(target, levels, internalformat, width, height);
  // Storage calls bring no data, so no update record follows. `levels` is not needed, since sizes
  // of smaller levels are derived from level 0.
  DefineTextureStorage(target, internalformat, width, height, 1);
}
HOST_GL_RECORDED(glTexStorage3D) {
  Sys_glTexStorage3D(target, levels, internalformat, width, height, depth);
  DefineTextureStorage(target, internalformat, width, height, 1);
}
HOST_GL_RECORDED(glTexStorage2DMultisample) {
  Sys_glTexStorage2DMultisample(target, samples, internalformat, width, height, fixedsamplelocations);
  // The sample count ends up in the texture's record, where a later blit out of it reads it to
  // recognise a resolve.
  DefineTextureStorage(target, internalformat, width, height, samples);
}
HOST_GL_RECORDED(glTexStorage3DMultisample) {
  Sys_glTexStorage3DMultisample(target, samples, internalformat, width, height, depth, fixedsamplelocations);
  DefineTextureStorage(target, internalformat, width, height, samples);
}
HOST_GL_RECORDED(glTexStorage3DMultisampleOES) {
  Sys_glTexStorage3DMultisampleOES(target, samples, internalformat, width, height, depth, fixedsamplelocations);
  DefineTextureStorage(target, internalformat, width, height, samples);
}
HOST_GL_RECORDED(glTexStorage1DEXT) {
  Sys_glTexStorage1DEXT(target, levels, internalformat, width);
  // A one-dimensional texture is kept as one row: its height is 1.
  DefineTextureStorage(target, internalformat, width, 1, 1);
}
HOST_GL_RECORDED(glTexStorage2DEXT) {
  Sys_glTexStorage2DEXT(target, levels, internalformat, width, height);
  DefineTextureStorage(target, internalformat, width, height, 1);
}
HOST_GL_RECORDED(glTexStorage3DEXT) {
  Sys_glTexStorage3DEXT(target, levels, internalformat, width, height, depth);
  DefineTextureStorage(target, internalformat, width, height, 1);
}
HOST_GL_RECORDED(glTexStorageAttribs2DEXT) {
  Sys_glTexStorageAttribs2DEXT(target, levels, internalformat, width, height, attrib_list);
  DefineTextureStorage(target, internalformat, width, height, 1);
}
HOST_GL_RECORDED(glTexStorageAttribs3DEXT) {
  Sys_glTexStorageAttribs3DEXT(target, levels, internalformat, width, height, depth, attrib_list);
  DefineTextureStorage(target, internalformat, width, height, 1);
}
HOST_GL_RECORDED(glTexStorageMem2DEXT) {
  Sys_glTexStorageMem2DEXT(target, levels, internalFormat, width, height, memory, offset);
  // The memory object and offset concern the system only; the texture is defined like any other
  // with immutable storage.
  DefineTextureStorage(target, internalFormat, width, height, 1);
}
HOST_GL_RECORDED(glTexStorageMem2DMultisampleEXT) {
  Sys_glTexStorageMem2DMultisampleEXT(target, samples, internalFormat, width, height, fixedSampleLocations, memory, offset);
  DefineTextureStorage(target, internalFormat, width, height, samples);
}
HOST_GL_RECORDED(glTexStorageMem3DEXT) {
  Sys_glTexStorageMem3DEXT(target, levels, internalFormat, width, height, depth, memory, offset);
  DefineTextureStorage(target, internalFormat, width, height, 1);
}
HOST_GL_RECORDED(glTexStorageMem3DMultisampleEXT) {
  Sys_glTexStorageMem3DMultisampleEXT(target, samples, internalFormat, width, height, depth, fixedSampleLocations, memory, offset);
  DefineTextureStorage(target, internalFormat, width, height, samples);
}
HOST_GL_RECORDED(glTextureStorage1DEXT) {
  Sys_glTextureStorage1DEXT(texture, target, levels, internalformat, width);
  // The texture is given by name and need not be bound, so `target` plays no part in finding its
  // record.
  DefineNamed(kResourceTexture, texture, static_cast<GLint>(internalformat), width, 1, 1);
}
HOST_GL_RECORDED(glTextureStorage2DEXT) {
  Sys_glTextureStorage2DEXT(texture, target, levels, internalformat, width, height);
  DefineNamed(kResourceTexture, texture, static_cast<GLint>(internalformat), width, height, 1);
}
HOST_GL_RECORDED(glTextureStorage3DEXT) {
  Sys_glTextureStorage3DEXT(texture, target, levels, internalformat, width, height, depth);
  DefineNamed(kResourceTexture, texture, static_cast<GLint>(internalformat), width, height, 1);
}
HOST_GL_RECORDED(glTextureStorageMem2DEXT) {
  Sys_glTextureStorageMem2DEXT(texture, levels, internalFormat, width, height, memory, offset);
  DefineNamed(kResourceTexture, texture, static_cast<GLint>(internalFormat), width, height, 1);
}
HOST_GL_RECORDED(glTextureStorageMem2DMultisampleEXT) {
  Sys_glTextureStorageMem2DMultisampleEXT(texture, samples, internalFormat, width, height, fixedSampleLocations, memory, offset);
  DefineNamed(kResourceTexture, texture, static_cast<GLint>(internalFormat), width, height, samples);
}
HOST_GL_RECORDED(glTextureStorageMem3DEXT) {
  Sys_glTextureStorageMem3DEXT(texture, levels, internalFormat, width, height, depth, memory, offset);
  DefineNamed(kResourceTexture, texture, static_cast<GLint>(internalFormat), width, height, 1);
}
HOST_GL_RECORDED(glTextureStorageMem3DMultisampleEXT) {
  Sys_glTextureStorageMem3DMultisampleEXT(texture, samples, internalFormat, width, height, depth, fixedSampleLocations, memory, offset);
  DefineNamed(kResourceTexture, texture, static_cast<GLint>(internalFormat), width, height, samples);
}
HOST_GL_RECORDED(glRenderbufferStorage) {
  Sys_glRenderbufferStorage(target, internalformat, width, height);
  DefineRenderbuffer(internalformat, 1, width, height);
}
HOST_GL_RECORDED(glRenderbufferStorageMultisample) {
  Sys_glRenderbufferStorageMultisample(target, samples, internalformat, width, height);
  DefineRenderbuffer(internalformat, samples, width, height);
}
HOST_GL_RECORDED(glRenderbufferStorageMultisampleANGLE) {
  Sys_glRenderbufferStorageMultisampleANGLE(target, samples, internalformat, width, height);
  DefineRenderbuffer(internalformat, samples, width, height);
}
HOST_GL_RECORDED(glRenderbufferStorageMultisampleAPPLE) {
  Sys_glRenderbufferStorageMultisampleAPPLE(target, samples, internalformat, width, height);
  DefineRenderbuffer(internalformat, samples, width, height);
}
HOST_GL_RECORDED(glRenderbufferStorageMultisampleEXT) {
  Sys_glRenderbufferStorageMultisampleEXT(target, samples, internalformat, width, height);
  DefineRenderbuffer(internalformat, samples, width, height);
}
HOST_GL_RECORDED(glRenderbufferStorageMultisampleIMG) {
  Sys_glRenderbufferStorageMultisampleIMG(target, samples, internalformat, width, height);
  DefineRenderbuffer(internalformat, samples, width, height);
}
HOST_GL_RECORDED(glRenderbufferStorageMultisampleNV) {
  Sys_glRenderbufferStorageMultisampleNV(target, samples, internalformat, width, height);
  DefineRenderbuffer(internalformat, samples, width, height);
}
HOST_GL_RECORDED(glRenderbufferStorageMultisampleAdvancedAMD) {
  Sys_glRenderbufferStorageMultisampleAdvancedAMD(target, samples, storageSamples, internalformat, width, height);
  // This extension separates coverage samples from stored ones. The record keeps `samples`;
  // `storageSamples` goes to the system alone.
  DefineRenderbuffer(internalformat, samples, width, height);
}
HOST_GL_RECORDED(glNamedRenderbufferStorageMultisampleAdvancedAMD) {
  Sys_glNamedRenderbufferStorageMultisampleAdvancedAMD(renderbuffer, samples, storageSamples, internalformat, width,
                                                       height);
  // Names its renderbuffer directly, so the lookup must not go through GL_RENDERBUFFER_BINDING as
  // DefineRenderbuffer does.
  DefineNamed(kResourceRenderbuffer, renderbuffer, static_cast<GLint>(internalformat), width, height, samples);
}
HOST_GL_RECORDED(glBufferData) {
  Sys_glBufferData(target, size, data, usage);
  UpdateBuffer("glBufferData", target, size, true);
}
HOST_GL_RECORDED(glBufferSubData) {
  Sys_glBufferSubData(target, offset, size, data);
  // The false keeps the buffer's recorded size, because `size` is here the length of the part
  // being written.
  UpdateBuffer("glBufferSubData", target, size, false);
}
HOST_GL_RECORDED(glBufferStorageEXT) {
  Sys_glBufferStorageEXT(target, size, data, flags);
  UpdateBuffer("glBufferStorageEXT", target, size, true);
}

HOST_GL_RECORDED(glBindFramebuffer) {
  Sys_glBindFramebuffer(target, framebuffer);
  Recording r;
  // Runs after the system's bind, when the new binding is in force. Attach relies on the
  // framebuffer names in the context's recorder, so the recorder has to hear of binding changes.
  if (r) RecorderRebind(r.context());
}
HOST_GL_RECORDED(glDeleteFramebuffers) {
  Sys_glDeleteFramebuffers(n, framebuffers);
  Recording r;
  if (r) RecorderRebind(r.context());  // deleting the bound framebuffer binds 0
}
HOST_GL_RECORDED(glFramebufferTexture2D) {
  Sys_glFramebufferTexture2D(target, attachment, textarget, texture, level);
  // The texture level is not passed to Attach, so the record tells which texture was attached but
  // not which level of it.
  Attach("glFramebufferTexture2D", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTextureLayer) {
  Sys_glFramebufferTextureLayer(target, attachment, texture, level, layer);
  Attach("glFramebufferTextureLayer", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTexture) {
  Sys_glFramebufferTexture(target, attachment, texture, level);
  Attach("glFramebufferTexture", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTextureEXT) {
  Sys_glFramebufferTextureEXT(target, attachment, texture, level);
  Attach("glFramebufferTextureEXT", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTextureOES) {
  Sys_glFramebufferTextureOES(target, attachment, texture, level);
  Attach("glFramebufferTextureOES", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTexture3DOES) {
  Sys_glFramebufferTexture3DOES(target, attachment, textarget, texture, level, zoffset);
  Attach("glFramebufferTexture3DOES", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTexture2DMultisampleEXT) {
  Sys_glFramebufferTexture2DMultisampleEXT(target, attachment, textarget, texture, level, samples);
  Attach("glFramebufferTexture2DMultisampleEXT", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTexture2DMultisampleIMG) {
  Sys_glFramebufferTexture2DMultisampleIMG(target, attachment, textarget, texture, level, samples);
  Attach("glFramebufferTexture2DMultisampleIMG", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTexture2DDownsampleIMG) {
  Sys_glFramebufferTexture2DDownsampleIMG(target, attachment, textarget, texture, level, xscale, yscale);
  Attach("glFramebufferTexture2DDownsampleIMG", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTextureLayerDownsampleIMG) {
  Sys_glFramebufferTextureLayerDownsampleIMG(target, attachment, texture, level, layer, xscale, yscale);
  Attach("glFramebufferTextureLayerDownsampleIMG", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTextureMultiviewOVR) {
  Sys_glFramebufferTextureMultiviewOVR(target, attachment, texture, level, baseViewIndex, numViews);
  Attach("glFramebufferTextureMultiviewOVR", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferTextureMultisampleMultiviewOVR) {
  Sys_glFramebufferTextureMultisampleMultiviewOVR(target, attachment, texture, level, samples, baseViewIndex, numViews);
  Attach("glFramebufferTextureMultisampleMultiviewOVR", target, attachment, kResourceTexture, texture);
}
HOST_GL_RECORDED(glFramebufferRenderbuffer) {
  Sys_glFramebufferRenderbuffer(target, attachment, renderbuffertarget, renderbuffer);
  // The kind matters as much as the name: a texture and a renderbuffer can carry the same number.
  Attach("glFramebufferRenderbuffer", target, attachment, kResourceRenderbuffer, renderbuffer);
}

HOST_GL_RECORDED(glViewport) {
  Sys_glViewport(x, y, width, height);
  Recorded r;
  // Only the size of the viewport is passed on, not its position.
  if (r) RecorderViewport(r.context(), width, height);
}
HOST_GL_RECORDED(glFlush) {
  Sys_glFlush();
  Flush(LumFlushReasonAPI);
}
HOST_GL_RECORDED(glFinish) {
  Sys_glFinish();
  // The separate reason lets the log tell a glFinish from a glFlush.
  Flush(LumFlushReasonGlFinish);
}

}  // namespace host_driver
