/*
 * Turns a top-down 32-bit BGRA buffer into a 24-bit PNG file. The alpha bytes are dropped in
 * memory first; then factory, stream, encoder and frame are set up in turn, each from the ones
 * before it, and the first failure ends the call with false.
 */
#include "driver/png_file_win.h"

#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <vector>

namespace program_driver {
namespace {

using Microsoft::WRL::ComPtr;

// The input length of -1 makes the count include the closing null, which the last resize cuts off:
// "a.png" measures 6 and ends as 5 characters. A failed measurement gives an empty string.
std::wstring wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, result.data(), length);
  result.resize(result.size() - 1);
  return result;
}

// COM on this thread for the time of one call, unless the caller has it already.
class ComScope {
 public:
  // S_FALSE, for a thread that already has COM in this mode, counts as success and needs its own
  // CoUninitialize; RPC_E_CHANGED_MODE is a failure and must not get one.
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

bool writePng(const std::string& path, int width, int height, const std::uint8_t* bgra) {
  if (width <= 0 || height <= 0) return false;
  const UINT stride = static_cast<UINT>(width) * 3;
  std::vector<BYTE> bgr(static_cast<std::size_t>(stride) * static_cast<UINT>(height));
  for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(width) * height; ++pixel) {
    for (int channel = 0; channel < 3; ++channel)
      bgr[pixel * 3 + channel] = bgra[pixel * 4 + channel];
  }

  // Declared before the interface pointers: locals are destroyed in reverse order, so the pointers
  // release their objects while COM is still up.
  const ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory))) ||
      FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromFilename(wide(path).c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, &options)) ||
      FAILED(frame->Initialize(options.Get())) ||
      FAILED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)))) {
    return false;
  }
  // The encoder answers with the format it will write; only the one asked for is accepted.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  // The frame must be committed before the encoder, which finishes the file.
  return SUCCEEDED(frame->SetPixelFormat(&format)) &&
         IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) &&
         SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride,
                                      static_cast<UINT>(bgr.size()), bgr.data())) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace program_driver
