// Every GLES function the host driver records, issued once in a pass, with
// the record it must write (host-driver/README.md, "Recording") and the
// pass's counts: one row per function, the core forms through the driver's
// exports, the OES/EXT/KHR/vendor forms through eglGetProcAddress. The table
// must name every function the driver's build lists as recorded, so that a
// new recorded form without a row fails here.
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <dlfcn.h>
// After gl32.h, which it needs.
#include <GLES2/gl2ext.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/gles_client.h"

namespace lum_host_test {
namespace {

// The objects every row may use, made before the row's calls.
struct Env {
  const Gl* gl = nullptr;  // the driver's
  void* form = nullptr;    // the function under test, the driver's
  // All names stay 0 until MakeObjects fills them in. The rows read them through `e` when the form
  // runs, not when the tables are built, so a Shape can mention e.tex[0] long before the texture
  // exists.
  GLuint tex[2] = {}, tex3d = 0, vbo = 0, ibo = 0, indirect = 0, buf = 0, fbo = 0, msfbo = 0, msrb = 0, vao = 0;
};

// The driver's GLES function of `name` (eglGetProcAddress hands out the
// driver's for every GLES name).
template <typename F>
F Fn(const char* name) {
  // Looked up afresh at every use, with no caching. The type F comes from the GL header's
  // declaration of the same name, so a call through GL(...) is checked against the real signature.
  return reinterpret_cast<F>(eglGetProcAddress(name));
}
// `name` is used twice: as an identifier to take the header's function type, and as text for the
// lookup. It therefore works just for functions that gl32.h declares; extension forms go through
// Env::form and a PFN type.
#define GL(name) Fn<decltype(&::name)>(#name)

// Calls the form under test as `PFN` with the arguments (`e` is the Env).
#define FORM(PFN, ...) [](const Env& e) { reinterpret_cast<PFN>(e.form)(__VA_ARGS__); }

// What opens the row's pass before the call: the call itself (a draw or a
// clear), a clear or a draw on the surface, or a draw on the object "fbo".
enum Opener { kSelf, kClear, kDraw, kDrawFbo };

// One expected behaviour, shared by rows whose functions must write the same records. Shapes are
// plain constants built at start-up, in the order they stand here, so a Shape may use strings and
// Shapes defined above it but none defined below.
struct Shape {
  Opener opener;
  // A plain function pointer, so the lambdas given here cannot capture. Whatever they need has to
  // come from `e` or from namespace scope.
  void (*call)(const Env&);
  std::vector<std::string> records;  // what the call writes, as Describe gives it
  std::string pass;                  // the pass it ran in, as DescribePass gives it ("" for none)
};

// One function under test. The extension also decides how the test finds the function, so a core
// function must have null here and an extension form must not.
struct Row {
  const char* name;
  const char* extension;  // the one that offers it; null for a core function
  const Shape* shape;
  // A row with a reason here has a null shape. The test leaves on `skip` before it touches the
  // shape, and the row still counts as present in the table check.
  const char* skip = nullptr;  // why it cannot run on any host here
};

// --- The records as text -------------------------------------------------------

// Pointers by what they point at: the set-up's objects by name, others in
// order of appearance as new1, new2...
struct Names {
  // From a pointer's text in the log to the name the expectations use. NameObjects fills in the
  // set-up's objects first; Of adds the rest as it meets them.
  std::map<std::string, std::string> known;
  int fresh = 0;
  // The text of a value without JSON quotes. Both the code that stores a name and the code that
  // looks one up must go through this, or the same pointer would have two keys.
  static std::string Key(const nlohmann::json& value) {
    return value.is_string() ? std::string(value) : value.dump();
  }
  // Gives the name for a pointer, making one up if it is new. Numbering depends on the order of
  // calls, so records have to be described in log order, and the pass after them with the same
  // Names: a framebuffer first met in an attach record as new1 is then new1 in the pass as well.
  std::string Of(const nlohmann::json& value) {
    const std::string text = Key(value);
    if (text == "0" || text == "0x0" || text == "null") return "null";
    auto found = known.find(text);
    if (found != known.end()) return found->second;
    // The new name is stored as well as returned, so the same pointer met again gives new1 and not
    // new2.
    return known[text] = "new" + std::to_string(++fresh);
  }
};

// Fields whose values change from run to run and so cannot be compared as they are. A new pointer
// field has to be added here, or its raw value ends up in the text and no fixed expectation can
// match it.
bool IsPointerField(const std::string& field) {
  static const std::set<std::string> kPointers = {"Resource",        "Source Resource", "Destination Resource",
                                                  "Index Buffer",    "Indirect Buffer", "FBO",
                                                  "Framebuffer Object"};
  return kPointers.count(field) != 0;
}

// "Kind{Field=value, ...}" with every field, in name order (as the decoder's
// objects hold them; a repeated name has "#2"); nested records the same.
std::string Describe(const nlohmann::json& record, Names& names) {
  const std::string kind = record["kind"];
  std::string text = kind + "{";
  bool first = true;
  // The JSON library keeps an object's keys sorted, so the order here is by field name and not the
  // order in which the driver wrote them. The expected strings below are spelled in that same
  // order; a field put out of place there fails the comparison.
  for (const auto& [field, value] : record["fields"].items()) {
    text += first ? "" : ", ";
    first = false;
    text += field + "=";
    if (value.is_array()) {
      text += "[";
      // Nested records share `names`, so pointers inside them are numbered in the same sequence.
      // In an attach record FBO sorts before Resource, which makes an unknown framebuffer new1 and
      // its unknown attachment new2.
      for (size_t i = 0; i < value.size(); ++i) text += (i ? ", " : "") + Describe(value[i], names);
      text += "]";
    } else if (IsPointerField(field)) {
      text += names.Of(value);
    } else {
      // Strings are copied bare because dump() would put quotes around them; numbers and booleans
      // are dumped as JSON.
      text += value.is_string() ? std::string(value) : value.dump();
    }
  }
  return text + "}";
}

// Records that describe the pass and not a call. The test sets them apart for DescribePass;
// BucketStart and FormBinGroup are in the set so that they stay out of the call records, though
// DescribePass takes no text from them.
const std::set<std::string> kPassKinds = {"BucketStart", "BucketRendering", "BinningConfig", "FormBinGroup", "Bucket",
                                          "BucketEnd"};

// Each pass as "<framebuffer> WxH samples=S clears=C draws=D dispatches=P
// copies=Y vertices=V instances=I accumulated draws=A end=<reason>", joined
// by "; ".
std::string DescribePass(const std::vector<nlohmann::json>& pass, Names& names) {
  // The three parts are held until BucketEnd joins them, so the order in which a pass's own
  // records arrive does not matter as long as BucketEnd comes last.
  std::string passes, config, rendering, bucket;
  for (const nlohmann::json& record : pass) {
    const std::string kind = record["kind"];
    const nlohmann::json& f = record["fields"];
    std::ostringstream out;
    if (kind == "BinningConfig") {
      // Only the FBO goes through `names`; the null framebuffer, which is the surface, gives
      // "null". The sizes are streamed as JSON numbers, giving for example "null 64x64 samples=1".
      out << names.Of(f["FBO"]) << " " << f["Surface Width"] << "x" << f["Surface Height"] << " samples="
          << f["Surface Samples"];
      config = out.str();
    } else if (kind == "BucketRendering") {
      out << " clears=" << f["Clear"] << " draws=" << f["Draws"] << " dispatches=" << f["Dispatches"]
          << " copies=" << f["Copy"];
      rendering = out.str();
    } else if (kind == "Bucket") {
      out << " vertices=" << f["Accumulated Vertices"] << " instances=" << f["Accumulated Instances"]
          << " accumulated draws=" << f["Accumulated Draws"];
      bucket = out.str();
    } else if (kind == "BucketEnd") {
      // A pass is added to the result here and nowhere else, so pass records without a BucketEnd
      // give an empty string. The reason is turned into a std::string first, since streaming the
      // JSON value would keep its quotes.
      passes += (passes.empty() ? "" : "; ") + config + rendering + bucket + " end=" +
                std::string(f["Bucket End Reason"]);
    }
  }
  return passes;
}

// --- The rows --------------------------------------------------------------------

// Records as Describe gives them, fields in name order, from the README's
// table of calls and records.
std::string DrawArraysRecord(unsigned first, unsigned vertices, unsigned instances) {
  // Draw Mode=4 is GL_TRIANGLES, which all the draw rows use. Instances are kept apart from
  // vertices here, while the pass multiplies them: 3 vertices and 2 instances are "Instance
  // Count=2, Vertex Count=3" in the record and 6 vertices in the pass.
  return "DrawArrays{Draw Mode=4, First Index=" + std::to_string(first) + ", Instance Count=" +
         std::to_string(instances) + ", Vertex Count=" + std::to_string(vertices) + "}";
}
std::string DrawElementsRecord(unsigned vertices, unsigned instances) {
  // Vertex Type=5123 is GL_UNSIGNED_SHORT, the type of kIndices. Index Buffer is expected to be
  // null although the set-up binds `ibo`; the rows that use this pass a null offset, or an offset
  // list that begins with null.
  return "DrawElements{Draw Mode=4, Index Buffer=null, Instance Count=" + std::to_string(instances) +
         ", Vertex Count=" + std::to_string(vertices) + ", Vertex Type=5123}";
}
// Edges come in the order top, left, bottom, right and are positions, not sizes. `texture` is for
// the clear-texture forms, for which the expected record has the 2D engine and Inline=0 instead of
// 3D and Inline=1.
std::string ClearRecord(const std::string& buffers, const std::string& resource, unsigned top, unsigned left,
                        unsigned bottom, unsigned right, bool texture = false) {
  return "Clear{BltLibEngine=" + std::string(texture ? "2D" : "3D") + ", Bottom=" +
         std::to_string(bottom) + ", Buffer Type=" + buffers + ", Inline=" + (texture ? "0" : "1") +
         ", Left=" + std::to_string(left) + ", Origin=0, Resource=" + resource + ", Right=" + std::to_string(right) +
         ", SubResource Index=0, Top=" + std::to_string(top) + ", UsesGPU=1}";
}
// Edges of a box, not an origin with a size, and y before x. The GL arguments x=1, y=2, width=16,
// height=8 become {2, 1, 10, 17}: bottom is 2+8 and right is 1+16.
struct Rect {
  unsigned top, left, bottom, right;
};
// Memory types by the names the rows give objects.
std::string MemoryType(const std::string& resource) {
  // Goes by the name alone, so an object with any name not listed here counts as a texture. A row
  // that copies from or to another kind of object needs its name added.
  if (resource == "surface") return "EGLSurfacePbuffer";
  if (resource == "vbo" || resource == "buf") return "GLBufferObject";
  if (resource == "msrb") return "GLRenderbuffer";
  return "GLTexture";
}
std::string CopyRecord(const std::string& source, Rect from, const std::string& destination, Rect to) {
  // One side's seven fields with the side's name in front. Destination sorts before Graphics
  // Memory Type, and Source after Inline, which is why the two sides stand apart in the text
  // below.
  auto side = [](const char* prefix, const std::string& resource, Rect r) {
    const std::string p = prefix;
    return p + " Bottom=" + std::to_string(r.bottom) + ", " + p + " Left=" + std::to_string(r.left) + ", " + p +
           " Origin=0, " + p + " Resource=" + resource + ", " + p + " Right=" + std::to_string(r.right) + ", " + p +
           " SubResource Index=0, " + p + " Top=" + std::to_string(r.top);
  };
  // The plain Graphics Memory Type is the source's and the repeated one, "#2", the destination's,
  // even though the destination's other fields come first in the text. For a copy from the surface
  // to tex0 they are EGLSurfacePbuffer and GLTexture.
  return "Copy{" + side("Destination", destination, to) + ", Graphics Memory Type=" + MemoryType(source) +
         ", Graphics Memory Type#2=" + MemoryType(destination) + ", Inline=0, " + side("Source", source, from) +
         ", UsesGPU=1}";
}
// `call` is the name of the form itself, so an OES form needs a record of its own even where it
// takes the same arguments as the core one. Buffer rows pass "GLBufferObject" as the memory.
std::string UpdateRecord(const char* call, const std::string& resource, const char* memory = "GLTexture") {
  return "UpdateSubresource{Graphics Memory Type=" + std::string(memory) + ", Resource=" + resource +
         ", SubResource Index=0, Update Method=" + call + "}";
}
// Describes one attachment, colour 0. `fbo` is the pointer's name in these tests, while `fboName`
// is the number GL gave out: 1 for the object "fbo" and 3 for the first framebuffer generated
// after the set-up's two.
std::string AttachRecord(const char* call, const std::string& fbo, unsigned fboName, const std::string& resource) {
  return "FboAttach{API Call=" + std::string(call) +
         ", FboAttachment=[FboAttachment{Attachment Index=0, Attachment Type=color, FBO=" + fbo +
         ", FBO Name=" + std::to_string(fboName) + ", Resource=" + resource + "}]}";
}
std::string ReadRecord(const std::string& resource, const char* memory) {
  return "ReadResource{Graphics Memory Type=" + std::string(memory) + ", Resource=" + resource +
         ", SubResource Index=0}";
}
// The pass as DescribePass gives it: clears, draws, dispatches, copies and
// the accumulated vertices (times instances), instances and draws.
std::string Pass(const std::string& fbo, unsigned clears, unsigned draws, unsigned dispatches, unsigned copies,
                 unsigned vertices, unsigned instances, const char* end = "FlushComplete", const char* size = "64x64",
                 unsigned samples = 1) {
  // `vertices` is already multiplied by the instances; nothing is multiplied here. The number of
  // draws appears twice, as the pass's own count and as the accumulated one, and the rows expect
  // the two to agree.
  return fbo + " " + size + " samples=" + std::to_string(samples) + " clears=" + std::to_string(clears) +
         " draws=" + std::to_string(draws) + " dispatches=" + std::to_string(dispatches) + " copies=" +
         std::to_string(copies) + " vertices=" + std::to_string(vertices) + " instances=" +
         std::to_string(instances) + " accumulated draws=" + std::to_string(draws) + " end=" + end;
}
// One draw on the surface, ended by the test's flush. Pass the product for an instanced draw: 3
// vertices in 2 instances is DrawPass(6, 2).
std::string DrawPass(unsigned vertices, unsigned instances) { return Pass("null", 0, 1, 0, 0, vertices, instances); }
// After the opener's clear: a copy counts, a read or an update does not.
const std::string kCopyPass = Pass("null", 1, 0, 0, 1, 0, 0);
// What is left when the form under test adds nothing to the counts: the single clear is the
// opener's.
const std::string kClearPass = Pass("null", 1, 0, 0, 0, 0, 0);

// The opener's draw, three vertices in one instance, on whichever framebuffer is bound. The passes
// of the rows opened this way therefore expect vertices=3 and instances=1.
void Draw(const Env&) { GL(glDrawArrays)(GL_TRIANGLES, 0, 3); }

// --- Draws: each opens the pass.
const Shape kDrawArrays{kSelf, FORM(PFNGLDRAWARRAYSPROC, GL_TRIANGLES, 0, 3), {DrawArraysRecord(0, 3, 1)},
                        DrawPass(3, 1)};
const Shape kDrawArraysInstanced{kSelf, FORM(PFNGLDRAWARRAYSINSTANCEDPROC, GL_TRIANGLES, 0, 3, 2),
                                 {DrawArraysRecord(0, 3, 2)}, DrawPass(6, 2)};
// The base instance, the last argument, has no field in the record, so the expectation is the same
// as for the plain instanced draw.
const Shape kDrawArraysBaseInstance{kSelf,
                                    FORM(PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEEXTPROC, GL_TRIANGLES, 0, 3, 2, 1),
                                    {DrawArraysRecord(0, 3, 2)}, DrawPass(6, 2)};
const Shape kDrawElements{kSelf, FORM(PFNGLDRAWELEMENTSPROC, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr),
                          {DrawElementsRecord(3, 1)}, DrawPass(3, 1)};
const Shape kDrawElementsInstanced{
    kSelf, FORM(PFNGLDRAWELEMENTSINSTANCEDPROC, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 2),
    {DrawElementsRecord(3, 2)}, DrawPass(6, 2)};
// The range 0 to 2 only promises which indices are used and has no field in the record; the count
// 3 is what shows.
const Shape kDrawRangeElements{kSelf,
                               FORM(PFNGLDRAWRANGEELEMENTSPROC, GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, nullptr),
                               {DrawElementsRecord(3, 1)}, DrawPass(3, 1)};
// Base vertex 1 moves the indices 0, 1, 2 to the vertices 1, 2, 3, which are within the six of
// kVertices. The record has no field for it.
const Shape kDrawElementsBaseVertex{
    kSelf, FORM(PFNGLDRAWELEMENTSBASEVERTEXPROC, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 1),
    {DrawElementsRecord(3, 1)}, DrawPass(3, 1)};
const Shape kDrawRangeElementsBaseVertex{
    kSelf, FORM(PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC, GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, nullptr, 1),
    {DrawElementsRecord(3, 1)}, DrawPass(3, 1)};
const Shape kDrawElementsInstancedBaseVertex{
    kSelf, FORM(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 2, 1),
    {DrawElementsRecord(3, 2)}, DrawPass(6, 2)};
const Shape kDrawElementsBaseInstance{
    kSelf, FORM(PFNGLDRAWELEMENTSINSTANCEDBASEINSTANCEEXTPROC, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 2, 1),
    {DrawElementsRecord(3, 2)}, DrawPass(6, 2)};
// The last three arguments are 2 instances, base vertex 1 and base instance 1. Of these just the
// instances reach the record.
const Shape kDrawElementsBaseVertexBaseInstance{
    kSelf,
    FORM(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEEXTPROC, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 2, 1,
         1),
    {DrawElementsRecord(3, 2)}, DrawPass(6, 2)};
// Indirect: the counts lie in the buffer (README: counts 0), one draw.
const std::string kArraysIndirect =
    "DrawArraysIndirect{Draw Mode=4, Indirect Buffer=indirect, Instance Count=0, Vertex Count=0}";
// Draw Type here holds what DrawElements records call Vertex Type, GL_UNSIGNED_SHORT as 5123.
const std::string kElementsIndirect =
    "DrawElementsIndirect{Draw Mode=4, Draw Type=5123, Indirect Buffer=indirect, Instance Count=0, Vertex Count=0}";
// The record says Instance Count=0, yet the pass is expected to hold one instance and no vertices:
// DrawPass(0, 1). The null pointer is offset 0 in the buffer that MakeObjects leaves bound as the
// indirect one.
const Shape kDrawArraysIndirect{kSelf, FORM(PFNGLDRAWARRAYSINDIRECTPROC, GL_TRIANGLES, nullptr), {kArraysIndirect},
                                DrawPass(0, 1)};
// With an indirect buffer bound, the pointer argument is a byte offset. The elements command
// begins at 16, after the four 4-byte values of the arrays command in kIndirect.
const Shape kDrawElementsIndirect{kSelf,
                                  FORM(PFNGLDRAWELEMENTSINDIRECTPROC, GL_TRIANGLES, GL_UNSIGNED_SHORT,
                                       reinterpret_cast<const void*>(16)),
                                  {kElementsIndirect}, DrawPass(0, 1)};
// One command with stride 0, which means tightly packed. The record and pass are therefore those
// of the single indirect draw.
const Shape kMultiDrawArraysIndirect{kSelf, FORM(PFNGLMULTIDRAWARRAYSINDIRECTEXTPROC, GL_TRIANGLES, nullptr, 1, 0),
                                     {kArraysIndirect}, DrawPass(0, 1)};
const Shape kMultiDrawElementsIndirect{kSelf,
                                       FORM(PFNGLMULTIDRAWELEMENTSINDIRECTEXTPROC, GL_TRIANGLES, GL_UNSIGNED_SHORT,
                                            reinterpret_cast<const void*>(16), 1, 0),
                                       {kElementsIndirect}, DrawPass(0, 1)};
// A multi-draw is one call: one record and one draw with the vertices of all.
const GLint kFirsts[] = {0, 3};
// Used by the array form and by both element forms, so changing a count changes three
// expectations: 3 + 3 gives the 6 vertices that each of them expects.
const GLsizei kCounts[] = {3, 3};
// Byte offsets into the index buffer: 6 bytes are three 2-byte indices, so the second draw starts
// at index 3 and uses 3, 4, 5.
const void* const kOffsets[] = {nullptr, reinterpret_cast<const void*>(6)};
const GLint kBaseVertices[] = {0, 0};
// Two draws of three vertices, starting at 0 and 3. The single record takes the first draw's start
// and the sum of the counts, First Index=0 and Vertex Count=6, and the pass counts one draw.
const Shape kMultiDrawArrays{kSelf, FORM(PFNGLMULTIDRAWARRAYSEXTPROC, GL_TRIANGLES, kFirsts, kCounts, 2),
                             {DrawArraysRecord(0, 6, 1)}, DrawPass(6, 1)};
const Shape kMultiDrawElements{kSelf,
                               FORM(PFNGLMULTIDRAWELEMENTSEXTPROC, GL_TRIANGLES, kCounts, GL_UNSIGNED_SHORT, kOffsets, 2),
                               {DrawElementsRecord(6, 1)}, DrawPass(6, 1)};
const Shape kMultiDrawElementsBaseVertex{kSelf,
                                         FORM(PFNGLMULTIDRAWELEMENTSBASEVERTEXEXTPROC, GL_TRIANGLES, kCounts,
                                              GL_UNSIGNED_SHORT, kOffsets, 2, kBaseVertices),
                                         {DrawElementsRecord(6, 1)}, DrawPass(6, 1)};

// --- Dispatches: counted in the pass the opener's clear opened.
const char kCompute[] =
    "#version 310 es\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer B { uint n; };\n"
    "void main() { n = 1u; }";
// Puts a compute program in use and binds `buf` where the shader's binding = 0 looks for it. It
// has to run before the dispatch, and it replaces the set-up's draw program, so a row that uses it
// cannot draw afterwards.
void UseCompute(const Env& e) {
  e.gl->glUseProgram(Program(*e.gl, {{GL_COMPUTE_SHADER, kCompute}}));
  GL(glBindBufferBase)(GL_SHADER_STORAGE_BUFFER, 0, e.buf);
}
// Y differs from X and Z so that mixed-up arguments would show. The single clear in the pass is
// the opener's; the dispatch adds to dispatches and to nothing else.
const Shape kDispatch{kClear,
                      [](const Env& e) {
                        UseCompute(e);
                        reinterpret_cast<PFNGLDISPATCHCOMPUTEPROC>(e.form)(1, 2, 1);
                      },
                      {"Dispatch{X=1, Y=2, Z=1}"},
                      Pass("null", 1, 0, 1, 0, 0, 0)};
const Shape kDispatchIndirect{kClear,
                              [](const Env& e) {
                                UseCompute(e);
                                // The set-up binds this buffer for indirect draws alone, and
                                // dispatches read from a binding point of their own.
                                e.gl->glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, e.indirect);
                                // Offset 4 lands on the second value of kIndirect, so the groups
                                // read are 2, 0, 0: a valid dispatch that runs no work. It is
                                // still expected to be recorded and counted, with X, Y and Z as 0.
                                // The offset is not 0 so that the record's Offset field is really
                                // tested.
                                reinterpret_cast<PFNGLDISPATCHCOMPUTEINDIRECTPROC>(e.form)(4);
                              },
                              {"DispatchIndirect{Offset=4, X=0, Y=0, Z=0}"},
                              Pass("null", 1, 0, 1, 0, 0, 0)};

// --- Clears of the draw framebuffer open the pass; a texture's counts in it.
const GLfloat kColour[4] = {0, 0, 0, 1};
// Only the first value is read for a stencil clear.
const GLint kStencil[4] = {0, 0, 0, 0};
const GLuint kColourBits[4] = {0, 0, 0, 0};
// Two buffers cleared by one call make one record. Its Resource is the surface's colour, while
// clears that leave out colour name surfaceDepth.
const Shape kClearMask{kSelf, FORM(PFNGLCLEARPROC, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT),
                   {ClearRecord("color|depth", "surface", 0, 0, 64, 64)}, Pass("null", 1, 0, 0, 0, 0, 0)};
// Tests that the record carries the scissored box and not the whole surface. The scissor x=4, y=8,
// 16 wide and 24 high becomes top 8, left 4, bottom 8+24=32, right 4+16=20.
const Shape kClearScissored{kSelf,
                            [](const Env& e) {
                              // The scissor is set after the set-up's clears, so those still cover
                              // the full surface. It need not be undone, as the context ends with
                              // the row.
                              e.gl->glEnable(GL_SCISSOR_TEST);
                              e.gl->glScissor(4, 8, 16, 24);
                              reinterpret_cast<PFNGLCLEARBUFFERFVPROC>(e.form)(GL_COLOR, 0, kColour);
                            },
                            {ClearRecord("color", "surface", 8, 4, 32, 20)}, Pass("null", 1, 0, 0, 0, 0, 0)};
const Shape kClearStencil{kSelf, FORM(PFNGLCLEARBUFFERIVPROC, GL_STENCIL, 0, kStencil),
                          {ClearRecord("stencil", "surfaceDepth", 0, 0, 64, 64)}, Pass("null", 1, 0, 0, 0, 0, 0)};
const Shape kClearColourBits{kSelf, FORM(PFNGLCLEARBUFFERUIVPROC, GL_COLOR, 0, kColourBits),
                             {ClearRecord("color", "surface", 0, 0, 64, 64)}, Pass("null", 1, 0, 0, 0, 0, 0)};
// Depth and stencil are cleared together in one record, against the same resource as a stencil
// clear alone.
const Shape kClearDepthStencil{kSelf, FORM(PFNGLCLEARBUFFERFIPROC, GL_DEPTH_STENCIL, 0, 1.0f, 0),
                               {ClearRecord("depth|stencil", "surfaceDepth", 0, 0, 64, 64)},
                               Pass("null", 1, 0, 0, 0, 0, 0)};
// Two clears in the pass: the opener's and this one. The null data pointer asks for a clear to
// zero, and the box is the whole of tex0's level 0, 64 by 64.
const Shape kClearTexImage{kClear, FORM(PFNGLCLEARTEXIMAGEEXTPROC, e.tex[0], 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr),
                           {ClearRecord("color", "tex0", 0, 0, 64, 64, true)}, Pass("null", 2, 0, 0, 0, 0, 0)};
// The offset x=8, y=4 and the size 16 by 8 give top 4, left 8, bottom 4+8=12, right 8+16=24. The z
// offset and depth do not appear in the record.
const Shape kClearTexSubImage{kClear,
                              FORM(PFNGLCLEARTEXSUBIMAGEEXTPROC, e.tex[0], 0, 8, 4, 0, 16, 8, 1, GL_RGBA,
                                   GL_UNSIGNED_BYTE, nullptr),
                              {ClearRecord("color", "tex0", 4, 8, 12, 24, true)}, Pass("null", 2, 0, 0, 0, 0, 0)};

// --- Copies and resolves: counted in the pass the opener's clear opened.
const Shape kCopyTexImage2D{kClear, FORM(PFNGLCOPYTEXIMAGE2DPROC, GL_TEXTURE_2D, 0, GL_RGBA8, 1, 2, 16, 8, 0),
                            {CopyRecord("surface", {2, 1, 10, 17}, "tex0", {0, 0, 8, 16})}, kCopyPass};
// The destination offset (3, 4) comes before the source origin (1, 2) in the arguments. With 16 by
// 8 pixels the source box is {2, 1, 10, 17} and the destination box {4, 3, 12, 19}.
const Shape kCopyTexSubImage2D{kClear, FORM(PFNGLCOPYTEXSUBIMAGE2DPROC, GL_TEXTURE_2D, 0, 3, 4, 1, 2, 16, 8),
                               {CopyRecord("surface", {2, 1, 10, 17}, "tex0", {4, 3, 12, 19})}, kCopyPass};
// The same as the 2D form with a z offset of 1, which leaves no mark: SubResource Index stays 0.
// The 8 by 4 box keeps the destination, up to (11, 8), within the 16 by 16 texture.
const Shape kCopyTexSubImage3D{kClear, FORM(PFNGLCOPYTEXSUBIMAGE3DPROC, GL_TEXTURE_3D, 0, 3, 4, 1, 1, 2, 8, 4),
                               {CopyRecord("surface", {2, 1, 6, 9}, "tex3d", {4, 3, 8, 11})}, kCopyPass};
// A buffer range is written as a box one row high, with the byte offsets as left and right: 32
// bytes from 8 are {0, 8, 1, 40} and 32 bytes to 16 are {0, 16, 1, 48}. The source range must stay
// within the 48 bytes of kVertices. The set-up leaves `vbo` and `buf` on the two copy targets.
const Shape kCopyBufferSubData{kClear,
                               FORM(PFNGLCOPYBUFFERSUBDATAPROC, GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 8, 16, 32),
                               {CopyRecord("vbo", {0, 8, 1, 40}, "buf", {0, 16, 1, 48})}, kCopyPass};
// Source and destination have different origins, (1, 2) and (3, 4), so that swapped sides would
// show. The size 8 by 6 gives {2, 1, 8, 9} and {4, 3, 10, 11}.
const Shape kCopyImageSubData{kClear,
                              FORM(PFNGLCOPYIMAGESUBDATAPROC, e.tex[0], GL_TEXTURE_2D, 0, 1, 2, 0, e.tex[1],
                                   GL_TEXTURE_2D, 0, 3, 4, 0, 8, 6, 1),
                              {CopyRecord("tex0", {2, 1, 8, 9}, "tex1", {4, 3, 10, 11})}, kCopyPass};
// This call takes the destination first and the source second, so tex1 is written and tex0 read.
// One level from level 0 is copied, the full 64 by 64.
const Shape kCopyTextureLevels{kClear, FORM(PFNGLCOPYTEXTURELEVELSAPPLEPROC, e.tex[1], e.tex[0], 0, 1),
                               {CopyRecord("tex0", {0, 0, 64, 64}, "tex1", {0, 0, 64, 64})}, kCopyPass};
// GL gives blit boxes as corners x0, y0, x1, y1, so no sizes are added here: 8, 4, 40, 20 is just
// reordered to {4, 8, 20, 40}.
const Shape kBlit{kClear,
                  [](const Env& e) {
                    // Changes the read side alone. The surface stays the draw framebuffer, so the
                    // pass opened by the clear goes on and the copy is counted in it. The source
                    // is tex1, which the set-up attached to this framebuffer.
                    e.gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, e.fbo);
                    reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(e.form)(0, 0, 32, 16, 8, 4, 40, 20,
                                                                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
                  },
                  {CopyRecord("tex1", {0, 0, 16, 32}, "surface", {4, 8, 20, 40})}, kCopyPass};
// The expected format 32856 is GL_RGBA8, which the set-up gave to `msrb`, and the type 9728 is
// GL_NEAREST. The resolve counts as a copy in the pass.
const Shape kResolve{kClear,
                     [](const Env& e) {
                       // The call has no arguments: it resolves the read framebuffer into the draw
                       // framebuffer. Binding just the read side leaves the surface as the
                       // destination.
                       e.gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, e.msfbo);
                       reinterpret_cast<PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC>(e.form)();
                     },
                     {"Msaa Resolve{Destination Origin=0, Destination Resource=surface, Destination SubResource "
                      "Index=0, Resolve Format=32856, Resolve Type=9728, Source Origin=0, Source Resource=msrb, "
                      "Source SubResource Index=0}"},
                     kCopyPass};

// --- Reads: recorded, not counted.
GLubyte g_pixels[64 * 64 * 4];
// The pixel rows read from the surface because the set-up leaves framebuffer 0 bound.
const std::string kReadSurface = ReadRecord("surface", "EGLSurfacePbuffer");
const Shape kReadPixels{kClear, FORM(PFNGLREADPIXELSPROC, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, g_pixels),
                        {kReadSurface}, kClearPass};
// The whole array's size is passed as the limit. It must be at least the 4*4*4 = 64 bytes that the
// read needs, or GL raises an error and writes nothing.
const Shape kReadnPixels{kClear,
                         FORM(PFNGLREADNPIXELSPROC, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, sizeof g_pixels, g_pixels),
                         {kReadSurface}, kClearPass};
// Reads from whatever is bound to GL_TEXTURE_2D, which is tex0 after the set-up, and not from the
// framebuffer.
const Shape kGetTexSubImage{kClear,
                            FORM(PFNGLEXTGETTEXSUBIMAGEQCOMPROC, GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1, GL_RGBA,
                                 GL_UNSIGNED_BYTE, g_pixels),
                            {ReadRecord("tex0", "GLTexture")}, kClearPass};

// --- Updates: recorded with the call's name, not counted.
const GLubyte kBlock[16] = {};  // one 4x4 block of ETC2 RGBA8
// Makes the texture behind the driver's back, so that these steps leave no record of their own in
// front of the one the row expects. A 2D array is used because GLES does not accept ETC2 data for
// a 3D texture. As the set-up knows nothing of it, the records call it new1.
void NewArrayTexture(const Env&) {
  GLuint texture = 0;
  LUM_SYSTEM_GL(glGenTextures)(1, &texture);
  LUM_SYSTEM_GL(glBindTexture)(GL_TEXTURE_2D_ARRAY, texture);
}
// Also gives the texture one 4 by 4 layer, straight through the system, so that a sub-image call
// has a compressed image to update and its record remains the only one.
void NewCompressedTexture(const Env& e) {
  NewArrayTexture(e);
  LUM_SYSTEM_GL(glCompressedTexImage3D)(GL_TEXTURE_2D_ARRAY, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 1, 0,
                                         sizeof kBlock, kBlock);
}
const Shape kTexImage2D{kClear,
                        FORM(PFNGLTEXIMAGE2DPROC, GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             nullptr),
                        {UpdateRecord("glTexImage2D", "tex0")}, kClearPass};
// Just the size of g_pixels matters here, not what an earlier read may have left in it, since the
// record holds no pixel data.
const Shape kTexSubImage2D{kClear,
                           FORM(PFNGLTEXSUBIMAGE2DPROC, GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE,
                                g_pixels),
                           {UpdateRecord("glTexSubImage2D", "tex0")}, kClearPass};
// The OES 3D forms make the same calls; the update method names the form.
std::vector<std::string> Update(const char* call, const char* resource) { return {UpdateRecord(call, resource)}; }
const Shape kTexImage3D{kClear,
                        FORM(PFNGLTEXIMAGE3DPROC, GL_TEXTURE_3D, 0, GL_RGBA8, 8, 8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             nullptr),
                        Update("glTexImage3D", "tex3d"), kClearPass};
// Takes the opener and the call from kTexImage3D, so it has to stay below it: constants in a file
// are set up from top to bottom. The call works for either form because the lambda calls e.form,
// whichever function the row names.
const Shape kTexImage3DOES{kTexImage3D.opener, kTexImage3D.call, Update("glTexImage3DOES", "tex3d"), kClearPass};
const Shape kTexSubImage3D{kClear,
                           FORM(PFNGLTEXSUBIMAGE3DPROC, GL_TEXTURE_3D, 0, 0, 0, 0, 4, 4, 1, GL_RGBA,
                                GL_UNSIGNED_BYTE, g_pixels),
                           Update("glTexSubImage3D", "tex3d"), kClearPass};
const Shape kTexSubImage3DOES{kClear, kTexSubImage3D.call, Update("glTexSubImage3DOES", "tex3d"), kClearPass};
// A 4 by 4 image is one block of 16 bytes, which must equal the size passed, sizeof kBlock. It
// redefines tex0, which belongs to this row's context alone.
const Shape kCompressedTexImage2D{kClear,
                                  FORM(PFNGLCOMPRESSEDTEXIMAGE2DPROC, GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC,
                                       4, 4, 0, sizeof kBlock, kBlock),
                                  Update("glCompressedTexImage2D", "tex0"), kClearPass};
const Shape kCompressedTexSubImage2D{kClear,
                                     [](const Env& e) {
                                       // tex0 begins as plain RGBA8, and a compressed sub-image
                                       // must match the format of the image it updates. The image
                                       // is therefore redefined first, through the system so that
                                       // it writes no record.
                                       LUM_SYSTEM_GL(glCompressedTexImage2D)(GL_TEXTURE_2D, 0,
                                                                             GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0,
                                                                             sizeof kBlock, kBlock);
                                       reinterpret_cast<PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC>(e.form)(
                                           GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, sizeof kBlock,
                                           kBlock);
                                     },
                                     Update("glCompressedTexSubImage2D", "tex0"), kClearPass};
// The array texture has no image yet; the form under test defines it. Used for the core and the
// OES row, which differ just in the method their record names.
void CompressedImage3D(const Env& e) {
  NewArrayTexture(e);
  reinterpret_cast<PFNGLCOMPRESSEDTEXIMAGE3DPROC>(e.form)(GL_TEXTURE_2D_ARRAY, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4,
                                                          1, 0, sizeof kBlock, kBlock);
}
// The image must exist before part of it can be replaced, so this starts from the texture with
// storage. The update covers the one whole block, as block formats need.
void CompressedSubImage3D(const Env& e) {
  NewCompressedTexture(e);
  reinterpret_cast<PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC>(e.form)(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1,
                                                             GL_COMPRESSED_RGBA8_ETC2_EAC, sizeof kBlock, kBlock);
}
const Shape kCompressedTexImage3D{kClear, CompressedImage3D, Update("glCompressedTexImage3D", "new1"), kClearPass};
const Shape kCompressedTexImage3DOES{kClear, CompressedImage3D, Update("glCompressedTexImage3DOES", "new1"),
                                     kClearPass};
const Shape kCompressedTexSubImage3D{kClear, CompressedSubImage3D, Update("glCompressedTexSubImage3D", "new1"),
                                     kClearPass};
const Shape kCompressedTexSubImage3DOES{kClear, CompressedSubImage3D, Update("glCompressedTexSubImage3DOES", "new1"),
                                        kClearPass};
// Acts on `buf`, which the set-up leaves bound to this target. The null pointer allocates without
// data and is still recorded as an update.
const Shape kBufferData{kClear, FORM(PFNGLBUFFERDATAPROC, GL_COPY_WRITE_BUFFER, 64, nullptr, GL_STATIC_DRAW),
                        {UpdateRecord("glBufferData", "buf", "GLBufferObject")}, kClearPass};
const Shape kBufferSubData{kClear, FORM(PFNGLBUFFERSUBDATAPROC, GL_COPY_WRITE_BUFFER, 0, 8, g_pixels),
                           {UpdateRecord("glBufferSubData", "buf", "GLBufferObject")}, kClearPass};
const Shape kBufferStorage{kClear,
                           [](const Env& e) {
                             // A buffer of its own, made and bound through the system, so that it
                             // adds no record and appears as new1 in the one the form writes.
                             GLuint buffer = 0;
                             LUM_SYSTEM_GL(glGenBuffers)(1, &buffer);
                             LUM_SYSTEM_GL(glBindBuffer)(GL_COPY_WRITE_BUFFER, buffer);
                             reinterpret_cast<PFNGLBUFFERSTORAGEEXTPROC>(e.form)(GL_COPY_WRITE_BUFFER, 64, nullptr, 0);
                           },
                           {UpdateRecord("glBufferStorageEXT", "new1", "GLBufferObject")}, kClearPass};

// --- Attachments: after a draw on the framebuffer, its pass ends first.
const std::string kAttachPass = Pass("fbo", 0, 1, 0, 0, 3, 1, "FramebufferAttach");
// Builds the Shape of an attachment row. The trailing arguments are those after the attachment
// point and may use `e`. The opener leaves "fbo" bound with a draw in it, so the form replaces the
// colour attachment, tex1, of a framebuffer that has work pending; hence the expected end reason
// FramebufferAttach. `resource` must name the object that the arguments attach.
#define ATTACH(PFN, call, resource, ...)                                    \
  Shape {                                                                   \
    kDrawFbo, FORM(PFN, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, __VA_ARGS__), \
        {AttachRecord(call, "fbo", 1, resource)}, kAttachPass               \
  }
const Shape kFramebufferTexture2D =
    ATTACH(PFNGLFRAMEBUFFERTEXTURE2DPROC, "glFramebufferTexture2D", "tex0", GL_TEXTURE_2D, e.tex[0], 0);
const Shape kFramebufferTexture = ATTACH(PFNGLFRAMEBUFFERTEXTUREPROC, "glFramebufferTexture", "tex0", e.tex[0], 0);
// The EXT and OES forms have the core form's signature, so one PFN type serves them all. They need
// separate Shapes because the record holds the name of the call.
const Shape kFramebufferTextureEXT =
    ATTACH(PFNGLFRAMEBUFFERTEXTUREPROC, "glFramebufferTextureEXT", "tex0", e.tex[0], 0);
const Shape kFramebufferTextureOES =
    ATTACH(PFNGLFRAMEBUFFERTEXTUREPROC, "glFramebufferTextureOES", "tex0", e.tex[0], 0);
// Attaches layer 1 of tex3d, the second of its two. The record is expected to give the texture and
// not the layer.
const Shape kFramebufferTextureLayer =
    ATTACH(PFNGLFRAMEBUFFERTEXTURELAYERPROC, "glFramebufferTextureLayer", "tex3d", e.tex3d, 0, 1);
const Shape kFramebufferRenderbuffer =
    ATTACH(PFNGLFRAMEBUFFERRENDERBUFFERPROC, "glFramebufferRenderbuffer", "msrb", GL_RENDERBUFFER, e.msrb);
const Shape kFramebufferTexture3D =
    ATTACH(PFNGLFRAMEBUFFERTEXTURE3DOESPROC, "glFramebufferTexture3DOES", "tex3d", GL_TEXTURE_3D, e.tex3d, 0, 1);
// The 4 is the number of samples asked for. It is not in the attach record, and the pass shown is
// the one before the attachment, so it still has samples=1.
const Shape kFramebufferTexture2DMultisampleEXT =
    ATTACH(PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEEXTPROC, "glFramebufferTexture2DMultisampleEXT", "tex0",
           GL_TEXTURE_2D, e.tex[0], 0, 4);
const Shape kFramebufferTexture2DMultisampleIMG =
    ATTACH(PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEEXTPROC, "glFramebufferTexture2DMultisampleIMG", "tex0",
           GL_TEXTURE_2D, e.tex[0], 0, 4);
// The last two arguments are the x and y scale. The record has no field for them.
const Shape kFramebufferTexture2DDownsample =
    ATTACH(PFNGLFRAMEBUFFERTEXTURE2DDOWNSAMPLEIMGPROC, "glFramebufferTexture2DDownsampleIMG", "tex0", GL_TEXTURE_2D,
           e.tex[0], 0, 2, 2);
const Shape kFramebufferTextureLayerDownsample =
    ATTACH(PFNGLFRAMEBUFFERTEXTURELAYERDOWNSAMPLEIMGPROC, "glFramebufferTextureLayerDownsampleIMG", "tex3d", e.tex3d,
           0, 1, 2, 2);
const Shape kFramebufferTextureMultiview = ATTACH(PFNGLFRAMEBUFFERTEXTUREMULTIVIEWOVRPROC,
                                                  "glFramebufferTextureMultiviewOVR", "tex3d", e.tex3d, 0, 0, 2);
const Shape kFramebufferTextureMultisampleMultiview =
    ATTACH(PFNGLFRAMEBUFFERTEXTUREMULTISAMPLEMULTIVIEWOVRPROC, "glFramebufferTextureMultisampleMultiviewOVR", "tex3d",
           e.tex3d, 0, 4, 0, 2);

// --- Storage: no record; the size and samples a pass on the object shows.
// The object is made by the system straight and the form defines it; then
// it is attached to a framebuffer of its own (FBO name 3) and drawn into.
GLuint NewObject(GLenum target) {
  GLuint name = 0;
  // The object stays bound when this returns, and the forms that take a target depend on that. The
  // forms that take an object's name use the returned value instead.
  if (target == GL_RENDERBUFFER) {
    LUM_SYSTEM_GL(glGenRenderbuffers)(1, &name);
    LUM_SYSTEM_GL(glBindRenderbuffer)(GL_RENDERBUFFER, name);
  } else {
    LUM_SYSTEM_GL(glGenTextures)(1, &name);
    LUM_SYSTEM_GL(glBindTexture)(target, name);
  }
  return name;
}
// Makes the new object's size and samples visible, since a pass shows those of its framebuffer.
// The name is generated by the system, but the bind, the attachment and the draw go through the
// driver, so the last two are recorded. The bind is expected to write no Flush, because nothing
// has been drawn since the set-up's flush.
void DrawInto(GLenum target, GLuint name) {
  GLuint fbo = 0;
  LUM_SYSTEM_GL(glGenFramebuffers)(1, &fbo);
  GL(glBindFramebuffer)(GL_FRAMEBUFFER, fbo);
  if (target == GL_RENDERBUFFER) {
    GL(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name);
  } else if (target == GL_TEXTURE_2D || target == GL_TEXTURE_2D_MULTISAMPLE) {
    GL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, 0);
  } else {
    // The array targets cannot be attached with glFramebufferTexture2D, so layer 0 of level 0 is
    // attached.
    GL(glFramebufferTextureLayer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name, 0, 0);
  }
  GL(glDrawArrays)(GL_TRIANGLES, 0, 3);
}
// The two records DrawInto leaves behind. Its choice of call repeats DrawInto's branches, so
// change them together. The framebuffer is described first and becomes new1, its attachment new2.
std::vector<std::string> DrawnInto(GLenum target) {
  const char* call = target == GL_RENDERBUFFER ? "glFramebufferRenderbuffer"
                     : target == GL_TEXTURE_2D || target == GL_TEXTURE_2D_MULTISAMPLE ? "glFramebufferTexture2D"
                                                                                        : "glFramebufferTextureLayer";
  return {AttachRecord(call, "new1", 3, "new2"), DrawArraysRecord(0, 3, 1)};
}
// 48x32 differs from the surface and from all the set-up's objects, so the size can only have come
// from the form under test. The framebuffer is new1, the name it got in the attach record.
std::string StoragePass(unsigned samples) { return Pass("new1", 0, 1, 0, 0, 3, 1, "FlushComplete", "48x32", samples); }
// `target` says what to make and how to attach it, `samples` what the pass must show, and the rest
// are the form's own arguments. Those may use `object`, the new name, which is how the forms that
// take a name and not a bound target get it. The order matters: the storage must be defined before
// DrawInto attaches it.
#define STORAGE(target, samples, PFN, ...)            \
  Shape {                                             \
    kSelf,                                            \
        [](const Env& e) {                            \
          const GLuint object = NewObject(target);    \
          reinterpret_cast<PFN>(e.form)(__VA_ARGS__); \
          DrawInto(target, object);                   \
        },                                            \
        DrawnInto(target), StoragePass(samples)       \
  }
const Shape kTexStorage2D = STORAGE(GL_TEXTURE_2D, 1, PFNGLTEXSTORAGE2DPROC, GL_TEXTURE_2D, 1, GL_RGBA8, 48, 32);
// Two layers are allocated and the first is drawn into. The layer count shows nowhere in the
// expectation.
const Shape kTexStorage3D =
    STORAGE(GL_TEXTURE_2D_ARRAY, 1, PFNGLTEXSTORAGE3DPROC, GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 48, 32, 2);
const Shape kTexStorage2DMultisample = STORAGE(GL_TEXTURE_2D_MULTISAMPLE, 4, PFNGLTEXSTORAGE2DMULTISAMPLEPROC,
                                               GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 48, 32, GL_TRUE);
const Shape kTexStorage3DMultisample =
    STORAGE(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 4, PFNGLTEXSTORAGE3DMULTISAMPLEPROC, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 4,
            GL_RGBA8, 48, 32, 2, GL_TRUE);
// The null list means no extra attributes, so the storage is the same as glTexStorage2D's.
const Shape kTexStorageAttribs2D =
    STORAGE(GL_TEXTURE_2D, 1, PFNGLTEXSTORAGEATTRIBS2DEXTPROC, GL_TEXTURE_2D, 1, GL_RGBA8, 48, 32, nullptr);
const Shape kTexStorageAttribs3D = STORAGE(GL_TEXTURE_2D_ARRAY, 1, PFNGLTEXSTORAGEATTRIBS3DEXTPROC,
                                           GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 48, 32, 2, nullptr);
// Names the texture directly through `object`, the variable that STORAGE declares, and repeats its
// target as the second argument.
const Shape kTextureStorage2D =
    STORAGE(GL_TEXTURE_2D, 1, PFNGLTEXTURESTORAGE2DEXTPROC, object, GL_TEXTURE_2D, 1, GL_RGBA8, 48, 32);
const Shape kTextureStorage3D = STORAGE(GL_TEXTURE_2D_ARRAY, 1, PFNGLTEXTURESTORAGE3DEXTPROC, object,
                                        GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 48, 32, 2);
const Shape kRenderbufferStorage =
    STORAGE(GL_RENDERBUFFER, 1, PFNGLRENDERBUFFERSTORAGEPROC, GL_RENDERBUFFER, GL_RGBA8, 48, 32);
// The 4 occurs twice: first as what the pass must show, then as what the form is asked for.
const Shape kRenderbufferStorageMultisample = STORAGE(GL_RENDERBUFFER, 4, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC,
                                                      GL_RENDERBUFFER, 4, GL_RGBA8, 48, 32);
// Takes two counts, samples and storage samples. Both are 4, so the expectation does not say which
// one the pass shows.
const Shape kRenderbufferStorageAdvanced = STORAGE(GL_RENDERBUFFER, 4, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEADVANCEDAMDPROC,
                                                   GL_RENDERBUFFER, 4, 4, GL_RGBA8, 48, 32);
// Unlike the row above, this is given the renderbuffer's name and not a target.
const Shape kNamedRenderbufferStorageAdvanced = STORAGE(
    GL_RENDERBUFFER, 4, PFNGLNAMEDRENDERBUFFERSTORAGEMULTISAMPLEADVANCEDAMDPROC, object, 4, 4, GL_RGBA8, 48, 32);

// --- Framebuffer binds, the viewport and flushes.
const Shape kBindFramebuffer{kDraw, FORM(PFNGLBINDFRAMEBUFFERPROC, GL_FRAMEBUFFER, e.fbo),
                             {"Flush{Flush Reason=FboChanged}"}, Pass("null", 0, 1, 0, 0, 3, 1, "FboSwitch")};
// Deleting the framebuffer that is bound puts the binding back to 0. The row therefore expects the
// same flush and the same end reason as an explicit switch, but for a pass on "fbo".
const Shape kDeleteFramebuffers{kDrawFbo, FORM(PFNGLDELETEFRAMEBUFFERSPROC, 1, &e.fbo),
                                {"Flush{Flush Reason=FboChanged}"}, Pass("fbo", 0, 1, 0, 0, 3, 1, "FboSwitch")};
// Expects no record, and a pass that keeps its 64x64 although the viewport shrinks to 32 by 32:
// the size is the surface's, not the viewport's.
const Shape kViewport{kDraw, FORM(PFNGLVIEWPORTPROC, 0, 0, 32, 32), {}, DrawPass(3, 1)};
// The form's own Flush record is kept as the row's, and the flush the test adds afterwards is the
// one that is cut off. The pass ends once, so one pass is expected despite two flushes.
const Shape kFlush{kDraw, FORM(PFNGLFLUSHPROC), {"Flush{Flush Reason=API}"}, DrawPass(3, 1)};
const Shape kFinish{kDraw, FORM(PFNGLFINISHPROC), {"Flush{Flush Reason=GlFinish}"}, DrawPass(3, 1)};

const char kNoMemory[] = "needs memory imported from another API, which nothing here exports";
const char kNo1D[] = "GLES has no 1D texture to attach and draw into";
const char kNoFeedback[] = "needs a transform feedback object that has captured vertices";

// Rows share a Shape where the record does not name the call, as the draws and copies do, and have
// one each where it does. A function name may appear once. When a function is added to the
// driver's list, it needs a row here even if it can only be skipped with a reason.
const Row kRows[] = {
    {"glDrawArrays", nullptr, &kDrawArrays},
    {"glDrawArraysInstanced", nullptr, &kDrawArraysInstanced},
    {"glDrawArraysInstancedEXT", "GL_EXT_draw_instanced", &kDrawArraysInstanced},
    {"glDrawArraysInstancedANGLE", "GL_ANGLE_instanced_arrays", &kDrawArraysInstanced},
    {"glDrawArraysInstancedNV", "GL_NV_draw_instanced", &kDrawArraysInstanced},
    {"glDrawArraysInstancedBaseInstanceEXT", "GL_EXT_base_instance", &kDrawArraysBaseInstance},
    {"glDrawElements", nullptr, &kDrawElements},
    {"glDrawElementsInstanced", nullptr, &kDrawElementsInstanced},
    {"glDrawElementsInstancedEXT", "GL_EXT_draw_instanced", &kDrawElementsInstanced},
    {"glDrawElementsInstancedANGLE", "GL_ANGLE_instanced_arrays", &kDrawElementsInstanced},
    {"glDrawElementsInstancedNV", "GL_NV_draw_instanced", &kDrawElementsInstanced},
    {"glDrawElementsInstancedBaseInstanceEXT", "GL_EXT_base_instance", &kDrawElementsBaseInstance},
    {"glDrawElementsInstancedBaseVertexBaseInstanceEXT", "GL_EXT_base_instance",
     &kDrawElementsBaseVertexBaseInstance},
    {"glDrawRangeElements", nullptr, &kDrawRangeElements},
    {"glDrawElementsBaseVertex", nullptr, &kDrawElementsBaseVertex},
    {"glDrawElementsBaseVertexOES", "GL_OES_draw_elements_base_vertex", &kDrawElementsBaseVertex},
    {"glDrawElementsBaseVertexEXT", "GL_EXT_draw_elements_base_vertex", &kDrawElementsBaseVertex},
    {"glDrawRangeElementsBaseVertex", nullptr, &kDrawRangeElementsBaseVertex},
    {"glDrawRangeElementsBaseVertexOES", "GL_OES_draw_elements_base_vertex", &kDrawRangeElementsBaseVertex},
    {"glDrawRangeElementsBaseVertexEXT", "GL_EXT_draw_elements_base_vertex", &kDrawRangeElementsBaseVertex},
    {"glDrawElementsInstancedBaseVertex", nullptr, &kDrawElementsInstancedBaseVertex},
    {"glDrawElementsInstancedBaseVertexOES", "GL_OES_draw_elements_base_vertex", &kDrawElementsInstancedBaseVertex},
    {"glDrawElementsInstancedBaseVertexEXT", "GL_EXT_draw_elements_base_vertex", &kDrawElementsInstancedBaseVertex},
    {"glDrawArraysIndirect", nullptr, &kDrawArraysIndirect},
    {"glDrawElementsIndirect", nullptr, &kDrawElementsIndirect},
    {"glMultiDrawArraysIndirectEXT", "GL_EXT_multi_draw_indirect", &kMultiDrawArraysIndirect},
    {"glMultiDrawElementsIndirectEXT", "GL_EXT_multi_draw_indirect", &kMultiDrawElementsIndirect},
    {"glMultiDrawArraysEXT", "GL_EXT_multi_draw_arrays", &kMultiDrawArrays},
    {"glMultiDrawElementsEXT", "GL_EXT_multi_draw_arrays", &kMultiDrawElements},
    {"glMultiDrawElementsBaseVertexEXT", "GL_EXT_draw_elements_base_vertex", &kMultiDrawElementsBaseVertex},
    {"glDrawTransformFeedbackEXT", "GL_EXT_draw_transform_feedback", nullptr, kNoFeedback},
    {"glDrawTransformFeedbackInstancedEXT", "GL_EXT_draw_transform_feedback", nullptr, kNoFeedback},
    {"glDispatchCompute", nullptr, &kDispatch},
    {"glDispatchComputeIndirect", nullptr, &kDispatchIndirect},
    {"glClear", nullptr, &kClearMask},
    {"glClearBufferfv", nullptr, &kClearScissored},
    {"glClearBufferiv", nullptr, &kClearStencil},
    {"glClearBufferuiv", nullptr, &kClearColourBits},
    {"glClearBufferfi", nullptr, &kClearDepthStencil},
    {"glClearTexImageEXT", "GL_EXT_clear_texture", &kClearTexImage},
    {"glClearTexSubImageEXT", "GL_EXT_clear_texture", &kClearTexSubImage},
    {"glCopyTexImage2D", nullptr, &kCopyTexImage2D},
    {"glCopyTexSubImage2D", nullptr, &kCopyTexSubImage2D},
    {"glCopyTexSubImage3D", nullptr, &kCopyTexSubImage3D},
    {"glCopyTexSubImage3DOES", "GL_OES_texture_3D", &kCopyTexSubImage3D},
    {"glCopyBufferSubData", nullptr, &kCopyBufferSubData},
    {"glCopyBufferSubDataNV", "GL_NV_copy_buffer", &kCopyBufferSubData},
    {"glCopyImageSubData", nullptr, &kCopyImageSubData},
    {"glCopyImageSubDataEXT", "GL_EXT_copy_image", &kCopyImageSubData},
    {"glCopyImageSubDataOES", "GL_OES_copy_image", &kCopyImageSubData},
    {"glCopyTextureLevelsAPPLE", "GL_APPLE_copy_texture_levels", &kCopyTextureLevels},
    {"glBlitFramebuffer", nullptr, &kBlit},
    {"glBlitFramebufferANGLE", "GL_ANGLE_framebuffer_blit", &kBlit},
    {"glBlitFramebufferNV", "GL_NV_framebuffer_blit", &kBlit},
    {"glResolveMultisampleFramebufferAPPLE", "GL_APPLE_framebuffer_multisample", &kResolve},
    {"glReadPixels", nullptr, &kReadPixels},
    {"glReadnPixels", nullptr, &kReadnPixels},
    {"glReadnPixelsEXT", "GL_EXT_robustness", &kReadnPixels},
    {"glReadnPixelsKHR", "GL_KHR_robustness", &kReadnPixels},
    {"glExtGetTexSubImageQCOM", "GL_QCOM_extended_get", &kGetTexSubImage},
    {"glTexImage2D", nullptr, &kTexImage2D},
    {"glTexSubImage2D", nullptr, &kTexSubImage2D},
    {"glTexImage3D", nullptr, &kTexImage3D},
    {"glTexImage3DOES", "GL_OES_texture_3D", &kTexImage3DOES},
    {"glTexSubImage3D", nullptr, &kTexSubImage3D},
    {"glTexSubImage3DOES", "GL_OES_texture_3D", &kTexSubImage3DOES},
    {"glCompressedTexImage2D", nullptr, &kCompressedTexImage2D},
    {"glCompressedTexSubImage2D", nullptr, &kCompressedTexSubImage2D},
    {"glCompressedTexImage3D", nullptr, &kCompressedTexImage3D},
    {"glCompressedTexImage3DOES", "GL_OES_texture_3D", &kCompressedTexImage3DOES},
    {"glCompressedTexSubImage3D", nullptr, &kCompressedTexSubImage3D},
    {"glCompressedTexSubImage3DOES", "GL_OES_texture_3D", &kCompressedTexSubImage3DOES},
    {"glBufferData", nullptr, &kBufferData},
    {"glBufferSubData", nullptr, &kBufferSubData},
    {"glBufferStorageEXT", "GL_EXT_buffer_storage", &kBufferStorage},
    {"glFramebufferTexture2D", nullptr, &kFramebufferTexture2D},
    {"glFramebufferTexture", nullptr, &kFramebufferTexture},
    {"glFramebufferTextureEXT", "GL_EXT_geometry_shader", &kFramebufferTextureEXT},
    {"glFramebufferTextureOES", "GL_OES_geometry_shader", &kFramebufferTextureOES},
    {"glFramebufferTextureLayer", nullptr, &kFramebufferTextureLayer},
    {"glFramebufferRenderbuffer", nullptr, &kFramebufferRenderbuffer},
    {"glFramebufferTexture3DOES", "GL_OES_texture_3D", &kFramebufferTexture3D},
    {"glFramebufferTexture2DMultisampleEXT", "GL_EXT_multisampled_render_to_texture",
     &kFramebufferTexture2DMultisampleEXT},
    {"glFramebufferTexture2DMultisampleIMG", "GL_IMG_multisampled_render_to_texture",
     &kFramebufferTexture2DMultisampleIMG},
    {"glFramebufferTexture2DDownsampleIMG", "GL_IMG_framebuffer_downsample", &kFramebufferTexture2DDownsample},
    {"glFramebufferTextureLayerDownsampleIMG", "GL_IMG_framebuffer_downsample", &kFramebufferTextureLayerDownsample},
    {"glFramebufferTextureMultiviewOVR", "GL_OVR_multiview", &kFramebufferTextureMultiview},
    {"glFramebufferTextureMultisampleMultiviewOVR", "GL_OVR_multiview_multisampled_render_to_texture",
     &kFramebufferTextureMultisampleMultiview},
    {"glTexStorage2D", nullptr, &kTexStorage2D},
    {"glTexStorage3D", nullptr, &kTexStorage3D},
    {"glTexStorage2DMultisample", nullptr, &kTexStorage2DMultisample},
    {"glTexStorage3DMultisample", nullptr, &kTexStorage3DMultisample},
    {"glTexStorage3DMultisampleOES", "GL_OES_texture_storage_multisample_2d_array", &kTexStorage3DMultisample},
    {"glTexStorage1DEXT", "GL_EXT_texture_storage", nullptr, kNo1D},
    {"glTexStorage2DEXT", "GL_EXT_texture_storage", &kTexStorage2D},
    {"glTexStorage3DEXT", "GL_EXT_texture_storage", &kTexStorage3D},
    {"glTexStorageAttribs2DEXT", "GL_EXT_texture_storage_compression", &kTexStorageAttribs2D},
    {"glTexStorageAttribs3DEXT", "GL_EXT_texture_storage_compression", &kTexStorageAttribs3D},
    {"glTexStorageMem2DEXT", "GL_EXT_memory_object", nullptr, kNoMemory},
    {"glTexStorageMem2DMultisampleEXT", "GL_EXT_memory_object", nullptr, kNoMemory},
    {"glTexStorageMem3DEXT", "GL_EXT_memory_object", nullptr, kNoMemory},
    {"glTexStorageMem3DMultisampleEXT", "GL_EXT_memory_object", nullptr, kNoMemory},
    {"glTextureStorage1DEXT", "GL_EXT_texture_storage", nullptr, kNo1D},
    {"glTextureStorage2DEXT", "GL_EXT_texture_storage", &kTextureStorage2D},
    {"glTextureStorage3DEXT", "GL_EXT_texture_storage", &kTextureStorage3D},
    {"glTextureStorageMem2DEXT", "GL_EXT_memory_object", nullptr, kNoMemory},
    {"glTextureStorageMem2DMultisampleEXT", "GL_EXT_memory_object", nullptr, kNoMemory},
    {"glTextureStorageMem3DEXT", "GL_EXT_memory_object", nullptr, kNoMemory},
    {"glTextureStorageMem3DMultisampleEXT", "GL_EXT_memory_object", nullptr, kNoMemory},
    {"glRenderbufferStorage", nullptr, &kRenderbufferStorage},
    {"glRenderbufferStorageMultisample", nullptr, &kRenderbufferStorageMultisample},
    {"glRenderbufferStorageMultisampleANGLE", "GL_ANGLE_framebuffer_multisample", &kRenderbufferStorageMultisample},
    {"glRenderbufferStorageMultisampleAPPLE", "GL_APPLE_framebuffer_multisample", &kRenderbufferStorageMultisample},
    {"glRenderbufferStorageMultisampleEXT", "GL_EXT_multisampled_render_to_texture",
     &kRenderbufferStorageMultisample},
    {"glRenderbufferStorageMultisampleIMG", "GL_IMG_multisampled_render_to_texture",
     &kRenderbufferStorageMultisample},
    {"glRenderbufferStorageMultisampleNV", "GL_NV_framebuffer_multisample", &kRenderbufferStorageMultisample},
    {"glRenderbufferStorageMultisampleAdvancedAMD", "GL_AMD_framebuffer_multisample_advanced",
     &kRenderbufferStorageAdvanced},
    {"glNamedRenderbufferStorageMultisampleAdvancedAMD", "GL_AMD_framebuffer_multisample_advanced",
     &kNamedRenderbufferStorageAdvanced},
    {"glBindFramebuffer", nullptr, &kBindFramebuffer},
    {"glDeleteFramebuffers", nullptr, &kDeleteFramebuffers},
    {"glViewport", nullptr, &kViewport},
    {"glFlush", nullptr, &kFlush},
    {"glFinish", nullptr, &kFinish},
};

// --- The test ----------------------------------------------------------------------

class RecordedForms : public HostGles, public ::testing::WithParamInterface<Row> {};

// Needs a current context. Each name is compared whole, because a search for a part would take a
// longer extension name for the one asked about, as GL_OVR_multiview is the start of
// GL_OVR_multiview_multisampled_render_to_texture.
bool Offers(const char* extension) {
  GLint count = 0;
  GL(glGetIntegerv)(GL_NUM_EXTENSIONS, &count);
  auto getStringi = GL(glGetStringi);
  for (GLint i = 0; i < count; ++i) {
    if (strcmp(reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, i)), extension) == 0) return true;
  }
  return false;
}

// Two triangles of 2D points, six vertices in 48 bytes. The multi-draws use all six, and a base
// vertex of 1 needs at least four.
const GLfloat kVertices[] = {-0.9f, -0.9f, 0.9f, -0.9f, 0.0f, 0.9f, -0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
// Each index names the vertex of the same number, so element draws and array draws cover the same
// triangles.
const GLushort kIndices[] = {0, 1, 2, 3, 4, 5};
// Indirect draws at offset 0: arrays (count, instances, first, base
// instance), then elements at 16 (count, instances, first, base vertex,
// base instance).
const GLuint kIndirect[] = {3, 2, 0, 0, 3, 2, 0, 0, 0};

// The set-up, through the driver; its records name the objects.
void MakeObjects(Env& e, const Gl& gl) {
  GLuint program = Program(gl);
  gl.glUseProgram(program);
  GL(glGenVertexArrays)(1, &e.vao);
  GL(glBindVertexArray)(e.vao);
  GLuint buffers[4];
  gl.glGenBuffers(4, buffers);
  // The order in which data is uploaded below, not the order of these names, decides how
  // NameObjects labels the buffers.
  e.vbo = buffers[0], e.ibo = buffers[1], e.indirect = buffers[2], e.buf = buffers[3];
  gl.glGenTextures(2, e.tex);
  GL(glGenTextures)(1, &e.tex3d);
  // Uploads tex0, then tex1. NameObjects counts the update records, so the order tex0, tex1,
  // tex3d, vbo, ibo, indirect, buf must be the same in both places.
  for (GLuint texture : e.tex) {
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);  // complete, for glCopyImageSubData
  }
  // The loop leaves tex1 bound, and the rows that work on GL_TEXTURE_2D expect tex0.
  gl.glBindTexture(GL_TEXTURE_2D, e.tex[0]);
  gl.glBindTexture(GL_TEXTURE_3D, e.tex3d);
  // Two layers deep, so that the rows can use z offset or layer 1. It stays bound for the 3D
  // forms.
  GL(glTexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 16, 16, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glBindBuffer(GL_ARRAY_BUFFER, e.vbo);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  // Takes its data from the buffer bound to GL_ARRAY_BUFFER at this moment, so `vbo` must be bound
  // first: two floats per vertex, tightly packed.
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl.glEnableVertexAttribArray(0);
  // This binding is kept in the vertex array object, so `vao` has to be bound by now.
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.ibo);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
  // Stays bound for the indirect draws, which take a byte offset into it in place of a pointer.
  gl.glBindBuffer(GL_DRAW_INDIRECT_BUFFER, e.indirect);
  gl.glBufferData(GL_DRAW_INDIRECT_BUFFER, sizeof kIndirect, kIndirect, GL_STATIC_DRAW);
  gl.glBindBuffer(GL_COPY_WRITE_BUFFER, e.buf);
  gl.glBufferData(GL_COPY_WRITE_BUFFER, 256, nullptr, GL_STATIC_DRAW);
  // The copy targets are left on vbo and buf for the buffer rows. This bind uploads nothing, so it
  // does not disturb the order of the updates.
  gl.glBindBuffer(GL_COPY_READ_BUFFER, e.vbo);
  GLuint fbos[2];
  // These are the first framebuffer names the context gives out. The rows expect "fbo" to have the
  // number 1 and DrawInto's framebuffer, generated after both, the number 3.
  gl.glGenFramebuffers(2, fbos);
  e.fbo = fbos[0], e.msfbo = fbos[1];
  gl.glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
  // Must come before the other attachment: NameObjects takes the first attach record for "fbo" and
  // the next for "msfbo".
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, e.tex[1], 0);
  GL(glGenRenderbuffers)(1, &e.msrb);
  GL(glBindRenderbuffer)(GL_RENDERBUFFER, e.msrb);
  // Four samples and the surface's size, since the resolve takes no box and needs both sides to
  // match in size.
  GL(glRenderbufferStorageMultisample)(GL_RENDERBUFFER, 4, GL_RGBA8, kSize, kSize);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, e.msfbo);
  GL(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, e.msrb);
  // Rows that do not bind a framebuffer themselves work on the surface, so it has to be current
  // again at the end.
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glViewport(0, 0, kSize, kSize);
  // Two separate clears, colour first, because NameObjects tells the two resources apart by their
  // order; a single clear of both would write one record with one resource.
  gl.glClear(GL_COLOR_BUFFER_BIT);  // names the surface's colour
  gl.glClear(GL_DEPTH_BUFFER_BIT);  // and its depth and stencil
  // Marks the end of the set-up in the log. The test takes the first Flush record for this one, so
  // nothing above may cause an earlier flush.
  gl.glFlush();
}

// The set-up's records in the order SetUp writes them, and the names of
// the objects they carry.
void NameObjects(const std::vector<nlohmann::json>& records, size_t end, Names& names) {
  // The order of MakeObjects' uploads. An upload added, removed or moved there needs the same
  // change here, or later objects get each other's names.
  const char* const updates[] = {"tex0", "tex1", "tex3d", "vbo", "ibo", "indirect", "buf"};
  size_t update = 0, attach = 0, clear = 0;
  for (size_t i = 0; i < end; ++i) {
    const std::string kind = records[i]["kind"];
    const nlohmann::json& f = records[i]["fields"];
    // The size check keeps further updates from running past the list; they are left unnamed.
    if (kind == "UpdateSubresource" && update < std::size(updates)) {
      names.known[Names::Key(f["Resource"])] = updates[update++];
    } else if (kind == "FboAttach") {
      // Each of the set-up's framebuffers has one attachment, so the first nested record is the
      // one that matters.
      const nlohmann::json& a = f["FboAttachment"][0]["fields"];
      names.known[Names::Key(a["FBO"])] = attach == 0 ? "fbo" : "msfbo";
      // The second attachment is where the renderbuffer's pointer is first seen, as defining its
      // storage writes no record. The first one's resource is tex1, already named by its upload.
      if (attach++ == 1) names.known[Names::Key(a["Resource"])] = "msrb";
    } else if (kind == "Clear") {
      names.known[Names::Key(f["Resource"])] = clear++ == 0 ? "surface" : "surfaceDepth";
    }
  }
}

// Runs one row in a context of its own: set-up, opener, the form, a flush. It then reads the log
// back and compares what lies between the set-up's flush and the last one, the call records and
// the pass separately.
TEST_P(RecordedForms, WritesItsRecordAndCountsInThePass) {
  const Row& row = GetParam();
  if (row.skip != nullptr) GTEST_SKIP() << row.skip;
  Context context;
  ASSERT_TRUE(context.Begin());
  // Asked after Begin because the list of extensions can only be read with a current context. The
  // context is ended by hand, since GTEST_SKIP returns at once.
  if (row.extension != nullptr && !Offers(row.extension)) {
    context.End();
    GTEST_SKIP() << row.extension << " is not offered by this host's GLES";
  }
  Env e;
  e.gl = &through_;
  e.form = row.extension != nullptr ? reinterpret_cast<void*>(eglGetProcAddress(row.name)) : dlsym(driver_, row.name);
  ASSERT_NE(e.form, nullptr);
  MakeObjects(e, through_);
  // Reading the error here also clears it, so an error found after the form belongs to the opener
  // or the form and not to the set-up.
  ASSERT_EQ(through_.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const Shape& shape = *row.shape;
  // Each opener may write one record besides those of the pass, because the loop below drops
  // exactly one. Binding "fbo" is no exception: nothing has been drawn since the set-up's flush,
  // so no FboChanged record is expected from it. kSelf does nothing here, as the form itself opens
  // the pass.
  if (shape.opener == kClear) through_.glClear(GL_COLOR_BUFFER_BIT);
  if (shape.opener == kDrawFbo) through_.glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
  if (shape.opener == kDraw || shape.opener == kDrawFbo) Draw(e);
  shape.call(e);
  EXPECT_EQ(through_.glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the form as the row calls it";
  // Ends the pass, if the form has not done so already, and writes the Flush record that closes
  // the row's part of the log.
  through_.glFlush();
  context.End();

  const std::vector<std::string> logs = BinaryLogs();
  // The context is expected to have left one log; with more there would be no telling which holds
  // the row's records.
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<nlohmann::json> records = DecodedRecords(std::string(kLogDir) + "/" + logs[0]);
  // The set-up ends with its flush; the row's records follow, to the row's flush.
  size_t start = 0;
  while (start < records.size() && records[start]["kind"] != "Flush") ++start;
  ASSERT_LT(start, records.size());
  Names names;
  // Only the records before the set-up's flush are used, so objects the row makes itself stay
  // unknown and get the names new1, new2.
  NameObjects(records, start, names);
  std::vector<std::string> written;
  std::vector<nlohmann::json> pass;
  // True while the opener's own record is still to be dropped. For kSelf there is none, and the
  // first record already counts.
  bool opener = shape.opener != kSelf;
  // Becomes the position just after the last Flush, so that anything written later, while the
  // context ends, is left out.
  size_t last = records.size();
  while (last > start && records[last - 1]["kind"] != "Flush") --last;
  // Leaves out both flushes. With the set-up's at 20 and the last at 25, `last` is 26 and the loop
  // takes 21 to 24. A Flush caused by the form lies in between and is kept as one of its records.
  for (size_t i = start + 1; i + 1 < last; ++i) {
    const std::string kind = records[i]["kind"];
    if (kPassKinds.count(kind) != 0) {
      // Set aside before the opener check, so a pass record in front of the opener's clear or draw
      // is not dropped in its place.
      pass.push_back(records[i]);
      continue;
    }
    // These two kinds are no part of what a row expects. They are passed over before the opener
    // check too, so they cannot be taken for the opener's record.
    if (kind == "KHRDebug" || kind == "DriverFlow") continue;
    if (opener) {
      opener = false;  // the opener's own clear or draw
      continue;
    }
    // Describing in log order gives the new objects their numbers, which the pass description
    // below then uses again.
    written.push_back(Describe(records[i], names));
  }
  EXPECT_EQ(written, shape.records);
  // Has to follow the loop: a framebuffer made by the row has its name from the attach record by
  // then, and the pass must show the same one.
  EXPECT_EQ(DescribePass(pass, names), shape.pass);
}

// GoogleTest finds this by the type's namespace and uses it in its messages; without it a Row
// would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Makes the test's name from the function's. Such names must be unique and hold only letters,
// digits and underscores, which GL function names do as long as no function has two rows.
std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryRecordedFunction, RecordedForms, ::testing::ValuesIn(kRows), RowName);

// The table against the driver's build: every function the generator lists
// as recorded has its row, and each row is a function the driver records.
TEST(RecordedFormsTable, HasARowForEveryRecordedFunction) {
  // The path comes from the build as a macro, and is shown if the file cannot be opened.
  std::ifstream list(LUM_RECORDED_GLES_LIST);
  ASSERT_TRUE(list.is_open()) << LUM_RECORDED_GLES_LIST;
  std::set<std::string> recorded, rows;
  // Each entry is two words, the function's name and a family. The family is read to move past it
  // and is not used.
  std::string name, family;
  while (list >> name >> family) recorded.insert(name);
  // With an empty list the search for missing rows would have nothing to check and would pass
  // without testing anything.
  EXPECT_GT(recorded.size(), 0u);
  // insert reports false for a name already in the set, which catches a function with two rows.
  // The same pass fills `rows` for the checks below, skipped rows included.
  for (const Row& row : kRows) EXPECT_TRUE(rows.insert(row.name).second) << "two rows for " << row.name;
  // Both directions are checked: the first loop finds a recorded function without a row, the
  // second a row for a function that is misspelled or no longer recorded. EXPECT is used so that
  // one run lists them all.
  for (const std::string& function : recorded) EXPECT_EQ(rows.count(function), 1u) << "no row for " << function;
  for (const std::string& function : rows) EXPECT_EQ(recorded.count(function), 1u) << function << " is not recorded";
}

}  // namespace
}  // namespace lum_host_test
