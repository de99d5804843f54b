// Marks the C functions that libframewell-native.so exports; everything else stays hidden.
#pragma once

#if defined(FW_NATIVE_BUILDING)
#define FW_NATIVE_EXPORT __attribute__((visibility("default")))
#else
#define FW_NATIVE_EXPORT
#endif

#ifdef __cplusplus
#define FW_NATIVE_EXTERN_C extern "C"
#else
#define FW_NATIVE_EXTERN_C
#endif
