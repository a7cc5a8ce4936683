// The HLSL compiler entry, as the Windows compiler module exports it. Our own
// declaration, for systems other than Windows, where the module is ours too
// (platform/d3dcompiler: HLSL in, SPIR-V out, see shader_interface.h).
#pragma once

#include "d3dcommon.h"

// Flags1 bits. The values are those Windows uses, so that callers may pass
// the same words everywhere. What this platform's compiler does with each:
//   DEBUG                  keeps names and line information in the SPIR-V
//   SKIP_VALIDATION        skips the final SPIR-V validation
//   SKIP_OPTIMIZATION      only dead code is removed
//   WARNINGS_ARE_ERRORS    honoured
//   PACK_MATRIX_ROW_MAJOR  refused with an error text (column major, the default, only)
//   every other bit        accepted and ignored
inline constexpr UINT D3DCOMPILE_DEBUG = 1u << 0;
inline constexpr UINT D3DCOMPILE_SKIP_VALIDATION = 1u << 1;
inline constexpr UINT D3DCOMPILE_SKIP_OPTIMIZATION = 1u << 2;
inline constexpr UINT D3DCOMPILE_PACK_MATRIX_ROW_MAJOR = 1u << 3;
inline constexpr UINT D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR = 1u << 4;
inline constexpr UINT D3DCOMPILE_PARTIAL_PRECISION = 1u << 5;
inline constexpr UINT D3DCOMPILE_FORCE_VS_SOFTWARE_NO_OPT = 1u << 6;
inline constexpr UINT D3DCOMPILE_FORCE_PS_SOFTWARE_NO_OPT = 1u << 7;
inline constexpr UINT D3DCOMPILE_NO_PRESHADER = 1u << 8;
inline constexpr UINT D3DCOMPILE_AVOID_FLOW_CONTROL = 1u << 9;
inline constexpr UINT D3DCOMPILE_PREFER_FLOW_CONTROL = 1u << 10;
inline constexpr UINT D3DCOMPILE_ENABLE_STRICTNESS = 1u << 11;
inline constexpr UINT D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY = 1u << 12;
inline constexpr UINT D3DCOMPILE_IEEE_STRICTNESS = 1u << 13;
inline constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL0 = 1u << 14;
inline constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL1 = 0;
inline constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL2 = (1u << 14) | (1u << 15);
inline constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL3 = 1u << 15;
inline constexpr UINT D3DCOMPILE_WARNINGS_ARE_ERRORS = 1u << 18;
inline constexpr UINT D3DCOMPILE_RESOURCES_MAY_ALIAS = 1u << 19;
inline constexpr UINT D3DCOMPILE_ENABLE_UNBOUNDED_DESCRIPTOR_TABLES = 1u << 20;
inline constexpr UINT D3DCOMPILE_ALL_RESOURCES_BOUND = 1u << 21;

// Compiles HLSL source (SrcDataSize bytes, no terminator needed) for the
// entry point pEntrypoint and the target "vs_5_0" or "ps_5_0". On success
// returns S_OK with the byte code (here: SPIR-V words) in *ppCode and any
// warnings in *ppErrorMsgs (else null there). On failure returns a negative
// result with *ppCode null and the NUL-terminated error text in
// *ppErrorMsgs. ppErrorMsgs may be null. pInclude may be null (includes
// fail), an ID3DInclude, or D3D_COMPILE_STANDARD_FILE_INCLUDE.
extern "C" HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                                     const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude, LPCSTR pEntrypoint,
                                     LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                                     ID3DBlob** ppErrorMsgs);

typedef HRESULT(WINAPI* pD3DCompile)(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                                     const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude, LPCSTR pEntrypoint,
                                     LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                                     ID3DBlob** ppErrorMsgs);
