/* Calling-convention and export macros shared by the contract, the adapters and the
 * vendor-library declarations. Plain C so that any host can include it. */
#ifndef KVS_PLATFORM_H
#define KVS_PLATFORM_H

#if defined(_WIN32)
#  define KVS_DLL_EXPORT __declspec(dllexport)
#  define KVS_DLL_IMPORT __declspec(dllimport)
#else
#  define KVS_DLL_EXPORT __attribute__((visibility("default")))
#  define KVS_DLL_IMPORT
#endif

/* Callee-cleans convention of every callback the host hands in and of every vendor-library
 * operation. It only exists on 32-bit x86; elsewhere the platform has one convention. */
#if defined(_WIN32) && defined(_M_IX86)
#  define KVS_STDCALL __stdcall
#elif defined(__i386__)
#  define KVS_STDCALL __attribute__((stdcall))
#else
#  define KVS_STDCALL
#endif

#define KVS_CALLBACK KVS_STDCALL

#ifdef __cplusplus
#  define KVS_EXTERN_C extern "C"
#else
#  define KVS_EXTERN_C
#endif

/* Exports of the adapters: C linkage, cdecl, plain names. */
#if defined(KVS_BUILDING_ADAPTER)
#  define KVS_EXPORT KVS_EXTERN_C KVS_DLL_EXPORT
#else
#  define KVS_EXPORT KVS_EXTERN_C KVS_DLL_IMPORT
#endif

#endif /* KVS_PLATFORM_H */
