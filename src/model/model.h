// model/ - the element stack and the element objects.
//
// model.h is the door: the context operations that reach the element stack
// (installed in the context at opening) and the stack node.
#pragma once

#include "api/context.h"

struct ElementStackNode {
  uint32_t Type;               // ElementType
  void* Objects[ELEMENT_TYPE_COUNT];  // only the slot of Type is set; owned
  ElementStackNode* Below;     // null for the bottom node
};

int PushElement(uint32_t type, ConversionContext* ctx);
int PopElement(uint32_t type, const float* box, ConversionContext* ctx);
int UnwindElementStack(ConversionContext* ctx);
void* GetCurrentElementObject(ConversionContext* ctx);
int GetCurrentElementTransform(AffineMatrix* out, ConversionContext* ctx);
int SetCurrentElementTransform(const AffineMatrix* m, ConversionContext* ctx);
int SetPathGeometrySelector(uint32_t selector, ConversionContext* ctx);
uint32_t GetPathGeometrySelector(ConversionContext* ctx);
GeometryObject* GetCurrentGeometry(ConversionContext* ctx);
int SetCurrentGeometry(GeometryObject* geometry, ConversionContext* ctx);
