// `lum-binlog frame` on the log of real frames: each pass's framebuffer,
// mode, reason, bins, masks, end and flush, and the resolve between passes,
// as the README's rules give them (host-driver/README.md, "Render passes
// and binning"), in text and JSON.
#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/gles_client.h"
#include "tests/lum-binlog/tool_support.h"

namespace lum_host_test {
namespace {

using lum_test::ToolRun;
using ::testing::HasSubstr;

// The tool run in the device root (the current directory).
ToolRun RunBinlog(const std::vector<std::string>& args) { return lum_test::RunTool(".", args); }

using FrameView = HostGles;

// Frame 0: a 1024x1024 RGBA8 object, cleared whole, five draws; then the
// 300x200 pbuffer (RGBA8 and a 24-bit depth with 8-bit stencil, 4 bytes a
// pixel each) with one draw; a swap. Frame 1: a 256x256 object of 4
// samples of RGBA8, cleared whole, one draw; resolved by a blit into the
// first object; a swap.
//
// By the rules, in the default 1 MiB: the object's 1024x1024x4 (4 MiB)
// halves to 512x1024 (2 MiB), then 512x512 (1 MiB, fits): 2x2 bins, a
// group per row, binned ("Heuristics": 5 draws, at least 4); nothing loads
// (cleared whole before the first draw), the colour stores; it ends at the
// bind of the pbuffer ("FboSwitch", then the flush "FboChanged"). The
// pbuffer pass: one draw, "Direct", "Low Vert or Bin Count", one bin of
// the whole 300x200; both surfaces load (nothing cleared), only the colour
// stores (the EGL surface's depth-stencil is not); one bin takes
// 300x200x8 bytes; the swap ends it ("FlushComplete", flush "Swap"). The
// multisampled pass: 256x256x4x4 = 1 MiB fits in one bin, one draw:
// direct. The blit comes with no pass open, after that pass; the swap then
// ends no pass.
TEST_F(FrameView, PrintsThePassesOfAFrameAsTheRulesDecideThem) {
  Context context;
  ASSERT_TRUE(context.Begin(kConfigAttribs, 300, 200));
  const Gl& gl = through_;
  GLuint program = Program(gl);
  gl.glUseProgram(program);
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gl.glEnableVertexAttribArray(0);
  GLuint texture, renderbuffer, fbo[2];
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glGenRenderbuffers(1, &renderbuffer);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 256, 256);
  gl.glGenFramebuffers(2, fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo[1]);
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo[0]);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  gl.glViewport(0, 0, 1024, 1024);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  for (int i = 0; i < 5; ++i) gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glViewport(0, 0, 300, 200);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  eglSwapBuffers(context.display, context.surface);

  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo[1]);
  gl.glViewport(0, 0, 256, 256);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[0]);
  gl.glBlitFramebuffer(0, 0, 256, 256, 0, 0, 256, 256, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  eglSwapBuffers(context.display, context.surface);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl.glDeleteFramebuffers(2, fbo);
  gl.glDeleteRenderbuffers(1, &renderbuffer);
  gl.glDeleteTextures(1, &texture);
  gl.glDeleteProgram(program);
  context.End();

  const std::vector<std::string> logs = BinaryLogs();
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = "data/misc/gpu/" + logs[0];

  const ToolRun json0 = RunBinlog({"frame", "--json", "0", log});
  ASSERT_EQ(json0.status, 0) << json0.err;
  const nlohmann::json zero = nlohmann::json::parse(json0.out);
  EXPECT_EQ(zero["frame"], 0);
  EXPECT_EQ(zero["gmemBytes"], 1 << 20);
  ASSERT_EQ(zero["passes"].size(), 2u);
  const nlohmann::json& binned = zero["passes"][0];
  EXPECT_EQ(binned["framebuffer"]["window"], false);
  EXPECT_EQ(binned["framebuffer"]["name"], fbo[0]);
  EXPECT_EQ(binned["attachments"].size(), 1u);
  EXPECT_EQ(binned["attachments"][0]["type"], "color");
  EXPECT_EQ(binned["attachments"][0]["bpp"], 4);
  const auto pass = [](const nlohmann::json& p) {
    return std::to_string(p["width"].get<int>()) + "x" + std::to_string(p["height"].get<int>()) + " samples " +
           std::to_string(p["samples"].get<int>()) + " draws " + std::to_string(p["draws"].get<int>()) + " clears " +
           std::to_string(p["clears"].get<int>()) + " " + p["mode"].get<std::string>() + "/" +
           p["reason"].get<std::string>() + " bins " + std::to_string(p["binWidth"].get<int>()) + "x" +
           std::to_string(p["binHeight"].get<int>()) + " grid " + std::to_string(p["binsX"].get<int>()) + "x" +
           std::to_string(p["binsY"].get<int>()) + " groups " + std::to_string(p["groups"].get<int>()) + " load " +
           std::to_string(p["loadMask"].get<int>()) + " store " + std::to_string(p["storeMask"].get<int>()) +
           " binBytes " + std::to_string(p["binBytes"].get<long long>()) + " end " + p["end"].get<std::string>() +
           " flush " + p["flush"].get<std::string>();
  };
  EXPECT_EQ(pass(binned),
            "1024x1024 samples 1 draws 5 clears 1 Binning/Heuristics bins 512x512 grid 2x2 groups 2 load 0 store 1 "
            "binBytes 1048576 end FboSwitch flush FboChanged");
  ASSERT_EQ(binned["bins"].size(), 4u);
  EXPECT_EQ(binned["bins"][3], nlohmann::json::parse(
                                   R"({"group":1,"x":1,"y":1,"scissor":[512,512,1024,1024],"load":0,"store":1})"));
  const nlohmann::json& window = zero["passes"][1];
  EXPECT_EQ(window["framebuffer"]["window"], true);
  EXPECT_EQ(window["attachments"].size(), 2u);
  EXPECT_EQ(pass(window),
            "300x200 samples 1 draws 1 clears 0 Direct/Low Vert or Bin Count bins 300x200 grid 1x1 groups 1 load 3 "
            "store 1 binBytes 480000 end FlushComplete flush Swap");
  EXPECT_EQ(window["bins"][0]["scissor"], nlohmann::json({0, 0, 200, 300}));
  EXPECT_TRUE(zero["events"].empty());

  const ToolRun json1 = RunBinlog({"frame", "--json", "1", log});
  ASSERT_EQ(json1.status, 0) << json1.err;
  const nlohmann::json one = nlohmann::json::parse(json1.out);
  ASSERT_EQ(one["passes"].size(), 1u);
  EXPECT_EQ(one["passes"][0]["framebuffer"]["name"], fbo[1]);
  EXPECT_EQ(pass(one["passes"][0]),
            "256x256 samples 4 draws 1 clears 1 Direct/Low Vert or Bin Count bins 256x256 grid 1x1 groups 1 load 0 "
            "store 1 binBytes 1048576 end FboSwitch flush FboChanged");
  ASSERT_EQ(one["events"].size(), 2u);
  EXPECT_EQ(one["events"][0]["kind"], "resolve");
  EXPECT_EQ(one["events"][0]["pass"], nullptr);
  EXPECT_EQ(one["events"][0]["after"], 1);
  EXPECT_EQ(one["events"][0]["source"]["type"], "GLRenderbuffer");
  EXPECT_EQ(one["events"][1]["kind"], "flush");
  EXPECT_EQ(one["events"][1]["reason"], "Swap");

  // The text: a block per pass, the binned pass's grid of four bins that
  // store and load nothing.
  const ToolRun text = RunBinlog({"frame", "0", log});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("Frame 0 (the log's 1st frame"));
  EXPECT_THAT(text.out, HasSubstr("Pass 1 of 2: framebuffer object " + std::to_string(fbo[0])));
  EXPECT_THAT(text.out, HasSubstr("  mode Binning: Heuristics\n"
                                  "  bins of 512x512, a grid of 2x2 (4 bins) in 2 groups; load mask 0x0, store mask "
                                  "0x1\n  one bin takes 1048576 bytes, 100% of the GMEM budget\n"));
  EXPECT_THAT(text.out, HasSubstr("):\n    SS\n    SS\n  ended: FboSwitch, flush FboChanged\n"));
  EXPECT_THAT(text.out, HasSubstr("Pass 2 of 2: the EGL surface (framebuffer 0)"));
  EXPECT_THAT(text.out, HasSubstr("  mode Direct: Low Vert or Bin Count\n  1 bin of 300x200; load mask 0x3"));
  EXPECT_THAT(text.out, HasSubstr("one bin takes 480000 bytes, 46% of the GMEM budget\n  ended: FlushComplete, flush Swap\n"));
  const ToolRun resolved = RunBinlog({"frame", "1", log});
  EXPECT_THAT(resolved.out, HasSubstr("\nAfter pass 1:\n  MSAA resolve "));
  EXPECT_THAT(resolved.out, HasSubstr("(GLRenderbuffer) into "));
  EXPECT_THAT(resolved.out, HasSubstr("\n  flush Swap, at "));

  // A frame the log does not have: exit 1, saying what it has.
  const ToolRun missing = RunBinlog({"frame", "2", log});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr(log + " has no frame 2: it has 2 frames, the first numbered 0, the last 1\n"));
}

}  // namespace
}  // namespace lum_host_test
