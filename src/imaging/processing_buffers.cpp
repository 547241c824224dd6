// Processing buffers shared by tools and effects.
#include "imaging/state.h"

#include <initializer_list>

#include "core/alloc.h"

namespace tvn {

SizedBuffer SrcBuffer32 = {};
SizedBuffer DstBuffer32 = {};
SizedBuffer SrcBuffer24 = {};
SizedBuffer DstBuffer24 = {};

void ReleaseProcessingBuffers() {
  for (SizedBuffer* b : {&SrcBuffer32, &DstBuffer32, &SrcBuffer24, &DstBuffer24}) {
    FreeBlock(b->data);
    *b = {};
  }
}

void ForgetProcessingBuffers() {
  for (SizedBuffer* b : {&SrcBuffer32, &DstBuffer32, &SrcBuffer24, &DstBuffer24}) *b = {};
}

}  // namespace tvn
