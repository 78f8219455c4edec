// Binning configuration and attachment records: lists collected item by
// item and written, with their elements, when the driver finalizes them.
#include "binlog/writer.h"
#include "lum_bin_log.h"

using lum_binlog::AddressOf;
using lum_binlog::Define;
using lum_binlog::Encoder;
using lum_binlog::FileSink;
using lum_binlog::NameOf;

// Only collects; nothing reaches the file until FboAttachFinalize. Entries past
// LumBinLogMaxCollected are dropped silently.
void LumBinLog::FboAttachDetails(const char* attachmentType, unsigned attachmentIndex, const LumFramebufferObject* fbo,
                                 void* resource) {
  if (fboAttachmentCount >= LumBinLogMaxCollected) return;
  // Keeps the pointers, not what they point to: the type string and the framebuffer object must
  // stay valid until the list is finalized.
  fboAttachments[fboAttachmentCount++] = FboAttachmentEntry{attachmentType, attachmentIndex, fbo, resource};
}

void LumBinLog::FboAttachFinalize(const char* apiCall) {
  // Both ids are obtained before the encoder opens, because Define may write a definition of its
  // own, which must not land inside this record.
  const uint8_t elementId = Define(this, StructIndexFboAttachment);
  const uint8_t id = Define(this, StructIndexFboAttach);
  {
    Encoder<FileSink> out(this);
    lum_binlog::PutHead<StructIndexFboAttach>(out, id, apiCall);
    for (uint32_t i = 0; i < fboAttachmentCount; ++i) {
      const FboAttachmentEntry& entry = fboAttachments[i];
      // The object's name is read now, not when it was collected.
      lum_binlog::PutRecord<StructIndexFboAttachment>(out, elementId, endMarker, entry.attachmentType,
                                                      uint32_t{entry.attachmentIndex}, AddressOf(entry.fbo),
                                                      NameOf(entry.fbo), AddressOf(entry.resource));
    }
    // Closes the outer record after its elements, each of which has its own end marker. Two
    // attachments give a head, two nested records and this byte; an empty list gives the head and
    // this byte.
    out.Byte(endMarker);
  }
  // Starts the next collection from the first slot; without it the old entries would be written
  // again.
  fboAttachmentCount = 0;
}

// Collects one resource for the next BinningConfigFinalize, with the same limit and pointer
// lifetimes as FboAttachDetails.
void LumBinLog::BinningConfigResource(const char* resourceType, unsigned resourceIndex, void* resource,
                                      unsigned subResourceIndex, unsigned slice) {
  if (binConfigResourceCount >= LumBinLogMaxCollected) return;
  binConfigResources[binConfigResourceCount++] =
      BinConfigResourceEntry{resourceType, resourceIndex, resource, subResourceIndex, slice};
}

// Writes the configuration with the resources collected since the last call, then empties the
// list. The framebuffer object appears once, in the head, whereas FboAttachFinalize repeats it in
// each element.
void LumBinLog::BinningConfigFinalize(const LumFramebufferObject* fbo, unsigned surfaceWidth, unsigned surfaceHeight,
                                      unsigned samples) {
  const uint8_t elementId = Define(this, StructIndexBinConfigResource);
  const uint8_t id = Define(this, StructIndexBinningConfig);
  {
    Encoder<FileSink> out(this);
    lum_binlog::PutHead<StructIndexBinningConfig>(out, id, AddressOf(fbo), NameOf(fbo), uint32_t{surfaceWidth},
                                                  uint32_t{surfaceHeight}, uint32_t{samples});
    for (uint32_t i = 0; i < binConfigResourceCount; ++i) {
      const BinConfigResourceEntry& entry = binConfigResources[i];
      lum_binlog::PutRecord<StructIndexBinConfigResource>(out, elementId, endMarker, entry.resourceType,
                                                          uint32_t{entry.resourceIndex}, AddressOf(entry.resource),
                                                          uint32_t{entry.subResourceIndex}, uint32_t{entry.slice});
    }
    out.Byte(endMarker);
  }
  binConfigResourceCount = 0;
}
