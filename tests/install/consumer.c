/* A program built against the installed library: opens and closes a conversion. */
#include <stdio.h>
#include <stdlib.h>
#include <xps2spdl.h>

/* Fills in the host callbacks, then opens and closes one conversion, so a failed open or close
   shows in the exit status. */
static void* Allocate(uint32_t size) { return malloc(size ? size : 1); }
static void* Reallocate(void* block, uint32_t size) { return realloc(block, size ? size : 1); }
static int Write(void* handle, const char* text, uint32_t text_length, const void* data,
                 uint32_t data_length) {
  (void)handle, (void)text, (void)text_length, (void)data_length;
  /* Write releases the data block it is handed, so that block must come from Allocate or
     Reallocate. */
  free((void*)data);
  return 1;
}

int main(void) {
  HostCallbacks cb = {Allocate, free, Reallocate, {0}, Write, &cb, Write, &cb};
  for (int i = 0; i < 16; ++i) cb.Reserved3To18[i] = &cb;
  ConversionContext* ctx = XPS2SPDLOpen(&cb);
  if (!ctx || !XPS2SPDLClose(ctx)) return 1;
  puts("consumer: opened and closed a conversion");
  return 0;
}
