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

HOST_INLINE void DrawArrays(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  Recorded r;
  if (!r) return;
  CountDraw(r.context(), static_cast<uint32_t>(count), static_cast<uint32_t>(instances));
  r.log()->DrawArrays(mode, static_cast<unsigned>(first), static_cast<unsigned>(count),
                      static_cast<unsigned>(instances));
}

HOST_INLINE void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances) {
  Recorded r;
  if (!r) return;
  CountDraw(r.context(), static_cast<uint32_t>(count), static_cast<uint32_t>(instances));
  r.log()->DrawElements(mode, static_cast<unsigned>(count), type, indices, static_cast<unsigned>(instances));
}

void DrawIndirect(GLenum mode, GLenum type, bool elements) {
  Recorded r;
  if (!r) return;
  // The counts lie in the buffer, which the driver does not read back.
  CountDraw(r.context(), 0, 1);
  HostResource* buffer = BoundBuffer(r.context(), GL_DRAW_INDIRECT_BUFFER);
  if (elements) {
    r.log()->DrawElementsIndirect(mode, 0, type, buffer, 0);
  } else {
    r.log()->DrawArraysIndirect(mode, buffer, 0, 0);
  }
}

void Dispatch(GLuint x, GLuint y, GLuint z, const GLintptr* indirect) {
  Recorded r;
  if (!r) return;
  CountDispatch(r.context());
  if (indirect != nullptr) {
    r.log()->DispatchIndirect(static_cast<unsigned long>(*indirect), 0, 0, 0);
  } else {
    r.log()->Dispatch(x, y, z);
  }
}

// --- Clears --------------------------------------------------------------------

const char* const kClearTypes[8] = {"none",          "color",         "depth",         "color|depth",
                                    "stencil",       "color|stencil", "depth|stencil", "color|depth|stencil"};

void Clear(GLbitfield mask, uint32_t colorSlot) {
  Recorded r;
  if (!r) return;
  const uint32_t type = ((mask & GL_COLOR_BUFFER_BIT) ? 1u : 0u) | ((mask & GL_DEPTH_BUFFER_BIT) ? 2u : 0u) |
                        ((mask & GL_STENCIL_BUFFER_BIT) ? 4u : 0u);
  HostContext* context = r.context();
  uint32_t width = 0, height = 0;
  DrawSize(context, &width, &height);
  int32_t left = 0, top = 0, right = static_cast<int32_t>(width), bottom = static_cast<int32_t>(height);
  bool whole = true;
  if (Sys_glIsEnabled(GL_SCISSOR_TEST)) {
    GLint box[4] = {0, 0, 0, 0};
    Sys_glGetIntegerv(GL_SCISSOR_BOX, box);
    const int32_t boxRight = box[0] + box[2], boxBottom = box[1] + box[3];
    whole = box[0] <= 0 && box[1] <= 0 && boxRight >= right && boxBottom >= bottom;
    if (box[0] > left) left = box[0];
    if (box[1] > top) top = box[1];
    if (boxRight < right) right = boxRight;
    if (boxBottom < bottom) bottom = boxBottom;
    if (right < left) right = left;
    if (bottom < top) bottom = top;
  }
  uint32_t slots = 0;
  if (type & 1u) slots |= colorSlot < kColorSlots ? 1u << colorSlot : kAllColorSlots;
  if (type & 2u) slots |= 1u << kDepthSlot;
  if (type & 4u) slots |= 1u << kStencilSlot;
  CountClear(context, slots, whole);
  const uint32_t slot = (type & 1u) ? (colorSlot < kColorSlots ? colorSlot : 0) : (type & 2u) ? kDepthSlot : kStencilSlot;
  r.log()->Clear(kClearTypes[type], DrawAttachment(context, slot), 0, static_cast<unsigned>(top),
                 static_cast<unsigned>(left), static_cast<unsigned>(bottom), static_cast<unsigned>(right), 0, 1, 1,
                 BltLibEngine3D);
}

GLbitfield ClearBufferMask(GLenum buffer) {
  switch (buffer) {
    case GL_COLOR: return GL_COLOR_BUFFER_BIT;
    case GL_DEPTH: return GL_DEPTH_BUFFER_BIT;
    case GL_STENCIL: return GL_STENCIL_BUFFER_BIT;
    case GL_DEPTH_STENCIL: return GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    default: return 0;
  }
}

void ClearBuffer(GLenum buffer, GLint drawbuffer) {
  const GLbitfield mask = ClearBufferMask(buffer);
  if (mask != 0) Clear(mask, buffer == GL_COLOR ? static_cast<uint32_t>(drawbuffer) : 0);
}

// --- Copies, resolves, reads and updates -------------------------------------

void CopyToTexture(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height) {
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  HostResource* texture = BoundTexture(context, target);
  const unsigned top = static_cast<unsigned>(y), left = static_cast<unsigned>(x);
  r.log()->Copy(ReadColor(context), 0, top, left, top + static_cast<unsigned>(height),
                left + static_cast<unsigned>(width), 0, texture, static_cast<unsigned>(level), 0, 0,
                static_cast<unsigned>(height), static_cast<unsigned>(width), 0, 1, 0);
}

// Bytes per pixel of an unsized format and type (GLES 2's glTexImage2D).
uint32_t TexelBytes(GLint internalformat, GLenum format, GLenum type) {
  if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1) {
    return 2;
  }
  uint32_t components = 0;
  switch (format) {
    case GL_ALPHA: case GL_LUMINANCE: case GL_RED: case GL_DEPTH_COMPONENT: components = 1; break;
    case GL_LUMINANCE_ALPHA: case GL_RG: components = 2; break;
    case GL_RGB: components = 3; break;
    case GL_RGBA: components = 4; break;
    default: return BytesPerPixel(static_cast<GLenum>(internalformat));
  }
  const uint32_t size = type == GL_FLOAT || type == GL_UNSIGNED_INT || type == GL_INT ? 4
                        : type == GL_HALF_FLOAT || type == GL_HALF_FLOAT_OES || type == GL_UNSIGNED_SHORT ? 2
                                                                                                           : 1;
  return components * size;
}

// A texture or renderbuffer got its storage: its size and format.
void Define(HostResource* resource, GLint level, GLint format, uint32_t bpp, GLsizei width, GLsizei height,
            GLsizei samples, bool immutable) {
  if (resource == nullptr || level != 0) return;
  resource->width = static_cast<uint32_t>(width);
  resource->height = static_cast<uint32_t>(height);
  resource->format = static_cast<uint32_t>(format);
  resource->bpp = bpp;
  resource->samples = samples > 1 ? static_cast<uint32_t>(samples) : 1;
  if (immutable) resource->gfxMemType = kMemGlTextureImmutable;
}

template <typename F>
void WithContext(F body) {
  Recorded r;
  if (r) body(r.context());
}

void DefineTexture(GLenum target, GLint level, GLint internalformat, uint32_t bpp, GLsizei width, GLsizei height,
                   GLsizei samples, bool immutable) {
  WithContext([&](HostContext* context) {
    Define(BoundTexture(context, target), level, internalformat, bpp, width, height, samples, immutable);
  });
}

void UpdateTexture(const char* call, GLenum target, GLint level) {
  WithContext([&](HostContext* context) {
    context->binLog->UpdateSubresource(call, BoundTexture(context, target), static_cast<unsigned>(level));
  });
}

void UpdateBuffer(const char* call, GLenum target, GLsizeiptr size, bool defines) {
  WithContext([&](HostContext* context) {
    HostResource* buffer = BoundBuffer(context, target);
    if (buffer == nullptr) return;
    if (defines) buffer->width = static_cast<uint32_t>(size);
    context->binLog->UpdateSubresource(call, buffer, 0);
  });
}

GLint Binding(GLenum what) {
  GLint name = 0;
  Sys_glGetIntegerv(what, &name);
  return name;
}

void DefineRenderbuffer(GLenum internalformat, GLsizei samples, GLsizei width, GLsizei height) {
  WithContext([&](HostContext* context) {
    const auto name = static_cast<uint32_t>(Binding(GL_RENDERBUFFER_BINDING));
    Define(Resource(context, kResourceRenderbuffer, name), 0, static_cast<GLint>(internalformat),
           BytesPerPixel(internalformat), width, height, samples, false);
  });
}

// --- Framebuffers and flushes ------------------------------------------------

// The bindings after a call that may have changed them.
void Rebind(HostContext* context) {
  const uint32_t draw = static_cast<uint32_t>(Binding(GL_FRAMEBUFFER_BINDING));
  const uint32_t read =
      context->gl.esVersion >= 30 ? static_cast<uint32_t>(Binding(GL_READ_FRAMEBUFFER_BINDING)) : draw;
  RecorderBindings(context, draw, read);
}

void Attach(const char* call, GLenum target, GLenum attachment, ResourceKind kind, GLuint name) {
  Recording r;
  if (!r) return;
  HostContext* context = r.context();
  GlRecorder& gl = context->gl;
  const uint32_t fboName = target == GL_READ_FRAMEBUFFER ? gl.readFbo : gl.drawFbo;
  HostFbo* fbo = Framebuffer(context, fboName);
  if (fbo == nullptr) return;
  uint32_t first = 0, last = 0;
  const char* type = "color";
  if (attachment >= GL_COLOR_ATTACHMENT0 && attachment < GL_COLOR_ATTACHMENT0 + kColorSlots) {
    first = last = attachment - GL_COLOR_ATTACHMENT0;
  } else if (attachment == GL_DEPTH_ATTACHMENT) {
    first = last = kDepthSlot, type = "depth";
  } else if (attachment == GL_STENCIL_ATTACHMENT) {
    first = last = kStencilSlot, type = "stencil";
  } else if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
    first = kDepthSlot, last = kStencilSlot, type = "depthstencil";
  } else {
    return;
  }
  HostResource* resource = Resource(context, kind, name);
  RecorderAttach(context, fbo, first, last, resource);
  r.log()->FboAttachDetails(type, first < kColorSlots ? first : 0, fbo, resource);
  r.log()->FboAttachFinalize(call);
}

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
  DrawElements(mode, count, type, indices, 1);
}
HOST_GL_RECORDED(glDrawElementsBaseVertex) {
  Sys_glDrawElementsBaseVertex(mode, count, type, indices, basevertex);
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
HOST_GL_RECORDED(glDispatchCompute) {
  Sys_glDispatchCompute(num_groups_x, num_groups_y, num_groups_z);
  Dispatch(num_groups_x, num_groups_y, num_groups_z, nullptr);
}
HOST_GL_RECORDED(glDispatchComputeIndirect) {
  Sys_glDispatchComputeIndirect(indirect);
  Dispatch(0, 0, 0, &indirect);
}

HOST_GL_RECORDED(glClear) {
  Sys_glClear(mask);
  Clear(mask, kColorSlots);
}
HOST_GL_RECORDED(glClearBufferiv) {
  Sys_glClearBufferiv(buffer, drawbuffer, value);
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

HOST_GL_RECORDED(glBlitFramebuffer) {
  Sys_glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  const uint32_t slot = (mask & GL_COLOR_BUFFER_BIT) ? 0 : (mask & GL_DEPTH_BUFFER_BIT) ? kDepthSlot : kStencilSlot;
  HostResource* source = ReadAttachment(context, slot);
  HostResource* destination = DrawAttachment(context, slot);
  // Out of a multisampled framebuffer it is a resolve.
  if (source != nullptr && destination != nullptr && source->samples > 1) {
    r.log()->MsaaResolve(source, 0, 0, destination, 0, 0, source->format, filter);
    return;
  }
  auto lo = [](GLint a, GLint b) { return static_cast<unsigned>(a < b ? a : b); };
  auto hi = [](GLint a, GLint b) { return static_cast<unsigned>(a < b ? b : a); };
  r.log()->Copy(source, 0, lo(srcY0, srcY1), lo(srcX0, srcX1), hi(srcY0, srcY1), hi(srcX0, srcX1), 0, destination, 0,
                lo(dstY0, dstY1), lo(dstX0, dstX1), hi(dstY0, dstY1), hi(dstX0, dstX1), 0, 1, 0);
}
HOST_GL_RECORDED(glCopyTexImage2D) {
  Sys_glCopyTexImage2D(target, level, internalformat, x, y, width, height, border);
  DefineTexture(target, level, static_cast<GLint>(internalformat), BytesPerPixel(internalformat), width, height, 1,
                false);
  CopyToTexture(target, level, x, y, width, height);
}
HOST_GL_RECORDED(glCopyTexSubImage2D) {
  Sys_glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
  CopyToTexture(target, level, x, y, width, height);
}
HOST_GL_RECORDED(glCopyTexSubImage3D) {
  Sys_glCopyTexSubImage3D(target, level, xoffset, yoffset, zoffset, x, y, width, height);
  CopyToTexture(target, level, x, y, width, height);
}
HOST_GL_RECORDED(glCopyBufferSubData) {
  Sys_glCopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size);
  Recorded r;
  if (!r) return;
  HostContext* context = r.context();
  CountCopy(context);
  const auto from = static_cast<unsigned>(readOffset), to = static_cast<unsigned>(writeOffset);
  const auto bytes = static_cast<unsigned>(size);
  r.log()->Copy(BoundBuffer(context, readTarget), 0, 0, from, 1, from + bytes, 0, BoundBuffer(context, writeTarget),
                0, 0, to, 1, to + bytes, 0, 1, 0);
}
HOST_GL_RECORDED(glReadPixels) {
  Sys_glReadPixels(x, y, width, height, format, type, pixels);
  Recorded r;
  if (!r) return;
  if (HostResource* source = ReadColor(r.context())) r.log()->ReadResource(source, 0);
}

HOST_GL_RECORDED(glTexImage2D) {
  Sys_glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  DefineTexture(target, level, internalformat, TexelBytes(internalformat, format, type), width, height, 1, false);
  UpdateTexture("glTexImage2D", target, level);
}
HOST_GL_RECORDED(glTexImage3D) {
  Sys_glTexImage3D(target, level, internalformat, width, height, depth, border, format, type, pixels);
  DefineTexture(target, level, internalformat, TexelBytes(internalformat, format, type), width, height, 1, false);
  UpdateTexture("glTexImage3D", target, level);
}
HOST_GL_RECORDED(glTexSubImage2D) {
  Sys_glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
  UpdateTexture("glTexSubImage2D", target, level);
}
HOST_GL_RECORDED(glTexSubImage3D) {
  Sys_glTexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
  UpdateTexture("glTexSubImage3D", target, level);
}
HOST_GL_RECORDED(glCompressedTexImage2D) {
  Sys_glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
  DefineTexture(target, level, static_cast<GLint>(internalformat), 1, width, height, 1, false);
  UpdateTexture("glCompressedTexImage2D", target, level);
}
HOST_GL_RECORDED(glCompressedTexImage3D) {
  Sys_glCompressedTexImage3D(target, level, internalformat, width, height, depth, border, imageSize, data);
  DefineTexture(target, level, static_cast<GLint>(internalformat), 1, width, height, 1, false);
  UpdateTexture("glCompressedTexImage3D", target, level);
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
HOST_GL_RECORDED(glTexStorage2D) {
  Sys_glTexStorage2D(target, levels, internalformat, width, height);
  DefineTexture(target, 0, static_cast<GLint>(internalformat), BytesPerPixel(internalformat), width, height, 1, true);
}
HOST_GL_RECORDED(glTexStorage3D) {
  Sys_glTexStorage3D(target, levels, internalformat, width, height, depth);
  DefineTexture(target, 0, static_cast<GLint>(internalformat), BytesPerPixel(internalformat), width, height, 1, true);
}
HOST_GL_RECORDED(glTexStorage2DMultisample) {
  Sys_glTexStorage2DMultisample(target, samples, internalformat, width, height, fixedsamplelocations);
  DefineTexture(target, 0, static_cast<GLint>(internalformat), BytesPerPixel(internalformat), width, height, samples,
                true);
}
HOST_GL_RECORDED(glRenderbufferStorage) {
  Sys_glRenderbufferStorage(target, internalformat, width, height);
  DefineRenderbuffer(internalformat, 1, width, height);
}
HOST_GL_RECORDED(glRenderbufferStorageMultisample) {
  Sys_glRenderbufferStorageMultisample(target, samples, internalformat, width, height);
  DefineRenderbuffer(internalformat, samples, width, height);
}
HOST_GL_RECORDED(glBufferData) {
  Sys_glBufferData(target, size, data, usage);
  UpdateBuffer("glBufferData", target, size, true);
}
HOST_GL_RECORDED(glBufferSubData) {
  Sys_glBufferSubData(target, offset, size, data);
  UpdateBuffer("glBufferSubData", target, size, false);
}

HOST_GL_RECORDED(glBindFramebuffer) {
  Sys_glBindFramebuffer(target, framebuffer);
  Recording r;
  if (r) Rebind(r.context());
}
HOST_GL_RECORDED(glDeleteFramebuffers) {
  Sys_glDeleteFramebuffers(n, framebuffers);
  Recording r;
  if (r) Rebind(r.context());  // deleting the bound framebuffer binds 0
}
HOST_GL_RECORDED(glFramebufferTexture2D) {
  Sys_glFramebufferTexture2D(target, attachment, textarget, texture, level);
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
HOST_GL_RECORDED(glFramebufferRenderbuffer) {
  Sys_glFramebufferRenderbuffer(target, attachment, renderbuffertarget, renderbuffer);
  Attach("glFramebufferRenderbuffer", target, attachment, kResourceRenderbuffer, renderbuffer);
}

HOST_GL_RECORDED(glViewport) {
  Sys_glViewport(x, y, width, height);
  Recorded r;
  if (r) RecorderViewport(r.context(), width, height);
}
HOST_GL_RECORDED(glFlush) {
  Sys_glFlush();
  Flush(kFlushApi);
}
HOST_GL_RECORDED(glFinish) {
  Sys_glFinish();
  Flush(kFlushGlFinish);
}

}  // namespace host_driver
