// Command records: clears, copies, resolves, draws, dispatches, resource
// updates and reads.
#include "binlog/writer.h"
#include "lum_bin_log.h"

using lum_binlog::AddressOf;
using lum_binlog::WriteRecord;

namespace {

// Position of "GL" in "Graphics Memory Type": the file's form for a missing
// resource.
constexpr uint32_t kMissingResourceMemType = 12;

// The driver gives these operations live resources; a null one is recorded
// as Copy records it rather than followed.
uint32_t MemTypeOf(const LumResource* resource) {
  // The memory type is read through the pointer, so the test has to come first. A missing resource
  // yields 12, which the "Graphics Memory Type" table spells "GL"; the type alone therefore does
  // not tell a reader whether the resource was null.
  return resource != nullptr ? resource->gfxMemType : kMissingResourceMemType;
}

}  // namespace

// The resource arrives as an untyped pointer, so only its address can be recorded; unlike Copy,
// there is no memory type to read from it.
void LumBinLog::Clear(const char* bufferType, void* resource, unsigned subResourceIndex, unsigned top, unsigned left,
                      unsigned bottom, unsigned right, unsigned origin, unsigned usesGpu, unsigned isInline,
                      BltLibEngine engine) {
  // Values go out in the order of fields::kClear. The field letters are checked at compile time,
  // but eight neighbouring values are all plain 32-bit numbers, so swapping top and left would
  // still build and only mislabel the file.
  WriteRecord<StructIndexClear>(this, bufferType, AddressOf(resource), uint32_t{subResourceIndex}, uint32_t{top},
                                uint32_t{left}, uint32_t{bottom}, uint32_t{right}, uint32_t{origin}, uint32_t{usesGpu},
                                uint32_t{isInline}, static_cast<uint32_t>(engine));
}

// Eighteen values from sixteen parameters: each side's memory type is looked up here rather than
// passed in.
void LumBinLog::Copy(const LumResource* source, unsigned sourceSubResourceIndex, unsigned sourceTop,
                     unsigned sourceLeft, unsigned sourceBottom, unsigned sourceRight, unsigned sourceOrigin,
                     const LumResource* destination, unsigned destinationSubResourceIndex, unsigned destinationTop,
                     unsigned destinationLeft, unsigned destinationBottom, unsigned destinationRight,
                     unsigned destinationOrigin, unsigned usesGpu, unsigned isInline) {
  // Each memory type goes between its subresource index and its rectangle, where kCopy has it.
  // Source and destination halves have the same shape, so exchanging them would pass the letter
  // check.
  WriteRecord<StructIndexCopy>(this, AddressOf(source), uint32_t{sourceSubResourceIndex}, MemTypeOf(source),
                               uint32_t{sourceTop}, uint32_t{sourceLeft}, uint32_t{sourceBottom}, uint32_t{sourceRight},
                               uint32_t{sourceOrigin}, AddressOf(destination), uint32_t{destinationSubResourceIndex},
                               MemTypeOf(destination), uint32_t{destinationTop}, uint32_t{destinationLeft},
                               uint32_t{destinationBottom}, uint32_t{destinationRight}, uint32_t{destinationOrigin},
                               uint32_t{usesGpu}, uint32_t{isInline});
}

// Format and type are recorded as bare numbers, since their fields carry the letter i and no
// enumeration names them.
void LumBinLog::MsaaResolve(const LumResource* source, unsigned sourceSubResourceIndex, unsigned sourceOrigin,
                            const LumResource* destination, unsigned destinationSubResourceIndex,
                            unsigned destinationOrigin, unsigned resolveFormat, unsigned resolveType) {
  // The first eight values follow the same order as MsaaUnresolve; the format and type come after
  // them.
  WriteRecord<StructIndexMsaaResolve>(this, AddressOf(source), uint32_t{sourceSubResourceIndex}, MemTypeOf(source),
                                      uint32_t{sourceOrigin}, AddressOf(destination),
                                      uint32_t{destinationSubResourceIndex}, MemTypeOf(destination),
                                      uint32_t{destinationOrigin}, uint32_t{resolveFormat}, uint32_t{resolveType});
}

// The counterpart of MsaaResolve without a format or type, so its record ends at the destination
// origin.
void LumBinLog::MsaaUnresolve(const LumResource* source, unsigned sourceSubResourceIndex, unsigned sourceOrigin,
                              const LumResource* destination, unsigned destinationSubResourceIndex,
                              unsigned destinationOrigin) {
  WriteRecord<StructIndexMsaaUnresolve>(this, AddressOf(source), uint32_t{sourceSubResourceIndex}, MemTypeOf(source),
                                        uint32_t{sourceOrigin}, AddressOf(destination),
                                        uint32_t{destinationSubResourceIndex}, MemTypeOf(destination),
                                        uint32_t{destinationOrigin});
}

// The draw mode is stored as the caller's number, with no name table behind it.
void LumBinLog::DrawArrays(unsigned drawMode, unsigned firstIndex, unsigned vertexCount, unsigned instanceCount) {
  WriteRecord<StructIndexDrawArrays>(this, uint32_t{drawMode}, uint32_t{firstIndex}, uint32_t{vertexCount},
                                     uint32_t{instanceCount});
}

// The indirect buffer is recorded by address only; the counts in the record are the ones the
// caller passes, not values read from the buffer.
void LumBinLog::DrawArraysIndirect(unsigned drawMode, const void* indirectBuffer, unsigned vertexCount,
                                   unsigned instanceCount) {
  // The address is second here but fourth in DrawElementsIndirect; each must follow its own field
  // table.
  WriteRecord<StructIndexDrawArraysIndirect>(this, uint32_t{drawMode}, AddressOf(indirectBuffer), uint32_t{vertexCount},
                                             uint32_t{instanceCount});
}

void LumBinLog::DrawElements(unsigned drawMode, unsigned vertexCount, unsigned vertexType, const void* indexBuffer,
                             unsigned instanceCount) {
  // Same letter sequence as DrawElementsIndirect (i, i, i, p, i), so the compile-time check cannot
  // tell these two kinds apart if their indexes are mixed up.
  WriteRecord<StructIndexDrawElements>(this, uint32_t{drawMode}, uint32_t{vertexCount}, uint32_t{vertexType},
                                       AddressOf(indexBuffer), uint32_t{instanceCount});
}

void LumBinLog::DrawElementsIndirect(unsigned drawMode, unsigned vertexCount, unsigned drawType,
                                     const void* indirectBuffer, unsigned instanceCount) {
  WriteRecord<StructIndexDrawElementsIndirect>(this, uint32_t{drawMode}, uint32_t{vertexCount}, uint32_t{drawType},
                                               AddressOf(indirectBuffer), uint32_t{instanceCount});
}

void LumBinLog::Dispatch(unsigned x, unsigned y, unsigned z) {
  WriteRecord<StructIndexDispatch>(this, uint32_t{x}, uint32_t{y}, uint32_t{z});
}

void LumBinLog::DispatchIndirect(unsigned long offset, unsigned x, unsigned y, unsigned z) {
  // unsigned long is 32 bits on some platforms and 64 on others. The cast fixes the width, as the
  // field letter l requires.
  WriteRecord<StructIndexDispatchIndirect>(this, static_cast<uint64_t>(offset), uint32_t{x}, uint32_t{y}, uint32_t{z});
}

void LumBinLog::UpdateSubresource(const char* updateMethod, const LumResource* resource, unsigned subResourceIndex) {
  // The update method is written as text in each record, not as a number with an enumeration
  // behind it.
  WriteRecord<StructIndexUpdateSubresource>(this, updateMethod, AddressOf(resource), uint32_t{subResourceIndex},
                                            MemTypeOf(resource));
}

void LumBinLog::ReadResource(const LumResource* resource, unsigned subResourceIndex) {
  // Carries the same values as UpdateSubresource without the leading method string.
  WriteRecord<StructIndexReadResource>(this, AddressOf(resource), uint32_t{subResourceIndex}, MemTypeOf(resource));
}
