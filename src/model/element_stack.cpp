// Placeholder element stack: nothing can be pushed yet; unwinding and the
// accessors work on the (empty) stack.
#include "model/model.h"

int PushElement(uint32_t, ConversionContext*) { return 0; }

int PopElement(uint32_t type, const float*, ConversionContext* ctx) {
  ElementStackNode* top = ctx->TopNode;
  if (!top || top->Type != type) return 0;
  ctx->TopNode = top->Below;
  ctx->CurrentElementType = ctx->TopNode ? ctx->TopNode->Type : 0;
  ctx->ElementStackDepth--;
  HostFreeBlock(top, ctx);
  return 1;
}

int UnwindElementStack(ConversionContext* ctx) {
  while (ctx->ElementStackDepth != 0 && ctx->TopNode) {
    ElementStackNode* top = ctx->TopNode;
    ctx->TopNode = top->Below;
    ctx->ElementStackDepth--;
    HostFreeBlock(top, ctx);
  }
  ctx->ElementStackDepth = 0;
  ctx->CurrentElementType = 0;
  ctx->TopNode = nullptr;
  return 1;
}

void* GetCurrentElementObject(ConversionContext* ctx) {
  ElementStackNode* top = ctx->TopNode;
  return top && top->Type < ELEMENT_TYPE_COUNT ? top->Objects[top->Type] : nullptr;
}

int GetCurrentElementTransform(AffineMatrix*, ConversionContext*) { return 0; }
int SetCurrentElementTransform(const AffineMatrix*, ConversionContext*) { return 0; }
int SetPathGeometrySelector(uint32_t, ConversionContext*) { return 1; }
uint32_t GetPathGeometrySelector(ConversionContext*) { return 1; }
GeometryObject* GetCurrentGeometry(ConversionContext*) { return nullptr; }
int SetCurrentGeometry(GeometryObject*, ConversionContext*) { return 0; }
