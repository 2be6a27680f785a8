/*
 * Converts a DIB in place from its embedded ICC profile to sRGB: the pixels of a 24-bit picture,
 * or just the colour table of an 8-bit one, whose indices stay as they are. The picture is written
 * to only once the transform exists, so NotApplied and AlreadySrgb leave it unchanged. CProfiles
 * releases whatever had been opened at each return.
 */
#include "colourprofile.h"

#include <lcms2.h>

#include <cstring>

namespace {

struct CProfiles {
    cmsHPROFILE source = nullptr;
    cmsHPROFILE srgb = nullptr;
    cmsHTRANSFORM transform = nullptr;
    ~CProfiles()
    {
        if (transform)
            cmsDeleteTransform(transform);
        if (source)
            cmsCloseProfile(source);
        if (srgb)
            cmsCloseProfile(srgb);
    }
};

} // namespace

EProfileResult ConvertToSrgb(const std::vector<BYTE>& icc, HDIB dib, std::string& description)
{
    if (icc.empty() || icc.size() > 0x7FFFFFFF)
        return EProfileResult::NotApplied;
    CProfiles profiles;
    profiles.source = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!profiles.source)
        return EProfileResult::NotApplied;
    char name[256] = {};
    cmsGetProfileInfoASCII(profiles.source, cmsInfoDescription, "en", "US", name, sizeof name);
    // Set before the remaining tests, so the caller has a name even when one of them gives
    // NotApplied; the zeroed buffer makes a missing description read as unnamed.
    description = name[0] ? name : "unnamed";
    // A profile that calls itself sRGB needs no conversion.
    if (std::strncmp(name, "sRGB", 4) == 0)
        return EProfileResult::AlreadySrgb;

    CGlobalLock lock(dib);
    if (!lock)
        return EProfileResult::NotApplied;
    BITMAPINFOHEADER info;
    std::memcpy(&info, lock.Bytes(), sizeof info);
    const cmsColorSpaceSignature space = cmsGetColorSpace(profiles.source);
    const bool grey = space == cmsSigGrayData;
    if (!grey && space != cmsSigRgbData)
        return EProfileResult::NotApplied;
    profiles.srgb = cmsCreate_sRGBProfile();
    if (!profiles.srgb)
        return EProfileResult::NotApplied;
    if (info.biBitCount == 24 && !grey) {
        profiles.transform =
            cmsCreateTransform(profiles.source, TYPE_BGR_8, profiles.srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        if (!profiles.transform)
            return EProfileResult::NotApplied;
        BYTE* rows = GetDibBits(lock.Bytes());
        // Rows are padded to a multiple of 4 bytes, 16 for the 15 that 5 pixels take, so each row
        // is converted by a call of its own and the padding is not read as pixels.
        const std::uint64_t stride = DibStride(info.biWidth, 24);
        for (LONG y = 0; y < info.biHeight; ++y) {
            BYTE* row = rows + std::uint64_t(y) * stride;
            cmsDoTransform(profiles.transform, row, row, cmsUInt32Number(info.biWidth));
        }
        return EProfileResult::Converted;
    }
    if (info.biBitCount == 8) {
        // The colours of the table: grey ones through a grey profile.
        RGBQUAD* table = reinterpret_cast<RGBQUAD*>(lock.Bytes() + sizeof info);
        // All 256 entries are read and written back, so the block must hold a full table right
        // after the header.
        BYTE in[256 * 3], out[256 * 3];
        for (int i = 0; i < 256; ++i) {
            in[3 * i] = table[i].rgbBlue;
            in[3 * i + 1] = table[i].rgbGreen;
            in[3 * i + 2] = table[i].rgbRed;
        }
        // A grey transform reads one byte per colour, so entry 10 moves from in[30] to in[10]; the
        // blue value stands for all three, which are equal in a grey.
        if (grey) {
            for (int i = 0; i < 256; ++i)
                in[i] = table[i].rgbBlue;
        }
        profiles.transform = cmsCreateTransform(profiles.source, grey ? TYPE_GRAY_8 : TYPE_BGR_8, profiles.srgb,
                                                TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        if (!profiles.transform)
            return EProfileResult::NotApplied;
        cmsDoTransform(profiles.transform, in, out, 256);
        for (int i = 0; i < 256; ++i)
            table[i] = RGBQUAD{out[3 * i], out[3 * i + 1], out[3 * i + 2], 0};
        return EProfileResult::Converted;
    }
    // Other depths end here, and so does a 24-bit picture with a grey profile.
    return EProfileResult::NotApplied;
}
