// PNG files written through the platform's encoder, read back through its decoder.
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/png_file_win.h"

namespace program_driver {
namespace {

using Microsoft::WRL::ComPtr;

// The size may be filled in while ok is still false; the pixels count only when ok is true.
struct Decoded {
  bool ok = false;
  UINT width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
};

// COM must be up on the calling thread. The decoder is chosen by the file's content, so the
// container check is what proves a PNG. Conversion to 32-bit BGRA gives a source without alpha the
// value 255, which the opacity check relies on.
Decoded decodePng(const std::wstring& path) {
  Decoded result;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapSource> converted;
  GUID container = {};
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory))) ||
      FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder->GetContainerFormat(&container)) ||
      !IsEqualGUID(container, GUID_ContainerFormatPng) || FAILED(decoder->GetFrame(0, &frame)) ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &converted)) ||
      FAILED(converted->GetSize(&result.width, &result.height))) {
    return result;
  }
  result.bgra.resize(static_cast<std::size_t>(result.width) * result.height * 4);
  result.ok = SUCCEEDED(converted->CopyPixels(
      nullptr, result.width * 4, static_cast<UINT>(result.bgra.size()), result.bgra.data()));
  return result;
}

// Stream buffer iterators skip no white space, so the size is exact; a missing file gives an empty
// string.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// decodePng has no COM scope of its own, so the fixture holds COM for each test. The one inside
// writePng nests in it and is balanced separately.
class PngFileTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

// Rows of 7 pixels are 21 bytes long, not a multiple of four, so a wrong stride would shift the
// rows. The colour values stay within a byte: at most 216 and 240, and at least 169 for the third.
// Alpha reaches 78 at most, so reading back 255 shows that it was ignored.
TEST_F(PngFileTest, AKnownBitmapReadsBackPixelForPixel) {
  constexpr int kWidth = 7, kHeight = 5;
  std::vector<std::uint8_t> bgra;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Every pixel its own colour; the alpha byte as undefined as a screen capture leaves it.
      bgra.insert(bgra.end(), {static_cast<std::uint8_t>(x * 36), static_cast<std::uint8_t>(y * 60),
                               static_cast<std::uint8_t>(255 - x * 7 - y * 11),
                               static_cast<std::uint8_t>(x * 13)});
    }
  }
  const std::string path = "png-known.png";
  ASSERT_TRUE(writePng(path, kWidth, kHeight, bgra.data()));
  // The PNG signature holds a CR LF and a lone LF, which a text-mode write would change.
  EXPECT_EQ(fileBytes(path).substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  const Decoded decoded = decodePng(L"png-known.png");
  ASSERT_TRUE(decoded.ok) << "the platform's decoder cannot read the file";
  ASSERT_EQ(decoded.width, static_cast<UINT>(kWidth));
  ASSERT_EQ(decoded.height, static_cast<UINT>(kHeight));
  for (std::size_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(decoded.bgra[pixel * 4 + channel], bgra[pixel * 4 + channel])
          << "pixel " << pixel << " channel " << channel;
    }
    EXPECT_EQ(decoded.bgra[pixel * 4 + 3], 255) << "pixel " << pixel << " is not opaque";
  }
}

// A window's picture is mostly even areas; stored without compression it took 3 bytes a pixel.
TEST_F(PngFileTest, EvenAreasAreCompressed) {
  constexpr int kWidth = 400, kHeight = 300;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kWidth) * kHeight * 4, 0xD4);
  const std::string path = "png-even.png";
  ASSERT_TRUE(writePng(path, kWidth, kHeight, bgra.data()));
  const std::size_t size = fileBytes(path).size();
  EXPECT_GT(size, 8u);
  // The limit is 400 × 300 × 3 / 20 = 18,000 bytes, against 360,000 uncompressed. The check before
  // it keeps an empty file from passing as a small one.
  EXPECT_LT(size, kWidth * kHeight * 3 / 20u) << size << " bytes";
  EXPECT_TRUE(decodePng(L"png-even.png").ok);
}

// The first call fails when the stream is opened in the missing folder; the second is turned away
// for its zero width before any file is touched.
TEST_F(PngFileTest, AFileThatCannotBeCreatedIsReported) {
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  EXPECT_FALSE(writePng("no-such-folder\\picture.png", 1, 1, pixel));
  EXPECT_FALSE(writePng("png-empty.png", 0, 1, pixel));
}

}  // namespace
}  // namespace program_driver
