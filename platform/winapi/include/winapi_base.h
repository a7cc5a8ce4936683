// The handful of Windows base types, results and the reference-counted
// object base that the Direct3D and compiler declarations of this folder
// build on. Our own declarations, for systems other than Windows; on Windows
// the system headers are used instead.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#error "On Windows, include the system headers instead"
#endif

#define WINAPI
#define STDMETHODCALLTYPE

using BOOL = int;
using BYTE = uint8_t;
using INT = int32_t;
using UINT = uint32_t;
using UINT8 = uint8_t;
using UINT64 = uint64_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using FLOAT = float;
using SIZE_T = size_t;
using HRESULT = int32_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Kept as the function-like names that Windows code writes.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

// Reference-counted interface base. Objects start with one reference, held
// by whoever created them; the last Release destroys the object.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
