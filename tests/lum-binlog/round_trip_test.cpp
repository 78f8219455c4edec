// Logs written by the library's own LumBinLog, read back by the reader:
// every record operation decodes to exactly the values it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>

#include "tests/binlog/bin_log_fixture.h"
#include "tests/lum-binlog/decoded.h"

namespace {

using ::testing::ElementsAreArray;

// Gives the text the reader prints for a pointer field, such as 0x7ffc10 or, for null, 0x0.
// Addresses differ from run to run, so the expected strings are built with this helper at run
// time.
std::string P(const void* p) { return fmt::format("{:#x}", reinterpret_cast<uintptr_t>(p)); }

// KHRPrint takes a va_list, so this wrapper supplies one from ordinary variadic arguments and ends
// it after the call.
void Khr(LumBinLog* log, LumKhrDebugSource source, LumKhrDebugType type, LumKhrDebugSeverity severity,
         const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->KHRPrint(source, type, severity, format, args);
  va_end(args);
}

class BinlogRoundTrip : public lum_test::BinLogTest {
 protected:
  // Decodes and checks in one step: a failed decode or any diagnostic fails the test. The checks
  // are EXPECT because ASSERT cannot be used in a function that returns a value, and the records
  // still go back to the caller for comparison.
  lum_test::Decoded Decode(const std::vector<uint8_t>& bytes) {
    lum_test::Decoded d = lum_test::DecodeBytes(bytes);
    EXPECT_FALSE(d.failed) << d.Errors();
    EXPECT_TRUE(d.diagnostics.empty()) << d.Errors();
    return d;
  }
};

// Each call on the log is paired with the text it must decode to, pushed to want in the order the
// records reach the file. The one comparison at the end therefore checks values, order and number
// of records together.
TEST_F(BinlogRoundTrip, EveryRecordOperation) {
  // The whole sequence runs once for each argument to Open, on a fresh log, and must decode to the
  // same text both times. The trace names the pass that failed.
  for (int marker : {0x40, 253}) {
    SCOPED_TRACE(marker);
    LumBinLog* log = Open(marker);
    ASSERT_NE(log, nullptr);
    // The numbers come back as the Graphics Memory Type of each resource and as the FBO Name. They
    // all differ, so a mixed-up source and destination shows in the text.
    LumResource src{26}, dst{20};
    LumFramebufferObject fbo{7}, fbo2{9};
    // Only the addresses of these two are recorded.
    int indirect = 0, index = 0;
    // The Version record comes first although no call below asks for it.
    std::vector<std::string> want = {"Version(Major Version=1, Minor Version=3)"};

    log->SubmitConfig(52, 64, 1);
    want.push_back("SubmitConfig(Timestamp Granularity=52, Number of Bins per Submit=64, Separate Binning Pass=1)");
    log->GmemSize(1u << 20);
    want.push_back("GmemSize(GMEM Size In Bytes=1048576)");
    log->FormBinGroup(3, 4, 5, 6, 7);
    want.push_back("FormBinGroup(Group ID=3, Num X Bins=4, Num Y Bins=5, X Bin Offset=6, Y Bin Offset=7)");
    log->Flush(21);
    want.push_back("Flush(Flush Reason=21)");
    // The arguments are already merged into the text when it is read back, with %% reduced to one
    // percent sign. Severity 37191 is 0x9147.
    Khr(log, LumDebugSourceApp, LumDebugTypePerformance, LumDebugSeverityMedium, "slow %s %d%%", "path", 50);
    want.push_back("KHRDebug(Khr Debug Source=2, Khr Debug Type=4, Severity=37191, String=\"slow path 50%\")");
    log->DriverFlow("flow %u", 12u);
    want.push_back("DriverFlow(Driver Flow=\"flow 12\")");
    log->Clear("color", &dst, 1, 2, 3, 4, 5, 6, 1, 0, BltLibEngine2D);
    want.push_back("Clear(Buffer Type=\"color\", Resource=" + P(&dst) +
                   ", SubResource Index=1, Top=2, Left=3, Bottom=4, Right=5, Origin=6, UsesGPU=1, Inline=0, "
                   "BltLibEngine=2)");
    // With a null destination the record has resource 0x0 and memory type 12, while the
    // subresource index and the rectangle still come from the arguments.
    log->Copy(&src, 1, 2, 3, 4, 5, 6, nullptr, 7, 8, 9, 10, 11, 12, 1, 1);
    want.push_back("Copy(Source Resource=" + P(&src) +
                   ", Source SubResource Index=1, Graphics Memory Type=26, Source Top=2, Source Left=3, "
                   "Source Bottom=4, Source Right=5, Source Origin=6, Destination Resource=0x0, Destination "
                   "SubResource Index=7, Graphics Memory Type=12, Destination Top=8, Destination Left=9, "
                   "Destination Bottom=10, Destination Right=11, Destination Origin=12, UsesGPU=1, Inline=1)");
    log->MsaaResolve(&src, 1, 2, &dst, 3, 4, 5, 6);
    want.push_back("Msaa Resolve(Source Resource=" + P(&src) +
                   ", Source SubResource Index=1, Graphics Memory Type=26, Source Origin=2, Destination Resource=" +
                   P(&dst) + ", Destination SubResource Index=3, Graphics Memory Type=20, Destination Origin=4, "
                   "Resolve Format=5, Resolve Type=6)");
    // The two resources trade places compared with the resolve above, so memory type 20 is now the
    // source's and 26 the destination's.
    log->MsaaUnresolve(&dst, 1, 2, &src, 3, 4);
    want.push_back("Msaa Unresolve(Source Resource=" + P(&dst) +
                   ", Source SubResource Index=1, Graphics Memory Type=20, Source Origin=2, Destination Resource=" +
                   P(&src) + ", Destination SubResource Index=3, Graphics Memory Type=26, Destination Origin=4)");
    log->DrawArrays(4, 1, 2, 3);
    want.push_back("DrawArrays(Draw Mode=4, First Index=1, Vertex Count=2, Instance Count=3)");
    log->DrawArraysIndirect(5, &indirect, 6, 7);
    want.push_back("DrawArraysIndirect(Draw Mode=5, Indirect Buffer=" + P(&indirect) +
                   ", Vertex Count=6, Instance Count=7)");
    log->DrawElements(4, 36, 0x1403, &index, 2);
    want.push_back("DrawElements(Draw Mode=4, Vertex Count=36, Vertex Type=5123, Index Buffer=" + P(&index) +
                   ", Instance Count=2)");
    log->DrawElementsIndirect(4, 9, 0x1405, &indirect, 3);
    want.push_back("DrawElementsIndirect(Draw Mode=4, Vertex Count=9, Draw Type=5125, Indirect Buffer=" +
                   P(&indirect) + ", Instance Count=3)");
    log->Dispatch(8, 4, 1);
    want.push_back("Dispatch(X=8, Y=4, Z=1)");
    // The offset needs more than 32 bits, so a truncated field would not read back as 78187493520.
    log->DispatchIndirect(0x1234567890ul, 1, 2, 3);
    want.push_back("DispatchIndirect(Offset=78187493520, X=1, Y=2, Z=3)");
    log->UpdateSubresource("memcpy", &src, 4);
    want.push_back("UpdateSubresource(Update Method=\"memcpy\", Resource=" + P(&src) +
                   ", SubResource Index=4, Graphics Memory Type=26)");
    log->ReadResource(&dst, 5);
    want.push_back("ReadResource(Resource=" + P(&dst) + ", SubResource Index=5, Graphics Memory Type=20)");

    // Each details call adds one attachment, and the finalize call writes them all as a single
    // record with the API name. A null framebuffer reads back as 0x0 with name 0.
    log->FboAttachDetails("color", 0, &fbo, &dst);
    log->FboAttachDetails("depth", 1, nullptr, nullptr);
    log->FboAttachFinalize("glFramebufferTexture2D");
    want.push_back("FboAttach(API Call=\"glFramebufferTexture2D\", FboAttachment=[FboAttachment(Attachment "
                   "Type=\"color\", Attachment Index=0, FBO=" + P(&fbo) + ", FBO Name=7, Resource=" + P(&dst) +
                   "), FboAttachment(Attachment Type=\"depth\", Attachment Index=1, FBO=0x0, FBO Name=0, "
                   "Resource=0x0)])");
    // No details came since the last finalize, so the list must be empty: the earlier two
    // attachments may not be carried over.
    log->FboAttachFinalize("glDrawBuffers");
    want.push_back("FboAttach(API Call=\"glDrawBuffers\", FboAttachment=[])");
    log->BinningConfigResource("color", 0, &src, 1, 2);
    log->BinningConfigFinalize(&fbo2, 1920, 1080, 4);
    want.push_back("BinningConfig(FBO=" + P(&fbo2) + ", FBO Name=9, Surface Width=1920, Surface Height=1080, "
                   "Surface Samples=4, BinConfigResource=[BinConfigResource(Resource Type=\"color\", Resource "
                   "Index=0, Resource=" + P(&src) + ", Subresource Index=1, Slice=2)])");

    log->BucketStart(11, &fbo);
    want.push_back("BucketStart(BucketId=11, Framebuffer Object=" + P(&fbo) + ", FBO Name=7)");
    // The bucket id is the last argument here but the first field of the record.
    log->BucketRendering(1, 2, 3, 4, 11);
    want.push_back("BucketRendering(BucketId=11, Clear=1, Draws=2, Dispatches=3, Copy=4)");
    // The end reason is set by its own call before BucketEnd, which has no argument for it; it
    // reads back as 3.
    log->NextBucketEndReason(LumBucketEndReasonFboSwitch);
    log->BucketEnd(11, nullptr);
    want.push_back("BucketEnd(BucketId=11, Framebuffer Object=0x0, FBO Name=0, Bucket End Reason=3)");

    // Surface 1 is marked as depth and surface 2 as stencil, which leaves surface 0 to be reported
    // as color. Mask 7 has one bit for each of the three.
    LumRenderingLayout layout{};
    layout.surfaceCount = 3;
    layout.depthSurfaceIndex = 1;
    layout.stencilSurfaceIndex = 2;
    layout.activeSurfacesMask = 7;
    for (uint32_t i = 0; i < 3; ++i) {
      layout.surfaces[i].gfxMem = 0x7f0000001000ull * (i + 1);
      layout.surfaces[i].pixelFormat = 10 + i;
      layout.surfaces[i].bpp = 32;
      layout.surfaces[i].pitch = 4096 + i;
    }
    LumPuntHeuristics h{};
    // The two flags must appear both in the full mask, 36 or 0x24, and as separate fields set to
    // 1, with the other three at 0.
    h.puntFlags = LumPuntFlagGeometryShader | LumPuntFlagInlineBlit;
    h.accumulatedVertices = 100;
    h.accumulatedDraws = 10;
    // This value has no counterpart in the expected text, so the comparison fails if it ever shows
    // up in the record.
    h.driverOwned0 = 999;
    h.accumulatedInstances = 12;
    h.accumulatedTexturedVertices = 80;
    h.accumulatedTextureSampleInstructions = 4;
    h.accumulatedTextureSamplesInLoop = 1;
    log->BucketProcessingStart(11, 1, 2, 13, 2, 1920, 1080, 256, 128, 8, 9, 0x3, 0x1, &fbo, &layout, &h);
    // The setters change a current bin, and each BucketBinInfoFinalize adds a copy of it to the
    // open group. The second finalize follows no setter and so repeats the first bin.
    log->BucketBinInfoGroupXY(0, 1, 2);
    log->BucketBinInfoScissor(3, 4, 5, 6);
    log->BucketBinInfoLoad(1);
    log->BucketBinInfoStore(0);
    log->BucketBinInfoFinalize();
    log->BucketBinInfoFinalize();
    log->BucketBinGroupFinalize();
    log->BucketBinGroupFinalize();  // an empty group
    // Only the group id and position are set anew; scissor, load and store keep their values from
    // the first bin.
    log->BucketBinInfoGroupXY(2, 7, 8);
    log->BucketBinInfoFinalize();
    log->BucketBinGroupFinalize();
    log->Swap(42);  // reaches the file before the bucket's bytes
    want.push_back("Swap(Frame Number=42)");
    log->BucketFinalize();
    // Built after Swap is pushed, because the bucket's record is written by BucketFinalize. Number
    // of Bin Groups is the 2 passed at the start, although three groups are closed.
    std::string bucket = "Bucket(BucketId=11, Multiview Pass=1, Render Mode=2, Render Mode Reason=13, Number of "
                         "Bin Groups=2, Surface Width=1920, Surface Height=1080, Surface Bin Width=256, Surface "
                         "Bin Height=128, Number of Bins X=8, Number of Bins Y=9, Framebuffer Object=" + P(&fbo) +
                         ", FBO Name=7, Surface Attachments Bin Load Mask=3, Surface Attachments Bin Store Mask=1, "
                         "ActiveSurfacesMask=7, Accumulated Vertices=100, Accumulated Draws=10, Accumulated "
                         "Instances=12, Accumulated Textured Vertices=80, Accumulated Texture Sample "
                         "Instructions=4, Accumulated Texture Samples in Loop=1, Full Punt Flags Mask=36, "
                         "Geometry Shader Used=1, Transform Feedback Used=0, Compute Shader Used=0, Tesselation "
                         "Used=0, Inline Blit Used=1, BucketSurface=[";
    const char* types[] = {"color", "depth", "stencil"};
    for (uint32_t i = 0; i < 3; ++i)
      bucket += fmt::format("{}BucketSurface(Surface Type=\"{}\", Surface Index={}, GfxMem Ptr={:#x}, "
                            "TavPixelFormat={}, Pitch={}, BPP=32)",
                            i ? ", " : "", types[i], i, 0x7f0000001000ull * (i + 1), 10 + i, 4096 + i);
    const std::string bin01 = "Bin groupId=0, Bin X=1, Bin Y=2, Bin Scissor Top=3, Bin Scissor Left=4, Bin "
                              "Scissor Bottom=5, Bin Scissor Right=6, Bin Load=1, Bin Store=0";
    // The number after @ is the index of the group a bin belongs to, and the one after the slash
    // counts the groups. Two bins are in group 0, group 1 is empty, and the last bin is in group
    // 2, giving /3.
    bucket += "], BucketBinInfo=[BucketBinInfo(" + bin01 + ")@0, BucketBinInfo(" + bin01 +
              ")@0, BucketBinInfo(Bin groupId=2, Bin X=7, Bin Y=8, Bin Scissor Top=3, Bin Scissor Left=4, Bin "
              "Scissor Bottom=5, Bin Scissor Right=6, Bin Load=1, Bin Store=0)@2]/3)";
    want.push_back(bucket);
    log->EndFrame(42);
    want.push_back("EndFrame(Frame Number=42)");

    lum_test::Decoded d = Decode(Close(log));
    EXPECT_THAT(d.records, ElementsAreArray(want));
  }
}

// A bucket too large for the buffer reaches the file as the writer's
// "DriverFlow" error; the next bucket reads normally.
TEST_F(BinlogRoundTrip, BucketOverflowAndTheNextBucket) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  LumRenderingLayout layout{};
  LumPuntHeuristics h{};
  // Bucket 0 gets 200 bins, too many for the buffer, and bucket 1 gets 3. Both go through the same
  // calls, finalizing included, so the overflow needs no special handling by the caller.
  for (int bucket = 0; bucket < 2; ++bucket) {
    log->BucketProcessingStart(bucket, 0, 0, 0, 1, 64, 64, 32, 32, 2, 2, 0, 0, nullptr, &layout, &h);
    for (int i = 0; i < (bucket == 0 ? 200 : 3); ++i) log->BucketBinInfoFinalize();
    log->BucketBinGroupFinalize();
    log->BucketFinalize();
  }
  lum_test::Decoded d = Decode(Close(log));
  // Version, the error text and bucket 1: nothing else of bucket 0 remains. This is an ASSERT
  // because the lines below index into the records.
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_EQ(d.records[1],
            "DriverFlow(Driver Flow=\"ERROR: Attempted to log a Bucket Binning Config but ran out of space in buffer\")");
  EXPECT_THAT(d.records[2], ::testing::StartsWith("Bucket(BucketId=1,"));
  // The last bin is in group 0 of 1, so the group count started afresh after the overflow.
  EXPECT_THAT(d.records[2], ::testing::EndsWith("Bin Store=0)@0]/1)"));
}

}  // namespace
