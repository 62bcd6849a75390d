// Placeholder dispatcher: refuses every event until the grammar is in place.
#include "markup/markup.h"

static int RefuseStart(const char*, ConversionContext*) { return 0; }
static int RefuseAttribute(const char*, const char*, ConversionContext*) { return 0; }
static int RefuseEnd(const char*, ConversionContext*) { return 0; }
static int RefuseEndCurrent(ConversionContext*) { return 0; }

const DispatchSet kNormalDispatchSet = {RefuseStart, RefuseAttribute, RefuseEnd, RefuseEndCurrent};

int RouteAttribute(const char* name, const char* value, ConversionContext* ctx) {
  if (!ctx->CurrentDispatchSet.ReadAttribute(name, value, ctx)) {
    ctx->Operations.UnwindElementStack(ctx);
    return 0;
  }
  return 1;
}

void ReleaseMarkupCompatibilityState(ConversionContext* ctx) {
  HostFreeBlock(ctx->NamespacePrefixes, ctx);
  ctx->NamespacePrefixes = nullptr;
  ctx->NamespacePrefixCount = 0;
  HostFreeBlock(ctx->ProcessContents, ctx);
  ctx->ProcessContents = nullptr;
  ctx->ProcessContentCount = 0;
}
