// The memory type a texture's records carry: immutable once glTexStorage*
// gave it its storage, a plain texture after glTexImage*.
#include <GLES3/gl32.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/gles_client.h"

namespace lum_host_test {
namespace {

// Two textures of the same size and format get the same one-texel upload, so only the call that
// allocated them can account for different memory types in the log.
TEST_F(HostGles, ATextureWithStorageIsImmutableInItsRecords) {
  Context context;
  ASSERT_TRUE(context.Begin());
  const Gl& gl = through_;
  GLuint textures[2];
  gl.glGenTextures(2, textures);
  const GLubyte texel[4] = {};
  gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
  gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  gl.glBindTexture(GL_TEXTURE_2D, textures[1]);
  // Null pixels still count as an update here: the expected list holds an entry for this call, but
  // none for glTexStorage2D.
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  context.End();

  const std::vector<std::string> logs = BinaryLogs();
  // Stops the test before logs[0] is indexed on an empty list.
  ASSERT_EQ(logs.size(), 1u);
  std::vector<std::string> updates;
  for (const nlohmann::json& record : DecodedRecords("data/misc/gpu/" + logs[0])) {
    if (record["kind"] != "UpdateSubresource") continue;
    const nlohmann::json& f = record["fields"];
    // Joining method and memory type makes the comparison below check them as pairs, in record
    // order: one entry for the first texture, then two for the second.
    updates.push_back(std::string(f["Update Method"]) + " " + std::string(f["Graphics Memory Type"]));
  }
  EXPECT_EQ(updates, (std::vector<std::string>{"glTexSubImage2D GLTextureImmutable", "glTexImage2D GLTexture",
                                               "glTexSubImage2D GLTexture"}));
}

}  // namespace
}  // namespace lum_host_test
