// Brush images through the Windows Imaging Component: the first frame of the
// file, converted to 32-bit RGBA.
#include <objbase.h>
#include <wincodec.h>

#include <new>

#include "d3d11core/com_ref.h"
#include "facemosaic/brush_image.h"
#include "facemosaic/unhidden_frame.h"
#include "log/log_sink.h"

namespace facemosaic {
namespace {

// Balances a successful CoInitializeEx on every way out of the load. A thread
// already in another apartment keeps it, and is not uninitialised.
class ComApartment {
public:
    // An S_FALSE result from an already initialised thread still counts as success and is
    // balanced; a thread already in a single-threaded apartment gets a failure and no
    // CoUninitialize.
    ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComApartment() {
        if (initialised_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

// The HRESULT bits are unchanged, only read as unsigned for logging.
uint32_t Code(HRESULT hr) { return static_cast<uint32_t>(hr); }

}  // namespace

bool DecodeBrushImage(const std::u16string& path, platform::DecodedImage& image) {
    // Every failure below returns with this empty image.
    image = platform::DecodedImage{};
    const ComApartment apartment;
    // Each UTF-16 unit widens to one wchar_t, which is 16 bits on Windows.
    const std::wstring widePath(path.begin(), path.end());

    ComRef<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.Put()));
    if (FAILED(hr) || !factory) {
        LogMessage(unhidden::kBrushFactory.Format(), Code(hr), path.c_str());
        return false;
    }
    ComRef<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromFilename(widePath.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                            decoder.Put());
    if (FAILED(hr) || !decoder) {
        LogMessage(unhidden::kBrushCannotOpen.Format(), Code(hr),
                   path.c_str());
        return false;
    }
    ComRef<IWICBitmapFrameDecode> frame;
    // The result code is not read; a missing frame is what decides failure.
    decoder->GetFrame(0, frame.Put());
    if (!frame) {
        LogMessage(unhidden::kBrushNoFrame.Format(), path.c_str());
        return false;
    }
    UINT width = 0, height = 0;
    // An unreadable size counts as zero, which after a working converter ends in success with the
    // empty image.
    if (FAILED(frame->GetSize(&width, &height))) width = height = 0;

    ComRef<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(converter.Put());
    if (SUCCEEDED(hr) && converter)
        hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    // A failed converter creation skips Initialize and arrives here with that creation's code.
    if (FAILED(hr) || !converter) {
        LogMessage(unhidden::kBrushCannotConvert.Format(),
                   Code(hr), path.c_str());
        return false;
    }
    if (width == 0 || height == 0) return true;
    // A texture cannot be larger, and the byte count below must not wrap.
    if (width > platform::kMaxImageSide || height > platform::kMaxImageSide) {
        LogMessage(unhidden::kBrushCannotOpen.Format(),
                   Code(WINCODEC_ERR_IMAGESIZEOUTOFRANGE), path.c_str());
        return false;
    }
    // Four bytes per RGBA pixel, with rows packed: 640 x 480 gives a stride of 2560 and 1228800
    // bytes.
    const UINT stride = width * 4;
    const UINT bytes = stride * height;
    // An allocation failure is reported as E_OUTOFMEMORY on the copy log line rather than thrown.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
    hr = pixels ? converter->CopyPixels(nullptr, stride, bytes, pixels.get()) : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        LogMessage(unhidden::kBrushCannotCopy.Format(), Code(hr),
                   path.c_str());
        return false;
    }
    // The image is filled only once every step has succeeded.
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return true;
}

}  // namespace facemosaic
